// SPDX-License-Identifier: MIT
#pragma once

#include "WavTypes.h"

#include <cstdint>
#include <cstdio>

// How the samples of a data chunk lie in the file and become values.
struct SampleLayout {
  int channels = 0;
  int bytesPerSample = 0;  // 1 to 4
  bool isFloat = false;
  // AIFF: most significant byte first, and 8-bit samples signed as the wider ones.
  bool bigEndian = false;
  bool signedBytes = false;
};

// Reads the frames of one data chunk and converts them into left-justified
// 32-bit values. A stream backed by a file is cut into slices that a few
// threads, living only for the load, take in turn: each thread reads with
// pread into a small buffer of its own and converts straight into the
// slice's part of the values, so that the cost of fresh memory (the kernel
// zeroing every page) is spread over the cores. A stream without a file
// descriptor (a memory stream) is read buffer by buffer on the calling thread.
class DataChunkReader {
 public:
  // `offset`: where the chunk's body starts in the stream; `playFrames`: the
  // frames to keep, all of which lie within the bytes the stream holds.
  DataChunkReader(FILE* stream, int64_t offset, const SampleLayout& layout, int64_t playFrames);

  // rawAlloc when the slice buffers can't be had, playAlloc when the values
  // can't, dataRead when the stream fails to give a byte; `playData` is set
  // only on success, and so is `usedBits` (when given): the OR of every value.
  WavError read(SampleArray& playData, uint32_t* usedBits = nullptr) const;
  // After dataRead: the system's errno for the failed read, 0 for a file that ended early.
  int systemError() const { return systemError_; }

 private:
  FILE* stream_;
  int64_t offset_;
  SampleLayout layout_;
  int64_t playFrames_;
  mutable int systemError_ = 0;
};
