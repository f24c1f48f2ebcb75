// SPDX-License-Identifier: MIT
// How many bits, from the top down, the sound in a capture of SDL's disk
// driver uses: the ears of a scripted listener, who can tell full resolution
// from a reduced version by its lowest set bit.
//
//   capture_bits FILE OFFSET
//
// Reads the left-justified 32-bit stereo frames from byte OFFSET (rounded up
// to a whole frame) to the end and prints "BITS FRAMES": BITS is 32 minus
// the lowest bit any value sets, 0 when every value is zero.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE OFFSET\n", argv[0]);
    return 2;
  }
  constexpr long kFrame = 8;
  const long offset = (std::strtol(argv[2], nullptr, 10) + kFrame - 1) / kFrame * kFrame;
  FILE* f = std::fopen(argv[1], "rb");
  if (!f || std::fseek(f, offset, SEEK_SET) != 0) {
    std::fprintf(stderr, "can't read %s from %ld\n", argv[1], offset);
    if (f) std::fclose(f);
    return 1;
  }
  uint32_t used = 0;
  long frames = 0;
  int32_t buffer[2048];
  size_t n;
  // Whole frames only: the writer may be halfway through one at the end.
  while ((n = std::fread(buffer, sizeof buffer[0], 2048, f)) > 0) {
    n -= n % 2;
    for (size_t i = 0; i < n; ++i) used |= static_cast<uint32_t>(buffer[i]);
    frames += static_cast<long>(n / 2);
  }
  std::fclose(f);
  std::printf("%d %ld\n", used == 0 ? 0 : 32 - __builtin_ctz(used), frames);
  return 0;
}
