// SPDX-License-Identifier: MIT
#pragma once

// The hand-built WAV files every reader test starts from: the unit table, the
// process test and the fuzzer's seeds all use these rows.

#include "RiffBuilder.h"
#include "wav.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct WavFields {
  int16_t formatTag;
  int16_t channels;
  int32_t sampleRate;
  int32_t playRate;
  int16_t blockAlign;
  int16_t bitsPerSample;
  int32_t fileFrames;
  int32_t playFrames;
};

struct WavCase {
  std::string name;
  riff::Bytes bytes;
  // none: the file is accepted with `fields` and `playData`.
  WavError error = WavError::none;
  std::string alert;
  std::string console;
  // What the alert adds below its text (wavDetailText); empty for most.
  std::string details;
  WavFields fields{};
  std::vector<int32_t> playData;
};

inline void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

const std::vector<WavCase>& wavCases();
// The row called `name`; aborts when there is none, since a test naming a
// missing row is itself broken.
const WavCase& wavCase(const std::string& name);
