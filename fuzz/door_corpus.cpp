// SPDX-License-Identifier: MIT
// Writes the door's starting inputs into DIR: every file of the WAV reader's
// unit table, and the small FLAC, AIFF and AIFF-C files in door_seeds/
// (written by the flac tool, sox and ffmpeg: 8 to 32 bits, 1 to 6 channels,
// a seek table, tags, padding, no MD5, a damaged frame, sowt and twos).

#include "CorpusFiles.h"
#include "wav_cases.h"

#include <filesystem>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
  const std::string dir = corpusfiles::folder(argc, argv);
  if (dir.empty()) return 2;
  int written = 0;
  for (const WavCase& c : wavCases()) {
    if (!corpusfiles::write(dir, c.name + ".wav", std::string(c.bytes.begin(), c.bytes.end()))) return 1;
    ++written;
  }
  for (const auto& entry : std::filesystem::directory_iterator(DOOR_SEEDS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!corpusfiles::write(dir, entry.path().filename().string(), bytes)) return 1;
    ++written;
  }
  std::printf("%d starting inputs in %s\n", written, dir.c_str());
  return 0;
}
