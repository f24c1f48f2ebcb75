// SPDX-License-Identifier: MIT
#pragma once

#include "SoundFacts.h"
#include "WavTypes.h"

#include <cstdint>
#include <cstdio>
#include <memory>

// Samples another format's reader decoded, to become a sound.
struct DecodedSound {
  SoundFormat format = SoundFormat::flac;
  int16_t channels = 0;
  int32_t sampleRate = 0;
  int16_t bitsPerSample = 0;
  int64_t frames = 0;    // in `values`
  SampleArray values;
  uint32_t usedBits = 0;
  Integrity integrity;
  SoundTags tags;
  int decoderParts = 1;
};

// One sound file, read whole and converted to left-justified 32-bit
// samples: a RIFF/WAVE file read here, or another format decoded elsewhere. Loading returns the sound or the reason it can't be played; what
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
  // A sound decoded from another format, at its file's rate. The rate goes
  // through the same rule as a WAV file's; null with `problem` set when that
  // refuses it.
  static std::unique_ptr<wav> fromDecoded(DecodedSound&& decoded, WavProblem& problem);

  FILE* fp = nullptr;
  // The RIFF size + 8, wider than 32 bits so that every file RIFF allows
  // (up to 4 GiB) can match its length.
  int64_t riffEnd = 0;
  int16_t formatTag = 0;
  int16_t channels = 0;
  int32_t sampleRate = 0;
  // The file's rate, or the lower one playrate::lower() brought it to.
  int32_t playRate = 0;
  int32_t byteRate = 0;
  int16_t blockAlign = 0;
  int16_t bitsPerSample = 0;
  // The data chunk holds 32-bit floats (tag 3, or extensible with that sub-format).
  bool floatSamples = false;
  bool hasFmt = false;
  bool hasData = false;
  int32_t playFrames = 0;
  int32_t fileFrames = 0;
  SampleArray playData;
  // The OR of every value in playData, as the reader's threads found it.
  uint32_t usedBits = 0;
  // The bits from the top down to the lowest one any value sets: 16 for a
  // 24-bit file whose low 8 bits are always 0, 0 for pure silence.
  int bitsInUse() const { return usedBits == 0 ? 0 : 32 - __builtin_ctz(usedBits); }
  // What the file was, and what its own check said of the samples.
  SoundFormat format = SoundFormat::wav;
  Integrity integrity;
  SoundTags tags;
  // How many decoders shared the load: one per part of a long FLAC file.
  int decoderParts = 1;

  // The file's fields at the stream's position: a four-character code in
  // file order, and little-endian integers of 4 and 2 bytes.
  int32_t readIntR();
  int32_t readInt() { return static_cast<int32_t>(readLittleEndian(4)); }
  int16_t readShort() { return static_cast<int16_t>(readLittleEndian(2)); }

 private:
  wav() = default;
  uint32_t readLittleEndian(int bytes);
  // Checks the file behind `fp` and converts its data; the only place that
  // decides whether a file is acceptable.
  WavProblem read();
  WavProblem readFmt(int64_t bodyStart, uint32_t size, int64_t fileLength, bool& isFloat);
  WavProblem readData(int64_t bodyStart, uint32_t size, int64_t fileLength, bool isFloat);

  bool ownsStream_ = false;
};
