// SPDX-License-Identifier: MIT
// libFuzzer target: any byte string through the reader. Beyond the
// sanitizers, it stops on a result that breaks what the player relies on and
// on an input that makes the reader allocate far more than its own size.

#include "wav.h"

#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Bytes requested while the reader runs. The fuzzer runs inputs on one thread.
bool counting = false;
uint64_t requested = 0;

void onMalloc(const volatile void*, size_t size) {
  if (counting) requested += size;
}
void onFree(const volatile void*) {}

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "wav_fuzz: %s\n", what);
  std::abort();
}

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
  const int64_t values = int64_t{sound.playFrames} * sound.channels;
  [[maybe_unused]] static volatile uint32_t sink;
  for (int64_t i = 0; i < values; ++i) {
    const uint32_t v = static_cast<uint32_t>(sound.playData[i]);
    sink = v;
    if (v & lowBits) broken("a sample isn't left-justified");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  // The stream's buffer is ours, so that only the reader's requests count.
  static char buffer[BUFSIZ];
  std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);

  WavProblem problem;
  requested = 0;
  counting = true;
  std::unique_ptr<wav> sound = wav::tryRead(stream, problem);
  counting = false;
  std::fclose(stream);

  // The raw bytes, four bytes per value, the record and a little slack.
  if (requested > 5 * uint64_t{size} + 4096) {
    std::fprintf(stderr, "wav_fuzz: %zu input bytes made the reader request %llu bytes\n", size,
                 static_cast<unsigned long long>(requested));
    std::abort();
  }
  if (bool(sound) == bool(problem)) broken("a result and a problem, or neither");
  if (sound) {
    check(*sound, size);
  } else if (wavAlertText(problem).empty() || wavConsoleText(problem).empty() ||
             wavConsoleText(problem) == "Unknown error.") {
    broken("a problem without its message");
  }
  return 0;
}
