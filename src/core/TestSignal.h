// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A test file for proving the output path on a listener's own hardware:
// stereo frames whose values are independent and random over every bit of
// the width, so that any change on the way (a cut, a resampler, a volume, a
// dropout) shows in nearly every frame, and no stretch repeats, so that a
// capture can be lined up with it by its first frames alone.
struct TestSignal {
  static constexpr int kSeconds = 10;
  int bits = 24;  // 16, 24 or 32
  int rate = 44100;
  int seconds = kSeconds;
  uint64_t key = 0;  // the generator's start: the same key, the same frames

  // The frames as left-justified int32 values, left then right.
  std::vector<int32_t> values() const;
  // Writes a RIFF/WAVE file of integer PCM; false with `error` set when it can't.
  bool write(const std::string& path, std::string& error) const;
};

// A capture lined up with the signal it should hold, frame by frame.
struct CaptureComparison {
  enum class Finding { bitExact, lowBitsLost, sixteenBits, altered, notFound };
  Finding finding = Finding::notFound;
  int64_t offset = 0;     // the capture's frame where the signal starts
  int64_t compared = 0;   // frames of the signal found in the capture
  int64_t exact = 0;      // of them, equal in every value
  int keptBits = 0;       // for lowBitsLost: the top bits that are exact
  // One line for the listener: "bit-exact: 441000 of 441000 frames".
  std::string text() const;
};

// `signal` and `capture`: interleaved stereo int32, left-justified (as the
// reader makes them of any width). The capture may start late and hold
// silence before; the signal is searched for by its first frames.
CaptureComparison compareCapture(const std::vector<int32_t>& signal, const std::vector<int32_t>& capture);

// velmora --compare SIGNAL CAPTURE: both WAV files read, compared, and the
// finding in `report` (a line for the console). 0 when the capture holds the
// signal bit-exact, 1 otherwise or when a file can't be read.
int compareCaptureFiles(const char* signal, const char* capture, std::string& report);
