// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>

// A file's bytes read at any offset. A stream backed by a file is read with
// pread, so that several threads can read it at once; any other stream (a
// memory stream) is read by seeking, from one thread only.
class ByteSource {
 public:
  explicit ByteSource(FILE* stream);

  // -1 when the length can't be had.
  int64_t length() const { return length_; }
  bool concurrent() const { return fd_ >= 0; }
  // Up to `n` bytes at `offset` into `buffer`: the count read, 0 at the end,
  // -1 on a read error (errno says which).
  int64_t readAt(int64_t offset, void* buffer, int64_t n) const;
  // All `n` bytes or false.
  bool readAll(int64_t offset, void* buffer, int64_t n) const;

 private:
  FILE* stream_;
  int fd_;
  int64_t length_ = -1;
};
