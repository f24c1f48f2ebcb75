// SPDX-License-Identifier: MIT
#pragma once

// What the fuzz targets share: the input read from a memory stream with the
// bytes the reader asks for counted, and the rules every outcome must keep.

#include "wav.h"

#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzread {

// Bytes requested while the reader runs. The fuzzer runs inputs on one thread.
inline bool counting = false;
inline uint64_t requested = 0;

inline void onMalloc(const volatile void*, size_t size) {
  if (counting) requested += size;
}
inline void onFree(const volatile void*) {}
inline void install() { __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree); }

[[noreturn]] inline void broken(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// `read(stream, problem)` over the input; false when no stream could be made.
template <typename Read>
bool readCounted(const uint8_t* data, size_t size, Read&& read, std::unique_ptr<wav>& sound, WavProblem& problem) {
  if (size == 0) return false;  // fmemopen refuses an empty buffer
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return false;
  // The stream's buffer is ours, so that only the reader's requests count.
  static char buffer[BUFSIZ];
  std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  requested = 0;
  counting = true;
  sound = read(stream, problem);
  counting = false;
  std::fclose(stream);
  return true;
}

// Stops on more requested than `allowed`, on a result and a problem (or
// neither), and on a problem without its message.
inline void checkOutcome(const char* target, size_t size, uint64_t allowed, bool sound, const WavProblem& problem) {
  if (requested > allowed) {
    std::fprintf(stderr, "%s: %zu input bytes made the reader request %llu bytes\n", target, size,
                 static_cast<unsigned long long>(requested));
    std::abort();
  }
  if (sound == bool(problem)) broken(target, "a result and a problem, or neither");
  if (!sound && (wavAlertText(problem).empty() || wavConsoleText(problem).empty() ||
                 wavConsoleText(problem) == "Unknown error.")) {
    broken(target, "a problem without its message");
  }
}

// Reads every value the player may index (ASan checks the bounds); stops on
// one with any of `lowBits` set, which a left-justified sample never has.
// Returns the bits the values use.
inline uint32_t checkValues(const char* target, const wav& sound, uint32_t lowBits) {
  const int64_t values = int64_t{sound.playFrames} * sound.channels;
  [[maybe_unused]] static volatile uint32_t sink;
  uint32_t used = 0;
  for (int64_t i = 0; i < values; ++i) {
    const uint32_t v = static_cast<uint32_t>(sound.playData[i]);
    sink = v;
    used |= v;
    if (v & lowBits) broken(target, "a sample isn't left-justified");
  }
  return used;
}

}  // namespace fuzzread
