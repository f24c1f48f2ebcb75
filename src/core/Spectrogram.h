// SPDX-License-Identifier: MIT
#pragma once

#include "SampleAnalysis.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The picture of a whole file's spectrum over time, as levels: columns of
// time, rows of frequency (row 0 the lowest bin), each the mean power of
// every transform in its span, in dBFS against a full-scale sine (a sine at
// full scale reads 0 in its bin). Made in tiles of columns side by side, on
// worker threads, so that a view can show each as it arrives.
class Spectrogram {
 public:
  static constexpr int kFftSize = 2048;
  static constexpr int kBins = kFftSize / 2 + 1;
  static constexpr int kTileColumns = 128;
  // The level a bin of digital silence is given: below any colour scale.
  static constexpr float kSilenceDb = -200;

  struct Layout {
    int rate = 0;
    int64_t frames = 0;
    int columns = 0;
    int64_t framesPerColumn = 0;  // at least one transform's
    int tiles = 0;
    double binHz() const { return rate / static_cast<double>(kFftSize); }
    double secondsPerColumn() const { return static_cast<double>(framesPerColumn) / rate; }
    int columnsOf(int tile) const;
  };

  // As many columns as `maxColumns`, or one per transform for a short file.
  static Layout layoutFor(const SampleView& samples, int maxColumns);

  // One tile's levels: row after row, each `layout.columnsOf(tile)` long.
  using TileDone = std::function<void(int tile, std::vector<float> levels)>;

  // Makes every tile, calling `done` on the worker that made it. Returns
  // false when `cancel` stopped it; the tiles already given stay given.
  static bool run(const SampleView& samples, const Layout& layout, const std::atomic<bool>* cancel,
                  const TileDone& done);
};
