// SPDX-License-Identifier: MIT
#pragma once
// What every starting-corpus writer shares: DIR from its command line, and
// one file per input.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace corpusfiles {

// The folder named on the command line, made if missing; empty after a usage line.
inline std::string folder(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return {};
  }
  mkdir(argv[1], 0755);
  return argv[1];
}

// Writes `bytes` as DIR/NAME; false (after saying why) when it can't.
inline bool write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out.good()) return true;
  std::perror((dir + "/" + name).c_str());
  return false;
}

}  // namespace corpusfiles
