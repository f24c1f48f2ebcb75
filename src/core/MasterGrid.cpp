// SPDX-License-Identifier: MIT
#include "MasterGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// The share of values near zero that must lie on the grid. Not all: a fade
// or an edit made after the master puts some values between its steps.
constexpr double kOnGridShare = 0.8;
// A grid finer than this can't be told from the container's own steps, nor
// from values that lie within the tolerance of every step.
constexpr double kMinStep = 1.5;
constexpr double kMinStepPerTolerance = 4;
// A level used this much less often than the busiest one is a stray (a click,
// an edit), not evidence of a step.
constexpr double kStrayShare = 1e-3;
// The smallest level in use is one, two or three steps from zero.
constexpr int kFirstLevelSteps = 3;

struct Fit {
  const std::vector<LevelCount>& levels;
  double tolerance;
  double relative;
  uint64_t minCount;

  double off(double v, double step) const { return std::fabs(v - step * std::round(v / step)); }
  bool onGrid(double v, double step) const { return off(v, step) <= tolerance + relative * std::fabs(v); }

  double share(double step) const {
    uint64_t on = 0;
    uint64_t all = 0;
    for (const LevelCount& l : levels) {
      all += l.count;
      if (onGrid(l.value, step)) on += l.count;
    }
    return all == 0 ? 0 : static_cast<double>(on) / static_cast<double>(all);
  }

  // Least squares of |v| = k * step over the levels within `limit` that are
  // no strays, each on its nearest multiple of `step`.
  double leastSquares(double step, double limit, bool onlyOnGrid) const {
    double sxy = 0;
    double sxx = 0;
    for (const LevelCount& l : levels) {
      const double v = std::fabs(l.value);
      if (l.count < minCount || v > limit || (onlyOnGrid && !onGrid(v, step))) continue;
      const double k = std::round(v / step);
      if (k < 1) continue;
      sxy += v * k;
      sxx += k * k;
    }
    return sxx > 0 ? sxy / sxx : step;
  }

  // From a first guess good to half a unit, the step from ever farther
  // levels: each doubling of the range keeps the guess's error well under
  // half a step at its farthest level, and halves that error.
  double refine(double step) const {
    double farthest = 0;
    for (const LevelCount& l : levels) {
      if (l.count >= minCount) farthest = std::max(farthest, std::fabs(l.value));
    }
    for (double limit = 2 * step; step >= kMinStep; limit *= 2) {
      step = leastSquares(step, limit, false);
      if (limit >= farthest) break;
    }
    // Once more without the levels off the grid, which only pull it astray.
    return step >= kMinStep ? leastSquares(step, farthest, true) : step;
  }
};

}  // namespace

double masterGridStep(const std::vector<LevelCount>& levels, double tolerance, double relative) {
  uint64_t busiest = 0;
  for (const LevelCount& l : levels) busiest = std::max(busiest, l.count);
  if (busiest == 0) return 0;
  Fit fit{levels, tolerance, relative, std::max<uint64_t>(1, static_cast<uint64_t>(busiest * kStrayShare))};
  if (busiest < 2 * fit.minCount) fit.minCount = 1;
  double first = 0;
  for (const LevelCount& l : levels) {
    const double v = std::fabs(l.value);
    if (l.count >= fit.minCount && (first == 0 || v < first)) first = v;
  }
  // The coarsest grid that holds the values: a grid of half the step holds
  // them as well, but says less.
  for (int k = 1; k <= kFirstLevelSteps; ++k) {
    const double step = fit.refine(first / k);
    if (step >= std::max(kMinStep, kMinStepPerTolerance * tolerance) && fit.share(step) >= kOnGridShare) return step;
  }
  return 0;
}
