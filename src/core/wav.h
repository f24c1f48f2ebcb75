// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Everything that can make a WAV file unacceptable. The texts live in one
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
};

// A reason with the numbers its message shows: for `size` the declared end
// and the file length, for `sampleWidth` the byte count, for `formatTag` the tag.
struct WavProblem {
  WavError error = WavError::none;
  uint32_t value = 0;
  uint64_t extra = 0;

  explicit operator bool() const { return error != WavError::none; }
};

std::string wavAlertText(const WavProblem& problem);
std::string wavConsoleText(const WavProblem& problem);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using SampleArray = std::unique_ptr<int32_t[], FreeDeleter>;

// One RIFF/WAVE file, read whole and converted to left-justified 32-bit
// samples. Loading returns the sound or the reason it can't be played; what
// the user is told, and whether the program goes on, is the caller's.
class wav {
 public:
  ~wav();
  wav(const wav&) = delete;
  wav& operator=(const wav&) = delete;

  // Null with `problem` set on failure.
  static std::unique_ptr<wav> tryLoad(const char* path, WavProblem& problem);
  // Reads from an open stream (a memory stream, say); the stream stays the caller's.
  static std::unique_ptr<wav> tryRead(FILE* stream, WavProblem& problem);

  FILE* fp = nullptr;
  // The RIFF size + 8, wider than 32 bits so that every file RIFF allows
  // (up to 4 GiB) can match its length.
  int64_t riffEnd = 0;
  int16_t formatTag = 0;
  int16_t channels = 0;
  int32_t sampleRate = 0;
  int32_t playRate = 0;
  int32_t byteRate = 0;
  int16_t blockAlign = 0;
  int16_t bitsPerSample = 0;
  bool hasFmt = false;
  bool hasData = false;
  int32_t playFrames = 0;
  int32_t fileFrames = 0;
  int32_t frameStep = 1;
  SampleArray playData;
  // The OR of every value in playData, as the reader's threads found it.
  uint32_t usedBits = 0;
  // The bits from the top down to the lowest one any value sets: 16 for a
  // 24-bit file whose low 8 bits are always 0, 0 for pure silence.
  int bitsInUse() const { return usedBits == 0 ? 0 : 32 - __builtin_ctz(usedBits); }

  int32_t readIntR();
  int32_t readInt();
  int16_t readShort();

 private:
  wav() = default;
  // Checks the file behind `fp` and converts its data; the only place that
  // decides whether a file is acceptable.
  WavProblem read();
  WavProblem readFmt(int64_t bodyStart, uint32_t size, int64_t fileLength, bool& isFloat);
  WavProblem readData(int64_t bodyStart, uint32_t size, int64_t fileLength, bool isFloat);

  bool ownsStream_ = false;
};
