// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

// A level near zero that some values use, and how many do.
struct LevelCount {
  double value = 0;  // in the units the caller counted in, never 0
  uint64_t count = 0;
};

// A master of fewer bits leaves its values on a grid: its steps, scaled by
// whatever gain followed, then rounded into the container. Searches the step
// (any real number, so any gain) that the used levels near zero lie on.
// `tolerance` is how far from the grid a rounded value may lie, in the same
// units, plus `relative` times the value (a float file's own rounding).
// Returns the step, or 0 when the values lie on no grid coarser than 1.5
// units: then every level is used, as at full resolution.
double masterGridStep(const std::vector<LevelCount>& levels, double tolerance, double relative);
