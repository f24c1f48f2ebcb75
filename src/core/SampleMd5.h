// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

// The MD5 of samples as FLAC defines it: every sample, channels interleaved,
// as a little-endian signed integer of (bits + 7) / 8 bytes. It takes our
// left-justified values and shifts each back to its width first.
class SampleMd5 {
 public:
  explicit SampleMd5(int bits);
  ~SampleMd5();
  SampleMd5(const SampleMd5&) = delete;
  SampleMd5& operator=(const SampleMd5&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  void add(const int32_t* values, int64_t count);
  // The two halves of add(), for one thread to pack while another hashes:
  // `out` has room for count * 4 + 4 bytes; the bytes packed.
  static int64_t pack(const int32_t* values, int64_t count, int bits, uint8_t* out);
  void addPacked(const uint8_t* bytes, int64_t n);
  // After the last add(); the context is spent.
  void finish(uint8_t digest[16]);

 private:
  struct Context;
  Context* ctx_;
  int bits_;
  std::unique_ptr<uint8_t[]> buffer_;
};
