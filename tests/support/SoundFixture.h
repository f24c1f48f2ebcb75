// SPDX-License-Identifier: MIT
#pragma once

// Turns hand-built WAV bytes into a loaded sound without touching the disk.

#include "RiffBuilder.h"
#include "wav.h"

#include <cstdio>
#include <memory>

namespace riff {

// The sound the reader makes of `bytes`, or null with `problem` set.
inline std::unique_ptr<wav> readSound(const Bytes& bytes, WavProblem& problem) {
  FILE* stream = memoryStream(bytes);
  if (!stream) {
    problem = {WavError::fileRead};
    return nullptr;
  }
  std::unique_ptr<wav> sound = wav::tryRead(stream, problem);
  std::fclose(stream);
  return sound;
}

inline std::unique_ptr<wav> readSound(const Bytes& bytes) {
  WavProblem problem;
  return readSound(bytes, problem);
}

}  // namespace riff
