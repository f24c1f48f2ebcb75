// SPDX-License-Identifier: MIT
#pragma once

#include "ReducedVersion.h"
#include "SpectrumFacts.h"

#include <atomic>
#include <cstdint>
#include <optional>

class wav;

// The loaded samples an analysis reads: left-justified 32-bit values, frame
// after frame, at the rate they play at.
struct SampleView {
  const int32_t* values = nullptr;
  int64_t frames = 0;
  int channels = 0;
  int rate = 0;
  int bitsPerSample = 0;  // as the file declares them
  uint32_t usedBits = 0;  // the OR of every value
  bool isFloat = false;

  static SampleView of(const wav& sound);
  // The bits from the top down to the lowest one any value sets.
  int bitsInUse() const { return usedBits == 0 ? 0 : 32 - __builtin_ctz(usedBits); }
};

// How many bits of the master the container holds.
struct RealResolution {
  enum class Kind {
    silence,  // no value but 0
    full,     // no sign of a shorter master
    padded,   // a master of fewer bits, its low bits left 0
    grid,     // a master of fewer bits scaled by a gain and rounded
    noise,    // resampled, so no grid is left: the bits its noise under the cliff allows
  };
  Kind kind = Kind::silence;
  int effectiveBits = 0;
  // The gain applied after the master; 0 for a padded one, none without a grid.
  std::optional<double> gainDb;
};


// What a file really holds. Levels are in dBFS against a full-scale sine
// (AES17): a full-scale sine reads 0.
struct AnalysisFacts {
  int bitsPerSample = 0;
  int bitsInUse = 0;
  bool isFloat = false;
  int rate = 0;
  RealResolution resolution;
  Bandwidth bandwidth;
  // The RMS level of the quietest second; none when every second is digital silence.
  std::optional<double> noiseFloorDbfs;
  double quietestSecondAt = 0;  // where it starts, in seconds
  ReducedVersion reducedVersion;
  // The RMS level of B - A; none when B is A (the file has no bits below
  // B's, nor anything above B's rate), and, for a B with a rate, until it is
  // measured against the B made (differenceDbfs).
  std::optional<double> reducedDifferenceDbfs;
  bool differencePending = false;
};

// Works out the facts on worker threads and returns once they are known;
// none when `cancel` was set before they were.
std::optional<AnalysisFacts> analyseSamples(const SampleView& samples, const ReducedVersion& version,
                                            const std::atomic<bool>* cancel = nullptr);

// The RMS level of B - A for a B made ahead (a version with a rate), `b`
// lined up with `a` value for value; none when B is A or when cancelled.
std::optional<double> differenceDbfs(const SampleView& a, const int32_t* b, const std::atomic<bool>* cancel = nullptr);

// The level of a root-mean-square value in left-justified units, in dBFS
// against a full-scale sine.
double dbfsOfRms(double rms);
