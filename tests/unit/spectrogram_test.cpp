// SPDX-License-Identifier: MIT
// The spectrogram's levels: where a tone lies and how loud it reads.

#include "AnalysisFixture.h"
#include "SoundFixture.h"
#include "Spectrogram.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {

using fixture::Master;
using fixture::tone;

// Draws spectrograms of synthesised sounds and reads levels back by column and frequency bin. The
// draw helper asks Spectrogram for a layout, runs it and stores each tile it is handed; Picture
// then finds a column's tile and the value inside it. Levels may be read only from a finished
// picture, since a cancelled one can have empty tiles.
struct Picture {
  Spectrogram::Layout layout;
  std::vector<std::vector<float>> tiles;
  bool finished = false;
  // A tile is stored bin after bin, each a row as wide as that tile: with 10 columns, bin 3 at
  // column 4 is entry 34. The width is asked per tile because it need not be the same for all.
  float at(int column, int bin) const {
    const int tile = column / Spectrogram::kTileColumns;
    const int width = layout.columnsOf(tile);
    return tiles[static_cast<size_t>(tile)][static_cast<size_t>(bin) * width + column % Spectrogram::kTileColumns];
  }
  // Bin 0, the constant offset, is left out; on a tie the lower bin wins.
  int loudestBin(int column) const {
    int best = 1;
    for (int k = 1; k < Spectrogram::kBins; ++k) {
      if (at(column, k) > at(column, best)) best = k;
    }
    return best;
  }
};

Picture draw(const wav& sound, int columns, const std::atomic<bool>* cancel = nullptr) {
  const SampleView view = SampleView::of(sound);
  Picture p;
  p.layout = Spectrogram::layoutFor(view, columns);
  // Sized before the run, so a callback just fills its own slot and the outer vector never
  // reallocates.
  p.tiles.resize(static_cast<size_t>(p.layout.tiles));
  std::mutex lock;
  // A multiset keeps repeats: for three tiles, 0, 1, 1 has the right count, but the set made from
  // it holds two.
  std::multiset<int> seen;
  p.finished = Spectrogram::run(view, p.layout, cancel, [&](int tile, std::vector<float> levels) {
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(levels.size(), static_cast<size_t>(p.layout.columnsOf(tile)) * Spectrogram::kBins);
    seen.insert(tile);
    p.tiles[static_cast<size_t>(tile)] = std::move(levels);
  });
  if (p.finished) {
    EXPECT_EQ(seen.size(), static_cast<size_t>(p.layout.tiles));
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), seen.size()) << "a tile made twice";
  }
  return p;
}

TEST(Spectrogram, ShowsEachToneInItsBinAtItsLevelInItsTime) {
  const std::unique_ptr<wav> sound =
      riff::readSound(fixture::wavFile(Master{48000, 2, 0, 0, 24, false, 0, {tone(4, -20, 1000), tone(4, -40, 6000)}}));
  ASSERT_TRUE(sound);
  const Picture p = draw(*sound, 300);
  ASSERT_TRUE(p.finished);
  ASSERT_GT(p.layout.tiles, 1);  // the case covers a tile's edge
  const double binHz = p.layout.binHz();
  // The tones have equal lengths, so a quarter and three quarters of the way lie mid-tone, away
  // from the change.
  const int early = p.layout.columns / 4;
  const int late = p.layout.columns * 3 / 4;
  EXPECT_NEAR(p.loudestBin(early) * binHz, 1000, binHz);
  EXPECT_NEAR(p.loudestBin(late) * binHz, 6000, binHz);
  // A sine's level in dBFS, within the window's scalloping.
  EXPECT_NEAR(p.at(early, p.loudestBin(early)), -20, 1.5);
  EXPECT_NEAR(p.at(late, p.loudestBin(late)), -40, 1.5);
  // Far from the tone lies only the container's rounding.
  EXPECT_LT(p.at(early, static_cast<int>(15000 / binHz)), -120);
}

TEST(Spectrogram, CancelledStopsWithoutEveryTile) {
  const std::unique_ptr<wav> sound = riff::readSound(fixture::wavFile(Master{48000, 1, 0, 0, 16, false, 0, {tone(3, -20)}}));
  ASSERT_TRUE(sound);
  // Set before the run starts, so the result doesn't depend on timing.
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(draw(*sound, 500, &cancel).finished);
}

}  // namespace
