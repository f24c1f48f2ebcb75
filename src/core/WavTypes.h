// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// A file at this rate is played at half of it, by dropping every other frame.
constexpr int32_t kDecimatedRate = 192000;

// How a file's rate is played: at `playRate`, keeping one frame in `frameStep`.
// Every format goes through this one rule, so a FLAC or AIFF file of a rate
// plays as a WAV file of that rate does.
struct PlayRatePlan {
  bool playable = false;
  int32_t playRate = 0;
  int32_t frameStep = 1;
};
PlayRatePlan playRateFor(int32_t sampleRate);

// Everything that can make a file unacceptable, WAV rows first. The texts live in one
// table in wav.cpp; wavAlertText() and wavConsoleText() format them.
enum class WavError {
  none,
  fileRead,
  riffTag,
  size,
  waveTag,
  samplingFrequency,
  fmtBeforeData,
  rawAlloc,
  playAlloc,
  noData,
  channels,
  blockAlign,
  sampleWidth,
  sampleRate,
  tooLarge,
  fmtChangedAfterData,
  formatTag,
  fmtTruncated,
  dataRead,
  // The rows of the other formats and of the door that tells them apart.
  rateNotPlayable,
  notPlayable,
  flacMetadata,
  flacDecoder,
  aiffSize,
  aiffNoComm,
  aiffCommTruncated,
  aiffChannels,
  aiffTooManyChannels,
  aiffSampleSize,
  aiffSampleRate,
  aiffCompression,
  aiffNoSsnd,
};

// A reason with the numbers its message shows: for `size` the declared end
// (which may need 33 bits) and the file length, for `sampleWidth` the byte
// count, for `formatTag` the tag; for `fileRead` and `dataRead` the errno the
// system gave, 0 when it gave none; `text` is the words a row's %s takes
// (what a file seems to be, an AIFF-C compression type, a metadata fault).
struct WavProblem {
  WavError error = WavError::none;
  uint64_t value = 0;
  uint64_t extra = 0;
  int systemError = 0;
  std::string text = {};

  explicit operator bool() const { return error != WavError::none; }
};

std::string wavAlertText(const WavProblem& problem);
std::string wavConsoleText(const WavProblem& problem);
// What the message can't say in its fixed words: the system's reason for a
// read error, or how far a file's length is from its header's; empty when
// there is nothing to add.
std::string wavDetailText(const WavProblem& problem);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using SampleArray = std::unique_ptr<int32_t[], FreeDeleter>;
