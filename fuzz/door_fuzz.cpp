// SPDX-License-Identifier: MIT
// libFuzzer target: any byte string through the one door, so through every
// reader (WAV, FLAC, AIFF). Beyond the sanitizers, it stops on a result that
// breaks what the player relies on, and on an input that makes a reader
// allocate far more than its own size or the sound it gives can explain.

#include "FuzzRead.h"
#include "SoundFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A FLAC file of a few bytes may claim hours of silence: the values are
// bounded here, so that every input runs in milliseconds.
constexpr int64_t kMaxValues = int64_t{1} << 16;
// What libFLAC's decoder takes for itself, at most: its frame and residual buffers.
constexpr uint64_t kDecoderBytes = uint64_t{8} << 20;

[[noreturn]] void broken(const char* what) { fuzzread::broken("door_fuzz", what); }

void check(const wav& sound) {
  if (sound.channels <= 0 || sound.blockAlign <= 0) broken("accepted a frame layout with no size");
  const int bytesPerSample = sound.blockAlign / sound.channels;
  if (bytesPerSample < 1 || bytesPerSample > 4) broken("accepted a sample width it can't convert");
  // Read at the file's own rate; the player lowers it later where it must.
  if (!playableRate(sound.sampleRate) || sound.playRate != sound.sampleRate) broken("accepted an unplayable rate");
  if (sound.playFrames != sound.fileFrames) broken("play frames aren't the file's frames");
  if (!sound.playData) broken("accepted without data");
  if (sound.format != SoundFormat::flac && sound.integrity.kind != Integrity::Kind::notChecked) {
    broken("a check where there is nothing to check");
  }
  // A FLAC sample has the stream's width; the others their bytes'.
  const int bits = sound.format == SoundFormat::flac ? sound.bitsPerSample : 8 * bytesPerSample;
  const uint32_t lowBits = (sound.formatTag == 1 && bits < 32) ? (1u << (32 - bits)) - 1 : 0;
  if (fuzzread::checkValues("door_fuzz", sound, lowBits) != sound.usedBits) broken("the bits in use aren't those of the values");
  if (sound.integrity.damaged() && damageStatusText(sound.integrity).empty()) broken("damage without its words");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzread::install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavProblem problem;
  std::unique_ptr<wav> sound;
  const auto read = [](FILE* stream, WavProblem& p) { return readSound(stream, p, kMaxValues); };
  if (!fuzzread::readCounted(data, size, read, sound, problem)) return 0;
  // The raw bytes, four bytes per value, the record and a little slack; a
  // FLAC stream's values and decoder besides.
  const bool flac = size >= 4 && (std::memcmp(data, "fLaC", 4) == 0 || std::memcmp(data, "ID3", 3) == 0);
  const uint64_t allowed = 5 * uint64_t{size} + 4096 + (flac ? 4 * uint64_t{kMaxValues} + kDecoderBytes : 0);
  fuzzread::checkOutcome("door_fuzz", size, allowed, bool(sound), problem);
  if (sound) check(*sound);
  return 0;
}
