// SPDX-License-Identifier: MIT
// The sound whose frames tell their index, and the reading of a capture of it
// (see TransportCapture.h), for the shell tests.
//
//   transport_check --make FILE FRAMES RATE   writes the sound
//   transport_check --pieces CAPTURE          prints the capture's pieces:
//                                             "_N" N silent frames, "F+N" N
//                                             frames of the sound from F, "?" noise
//
// Exits 0, or 1 when the file can't be written or read, 2 on bad use.

#include "TransportCapture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
    const int frames = std::atoi(argv[3]);
    const int rate = std::atoi(argv[4]);
    if (frames <= 0 || rate <= 0) return 2;
    return riff::writeFile(argv[2], transport::sound(frames, rate)) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--pieces") == 0) {
    const std::vector<transport::Piece> pieces = transport::read(argv[2]);
    std::printf("%s\n", transport::text(pieces).c_str());
    return !pieces.empty() && pieces.front().first == -2 && pieces.front().length == 0 ? 1 : 0;
  }
  std::fprintf(stderr, "usage: %s --make FILE FRAMES RATE | --pieces CAPTURE\n", argv[0]);
  return 2;
}
