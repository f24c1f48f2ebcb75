// SPDX-License-Identifier: MIT
// Writes every file of the reader's unit table into DIR, one file per row.

#include "RiffBuilder.h"
#include "wav_cases.h"

#include <sys/stat.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  int written = 0;
  for (const WavCase& c : wavCases()) {
    if (!riff::writeFile(dir + "/" + c.name + ".wav", c.bytes)) {
      std::perror(c.name.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seed files in %s\n", written, dir.c_str());
  return 0;
}
