// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <vector>

struct Bandwidth {
  // The highest frequency the long-term spectrum stands clear of its floor;
  // none for silence.
  std::optional<double> hz;
  // The rate of the master, when the spectrum falls off a cliff just under its
  // Nyquist frequency.
  std::optional<int> likelySourceRate;
};

// The bandwidth of an averaged spectrum: `power` holds the mean power of
// each bin of a real transform (bins 0 .. size / 2) of the values as
// fractions of full scale, scaled so that white noise of variance s reads s
// in every bin. `emptyPower` is what a bin of an empty band holds at least:
// the container's own rounding.
Bandwidth bandwidthOf(const std::vector<double>& power, int rate, double emptyPower);
