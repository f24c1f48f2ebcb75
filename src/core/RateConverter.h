// SPDX-License-Identifier: MIT
#pragma once

#include "WavTypes.h"

#include <atomic>
#include <cstdint>

// Where a conversion on the workers stands, for the window to show, and the
// wish to stop it. The workers write `done`; anyone may set `cancelled`.
struct WorkProgress {
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  std::atomic<bool> cancelled{false};
  // 0 to 1; 0 until the total is known.
  double fraction() const;
};

// A change of rate of interleaved left-justified 32-bit values, with libsoxr
// at its very-high-quality setting (a linear-phase filter flat to 91 % of
// the lower Nyquist frequency, 175 dB of rejection above it, double
// precision inside). soxr's output after its flush starts at the input's
// first frame, so the result lines up with the input to the sample.
//
// One way: `rate` → `toRate` (a 192 kHz file played at 96 kHz).
// Round trip: `rate` → `toRate`, reduced there by `reduceWord` (a word as
// ReducedVersion::word() packs it; 0 keeps every bit), → `rate` again: what
// a recording at `toRate` holds of the sound, played through an ideal
// oversampling converter.
struct RateConversion {
  const int32_t* values = nullptr;
  int64_t frames = 0;
  int channels = 0;
  int32_t rate = 0;
  int32_t toRate = 0;
  bool roundTrip = false;
  uint32_t reduceWord = 0;
  // The dither's noise is a function of this key and each value's place, so
  // that every worker draws the same noise for a value whichever cuts it.
  uint64_t ditherKey = 0;
  // Workers; 0: one per core, up to kMaxWorkers.
  int workers = 0;
  // The frames of the input each worker takes at a time, before rounding to
  // the ratio's blocks; smaller only to try the seams in a test.
  int64_t segmentFrames = int64_t{1} << 20;

  static constexpr int kMaxWorkers = 16;
  // The frames the result holds: `frames` for a round trip.
  int64_t outputFrames() const;
};

enum class ConversionStatus { done, cancelled, outOfMemory, failed };

// Converts on worker threads that live only for the call; `out` is set only
// when it returns done. `progress.total` is set to the output's frames and
// `done` counts the frames written.
ConversionStatus convertRate(const RateConversion& job, SampleArray& out, WorkProgress& progress);
