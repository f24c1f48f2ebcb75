// SPDX-License-Identifier: MIT
#include "Spectrogram.h"

#include "RealFft.h"
#include "WorkerSlices.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns interleaved samples into tiles of decibel levels. layoutFor() fixes how many frames a
// column spans, run() shares the tiles out among workers, and column() averages the power at up to
// eight places in the span. The transform and the window are shared by the workers, while each has
// scratch buffers of its own. run() needs a layout made for the same samples.
constexpr double kFullScale = 2147483648.0;
// A column holds at most this many transforms; a longer span is sampled at
// evenly spread transforms, which the eye can't tell from all of them.
constexpr int64_t kMaxTransformsPerColumn = 8;

struct Scratch {
  RealFft::Buffer<double> in{Spectrogram::kFftSize};
  RealFft::Buffer<fftw_complex> out{Spectrogram::kBins};
  std::vector<double> power = std::vector<double>(Spectrogram::kBins);
};

// The mean power of the column's transforms, one per channel at each place.
void column(const SampleView& s, const Spectrogram::Layout& l, int index, const RealFft& fft,
            const std::vector<double>& window, double fullScaleSine, Scratch& scratch) {
  constexpr int n = Spectrogram::kFftSize;
  std::fill(scratch.power.begin(), scratch.power.end(), 0.0);
  const int64_t first = index * l.framesPerColumn;
  const int64_t span = std::min(l.framesPerColumn, s.frames - first);
  // Transforms that fit end to end: 40960 frames hold 20, cut to 8 below. A last column shorter
  // than one transform still gets one, padded with zeros.
  const int64_t fits = std::max<int64_t>(1, (span - n) / n + 1);
  const int64_t transforms = std::min(kMaxTransformsPerColumn, fits);
  int count = 0;
  for (int64_t t = 0; t < transforms; ++t) {
    // The first transform starts the span and the last one ends it: with 40960 frames and 8
    // transforms the starts run 0, 5558 and so on to 38912, and 38912 + 2048 = 40960.
    const int64_t at = first + (transforms == 1 ? 0 : t * (span - n) / (transforms - 1));
    for (int c = 0; c < s.channels; ++c) {
      double* in = scratch.in.get();
      for (int i = 0; i < n; ++i) {
        const int64_t f = at + i;
        in[i] = f < s.frames ? s.values[f * s.channels + c] / kFullScale * window[static_cast<size_t>(i)] : 0.0;
      }
      fft.execute(in, scratch.out.get());
      const fftw_complex* out = scratch.out.get();
      for (int k = 0; k < Spectrogram::kBins; ++k) {
        scratch.power[static_cast<size_t>(k)] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
      }
      ++count;
    }
  }
  // count is places times channels. Powers are averaged, not signals, so channels of opposite
  // phase don't cancel, and a full-scale sine in one of two channels reads about -3 dB.
  for (double& p : scratch.power) p /= count * fullScaleSine;
}

}  // namespace

int Spectrogram::Layout::columnsOf(int tile) const {
  // 300 columns make tiles of 128, 128 and 44; a tile past the end has 0.
  return std::max(0, std::min(kTileColumns, columns - tile * kTileColumns));
}

Spectrogram::Layout Spectrogram::layoutFor(const SampleView& s, int maxColumns) {
  Layout l;
  l.rate = s.rate;
  l.frames = s.frames;
  if (s.frames <= 0 || maxColumns <= 0) return l;
  const int64_t transforms = std::max<int64_t>(1, s.frames / kFftSize);
  l.columns = static_cast<int>(std::min<int64_t>(maxColumns, transforms));
  l.framesPerColumn = std::max<int64_t>(kFftSize, (s.frames + l.columns - 1) / l.columns);
  // Rounding the span up can leave fewer columns than planned: 10240001 frames in 5000 columns get
  // 2049 frames each, which fill only 4998.
  l.columns = static_cast<int>((s.frames + l.framesPerColumn - 1) / l.framesPerColumn);
  l.tiles = (l.columns + kTileColumns - 1) / kTileColumns;
  return l;
}

bool Spectrogram::run(const SampleView& s, const Layout& l, const std::atomic<bool>* cancel, const TileDone& done) {
  if (l.tiles == 0 || s.channels <= 0) return true;
  const RealFft fft(kFftSize);
  std::vector<double> window(kFftSize);
  double squares = 0;
  RealFft::kaiser(window.data(), kFftSize, squares);
  // A full-scale sine's bin: half its amplitude times the window's sum, squared.
  double sum = 0;
  for (double w : window) sum += w;
  const double fullScaleSine = sum * sum / 4;
  const int workers = WorkerSlices::workersFor(l.tiles);
  std::vector<Scratch> scratch(static_cast<size_t>(workers));
  return WorkerSlices::run(l.tiles, workers, cancel, [&](int worker, int64_t tile) {
    const int t = static_cast<int>(tile);
    const int width = l.columnsOf(t);
    std::vector<float> levels(static_cast<size_t>(width) * kBins);
    Scratch& mine = scratch[static_cast<size_t>(worker)];
    for (int x = 0; x < width; ++x) {
      column(s, l, t * kTileColumns + x, fft, window, fullScaleSine, mine);
      for (int k = 0; k < kBins; ++k) {
        const double p = mine.power[static_cast<size_t>(k)];
        // Columns are computed one at a time but stored by row, so a column's bins lie `width`
        // apart. Zero power has no finite logarithm and takes the silence level.
        levels[static_cast<size_t>(k) * width + x] = p > 0 ? static_cast<float>(10 * std::log10(p)) : kSilenceDb;
      }
    }
    done(t, std::move(levels));
  });
}
