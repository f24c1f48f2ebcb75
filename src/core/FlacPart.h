// SPDX-License-Identifier: MIT
#pragma once

#include "FlacLayout.h"
#include "SoundFacts.h"

#include <atomic>
#include <cstdint>

// Where decoded frames go: the left-justified values of the whole sound,
// frame after frame, each frame at the place its first sample says.
struct FlacTarget {
  int32_t* values = nullptr;
  int64_t frames = 0;  // room for this many
  int channels = 0;
  int shift = 0;  // 32 - bits
  // With an unknown length (a stream whose encoder couldn't seek back), the
  // one decoder grows the values as frames come, up to `maxFrames`.
  bool growable = false;
  int64_t maxFrames = 0;
  bool grownTooLarge = false;
  bool outOfMemory = false;
};

// One libFLAC decoder over the frames from `begin` to `end` in the file. The
// first part reads the file from its start, metadata and all; every other is
// given the STREAMINFO block before its frames, as if they were a stream of
// their own. Its progress can be followed from another thread while it runs.
class FlacPart {
 public:
  FlacPart(const ByteSource& source, const FlacLayout& layout, int64_t begin, int64_t end, bool fromFileStart,
           uint64_t expectedFirstSample, FlacTarget& target);

  // Decodes the whole part; false when libFLAC can't be started or a read fails.
  bool run();

  // The samples before this one are written (for an MD5 that follows behind).
  std::atomic<int64_t> done{0};
  std::atomic<bool> finished{false};

  int64_t firstSample = -1;  // of the first frame decoded, -1 before one
  bool cleanStart = false;   // no error came before that frame
  int64_t endSample = 0;     // after the last frame decoded
  int64_t frames = 0;
  // The first damaged frame: where it starts, and the frames before it here.
  int64_t damagedAt = -1;
  int64_t framesBeforeDamage = 0;
  uint32_t used = 0;
  bool readFailed = false;
  SoundTags tags;  // the first part's, from its Vorbis comment

  // libFLAC's callbacks, through a pointer to this part.
  int64_t readInto(uint8_t* buffer, int64_t capacity);
  bool write(uint64_t first, uint32_t blockSize, int channelCount, int bits, const int32_t* const* channels);
  void error() { pendingError_ = true; }
  void comment(const char* entry, uint32_t length);

 private:
  void damage(int64_t at);
  bool makeRoom(int64_t frames);

  const ByteSource& source_;
  const FlacLayout& layout_;
  int64_t begin_, end_;
  bool fromFileStart_;
  FlacTarget& target_;
  int64_t expected_;
  int64_t position_ = 0;  // in the part's own stream
  bool pendingError_ = false;
};
