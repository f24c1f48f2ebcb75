// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// The highest rate played without asking whether the output runs higher.
constexpr int32_t kUsualTopRate = 96000;
// Above it, the rates that a half or a quarter brings down to 88.2 or 96 kHz
// (176.4, 192, 352.8 and 384 kHz): the reader keeps every frame of them.
constexpr bool lowerableRate(int32_t rate) {
  return rate == 2 * 88200 || rate == 2 * 96000 || rate == 4 * 88200 || rate == 4 * 96000;
}

// The rates a file may have. Every format's reader takes this one rule, so a
// FLAC or AIFF file of a rate plays as a WAV file of that rate does.
constexpr bool playableRate(int32_t rate) { return rate > 0 && (rate <= kUsualTopRate || lowerableRate(rate)); }

// Everything that can make a file unacceptable, WAV rows first. The texts live in one
// table in wav.cpp; wavAlertText() and wavConsoleText() format them, and
// wavPlainText() says them in a user's words.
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
// The problem in a user's words, and what to do where something can be done:
// one sentence or two, the same for every file with this problem; empty for
// none. Every row of the table has one.
std::string wavPlainText(const WavProblem& problem);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using SampleArray = std::unique_ptr<int32_t[], FreeDeleter>;
