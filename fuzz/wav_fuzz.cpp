// SPDX-License-Identifier: MIT
// libFuzzer target: any byte string through the reader. Beyond the
// sanitizers, it stops on a result that breaks what the player relies on and
// on an input that makes the reader allocate far more than its own size.

#include "FuzzRead.h"
#include "wav.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void broken(const char* what) { fuzzread::broken("wav_fuzz", what); }

void check(const wav& sound, size_t size) {
  if (sound.channels <= 0 || sound.blockAlign <= 0) broken("accepted a frame layout with no size");
  const int bytesPerSample = sound.blockAlign / sound.channels;
  if (bytesPerSample < 1 || bytesPerSample > 4) broken("accepted a sample width it can't convert");
  if (sound.sampleRate <= 0 || sound.playRate != sound.sampleRate) broken("the reader changed the rate");
  if (sound.sampleRate > 96000 && !lowerableRate(sound.sampleRate)) broken("accepted an unplayable rate");
  if (sound.playFrames != sound.fileFrames) broken("play frames don't follow the file frames");
  if (uint64_t(sound.fileFrames) * uint64_t(sound.blockAlign) > size) broken("more frames than the input holds");
  if (!sound.hasFmt || !sound.hasData || !sound.playData) broken("accepted without format or data");
  // Every value the player may index must be there (ASan checks the bounds),
  // and a narrower integer sample leaves the low bits zero.
  const uint32_t lowBits = sound.formatTag == 1 ? (1u << (8 * (4 - bytesPerSample))) - 1 : 0;
  fuzzread::checkValues("wav_fuzz", sound, lowBits);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzread::install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavProblem problem;
  std::unique_ptr<wav> sound;
  const auto read = [](FILE* stream, WavProblem& p) { return wav::tryRead(stream, p); };
  if (!fuzzread::readCounted(data, size, read, sound, problem)) return 0;
  // The raw bytes, four bytes per value, the record and a little slack.
  fuzzread::checkOutcome("wav_fuzz", size, 5 * uint64_t{size} + 4096, bool(sound), problem);
  if (sound) check(*sound, size);
  return 0;
}
