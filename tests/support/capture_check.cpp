// SPDX-License-Identifier: MIT
// Compares a recording of the player's output with the sound that was played.
//
//   capture_check CAPTURE REFERENCE CHANNELS [--sixteen]
//
// CAPTURE is the recorded interleaved stereo int32 stream; REFERENCE is the
// file's values as int32 (sox -t raw -e signed -b 32), CHANNELS per frame.
// With --sixteen every value is expected truncated to its top 16 bits.
// Prints what it found; exits 0 when bit-exact, 1 on a mismatch, 2 on bad use.

#include "CaptureMatch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if ((argc != 4 && argc != 5) || (argc == 5 && std::strcmp(argv[4], "--sixteen") != 0)) {
    std::fprintf(stderr, "usage: %s CAPTURE REFERENCE CHANNELS [--sixteen]\n", argv[0]);
    return 2;
  }
  const int channels = std::atoi(argv[3]);
  capture::Frames captured;
  std::vector<int32_t> reference;
  if (channels < 1 || !capture::readInt32File(argv[1], captured) || !capture::readInt32File(argv[2], reference)) {
    std::fputs("capture_check: bad channel count or unreadable file\n", stderr);
    return 2;
  }
  capture::Frames expected = capture::stereoFrom(reference, channels);
  if (argc == 5) expected = capture::masked(expected);
  const capture::Match m = capture::matchWhole(captured, expected);
  std::printf("lead=%zu sound=%zu captured=%zu silent_frames=%zu silent_runs=%zu\n", m.lead,
              capture::frameCount(expected), capture::frameCount(captured), m.silentFrames, m.silentRuns);
  if (!m.ok) {
    std::printf("MISMATCH: %s\n", m.why.c_str());
    return 1;
  }
  return 0;
}
