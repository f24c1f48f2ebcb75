// SPDX-License-Identifier: MIT
// Writes Velmora's test signal (independent random frames) for the tests:
//
//   signal_tool PATH BITS RATE SECONDS [KEY]
//
// Exit status 0, 1 when the file can't be written, 2 for bad use.
#include "TestSignal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s PATH BITS RATE SECONDS [KEY]\n", argv[0]);
    return 2;
  }
  TestSignal s;
  s.bits = std::atoi(argv[2]);
  s.rate = std::atoi(argv[3]);
  s.seconds = std::atoi(argv[4]);
  s.key = argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 1;
  std::string error;
  if (!s.write(argv[1], error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
