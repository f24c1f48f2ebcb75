// SPDX-License-Identifier: MIT
// Loads one WAV file the way the player does, so that the reader's own
// reporting (alert, console line, exit status) can be watched from outside.
//
//   wav_probe [--headroom-kib N] PATH
//
// --headroom-kib caps the address space at N KiB above what the program
// uses once started, so that buffers really fail to allocate.

#include "Playback.h"
#include "wav_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  const char* path = nullptr;
  if (argc == 2) {
    path = argv[1];
  } else if (argc == 4 && std::strcmp(argv[1], "--headroom-kib") == 0) {
    if (!wavtest::limitAddressSpace(std::strtoul(argv[2], nullptr, 10))) {
      std::perror("wav_probe: address space limit");
      return 2;
    }
    path = argv[3];
  } else {
    std::fprintf(stderr, "usage: %s [--headroom-kib N] PATH\n", argv[0]);
    return 2;
  }
  const std::unique_ptr<wav> loaded = openOrExit(path);
  const wav& sound = *loaded;
  std::printf("%d channels, %d Hz played at %d Hz, %d bits, %d of %d frames\n", sound.channels, sound.sampleRate,
              sound.playRate, sound.bitsPerSample, sound.playFrames, sound.fileFrames);
  return 0;
}
