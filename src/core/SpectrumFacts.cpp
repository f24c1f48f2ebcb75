// SPDX-License-Identifier: MIT
#include "SpectrumFacts.h"

#include <algorithm>
#include <cmath>

namespace {

// The spectrum is looked at in bands this wide: a resampler's cliff is a
// few hundred hertz, and a band of several bins is smooth.
constexpr double kBandHz = 100;
// Content narrower than this many bands either side of a band is a spur.
constexpr size_t kSpurBands = 2;
// The floor is the level the quietest bands share: this share of the bands
// between kLowestHz and kTopShare of the Nyquist frequency lies at or under it.
constexpr double kFloorShare = 0.02;
constexpr double kLowestHz = 500;
constexpr double kTopShare = 0.98;
// Content stands this far clear of the floor.
constexpr double kClearDb = 10;
// A floor this far above the container's rounding is content itself (noise
// across the band): nothing is empty, the band is full.
constexpr double kFullBandDb = 20;
// The sources whose Nyquist frequency a cliff can sit under: 44.1 and 48 kHz
// and their multiples.
constexpr int kSourceRates[] = {44100, 48000, 88200, 96000, 176400};
// A cliff sits this close under the source's Nyquist frequency (a
// resampler's filter passes 90 to 99.5 % of it)...
constexpr double kCliffFrom = 0.92;
constexpr double kCliffSlackHz = 200;
// ...and the content just under it stands this far clear of the floor.
constexpr double kCliffDb = 20;
constexpr double kUnderCliffFromHz = 1500;
constexpr double kUnderCliffToHz = 500;

double decibels(double power) { return 10 * std::log10(std::max(power, 1e-300)); }

}  // namespace

Bandwidth bandwidthOf(const std::vector<double>& power, int rate, double emptyPower) {
  Bandwidth result;
  const int bins = static_cast<int>(power.size());
  if (bins < 2 || rate <= 0) return result;
  const double binHz = rate / 2.0 / (bins - 1);
  const int perBand = std::max(1, static_cast<int>(std::lround(kBandHz / binHz)));
  const double nyquist = rate / 2.0;

  // Bin 0 holds the offset, not a frequency of the sound.
  std::vector<double> level;
  for (int first = 1; first + perBand <= bins; first += perBand) {
    double sum = 0;
    for (int b = first; b < first + perBand; ++b) sum += power[static_cast<size_t>(b)];
    level.push_back(decibels(sum / perBand));
  }
  // Each band as the median of its neighbourhood: a lone spur (a
  // resampler's image, a pilot tone) is no bandwidth.
  {
    std::vector<double> smooth(level.size());
    for (size_t b = 0; b < level.size(); ++b) {
      const size_t from = b >= kSpurBands ? b - kSpurBands : 0;
      const size_t to = std::min(level.size(), b + kSpurBands + 1);
      std::vector<double> around(level.begin() + static_cast<long>(from), level.begin() + static_cast<long>(to));
      std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2), around.end());
      smooth[b] = around[around.size() / 2];
    }
    level.swap(smooth);
  }
  const auto bandTop = [&](size_t band) { return (static_cast<double>(band + 1) * perBand + 0.5) * binHz; };
  const auto bandAt = [&](double hz) {
    return static_cast<size_t>(std::clamp(hz / binHz / perBand, 0.0, static_cast<double>(level.size() - 1)));
  };
  double total = 0;
  for (double p : power) total += p;
  if (level.empty() || total <= 0) return result;  // digital silence

  std::vector<double> inner(level.begin() + static_cast<long>(bandAt(kLowestHz)),
                            level.begin() + static_cast<long>(bandAt(kTopShare * nyquist)) + 1);
  std::nth_element(inner.begin(), inner.begin() + static_cast<long>(kFloorShare * (inner.size() - 1)), inner.end());
  const double floor = std::max(inner[static_cast<size_t>(kFloorShare * (inner.size() - 1))], decibels(emptyPower));
  if (floor >= decibels(emptyPower) + kFullBandDb) {
    result.hz = nyquist;
    return result;
  }
  size_t top = level.size();
  while (top > 0 && level[top - 1] < floor + kClearDb) --top;
  if (top == 0) return result;  // nothing stands clear: silence but for rounding
  const double hz = std::min(nyquist, bandTop(top - 1));
  result.hz = hz;

  double under = 0;
  int underBands = 0;
  for (size_t b = bandAt(hz - kUnderCliffFromHz); b <= bandAt(hz - kUnderCliffToHz); ++b, ++underBands) {
    under += level[b];
  }
  if (underBands == 0 || under / underBands < floor + kCliffDb) return result;
  for (const int source : kSourceRates) {
    const double sourceNyquist = source / 2.0;
    if (sourceNyquist >= nyquist * kTopShare) break;
    if (hz >= kCliffFrom * sourceNyquist && hz <= sourceNyquist + kCliffSlackHz) {
      result.likelySourceRate = source;
      break;
    }
  }
  return result;
}
