// SPDX-License-Identifier: MIT
// A valid file between 2 and 4 GiB: 75 minutes of 24-bit stereo at 96 kHz,
// sparse on disk, with known frames at both ends. Its playData takes 3.5 GB.

#include "RiffBuilder.h"
#include "wav.h"
#include "wav_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Above 2^31 (2147483648) and below 2^32, so the RIFF and data sizes fit their unsigned 32-bit
// fields but would turn negative in a signed 32-bit integer.
constexpr uint64_t kFileBytes = 2600000060;
constexpr uint64_t kHeaderBytes = 44;
constexpr uint64_t kFrameBytes = 6;
// Divides without remainder: 2600000016 / 6 = 433333336 frames, so the tail ends exactly on a
// frame boundary.
constexpr uint64_t kFrames = (kFileBytes - kHeaderBytes) / kFrameBytes;
// The shift is done in 64 bits; 8 << 30 would overflow an int.
constexpr uint64_t kNeededFree = uint64_t{8} << 30;

// The first and the last frames; everything between is the file's hole (zero).
const std::vector<int32_t> kHead{0x7FFFFF, -0x800000, 0x123456, -0x654321, 1, -1};
const std::vector<int32_t> kTail{-0x0F0F0F, 0x0F0F0F, 0x7FFFFE, -0x7FFFFF, 0x000100, 0x400000};

// Reads a key and a number per line and skips the unit after them. Without a MemAvailable line the
// result is 0, which makes the test skip.
uint64_t availableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  while (in >> key >> kib) {
    if (key == "MemAvailable:") return kib * 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

riff::Bytes samples(const std::vector<int32_t>& values) {
  riff::Bytes b;
  for (int32_t v : values) riff::put24(b, v);
  return b;
}

bool writeSparse(const std::string& path) {
  riff::Bytes head;
  riff::putId(head, "RIFF");
  riff::put32(head, static_cast<uint32_t>(kFileBytes - 8));
  riff::putId(head, "WAVE");
  riff::append(head, riff::fmt(1, 2, 96000, 24));
  riff::putId(head, "data");
  riff::put32(head, static_cast<uint32_t>(kFileBytes - kHeaderBytes));
  riff::append(head, samples(kHead));
  const riff::Bytes tail = samples(kTail);

  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // The tail goes in at its absolute offset, 18 bytes before the end, so the range between the two
  // writes is never written and reads as zeros. A short write counts as failure.
  const bool ok = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                  ftruncate(fd, static_cast<off_t>(kFileBytes)) == 0 &&
                  pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kFileBytes - tail.size())) ==
                      static_cast<ssize_t>(tail.size());
  // close() comes first so that the descriptor is released even when a write failed.
  return close(fd) == 0 && ok;
}

TEST(LargeFile, AValid75MinuteFileOver2GiBLoadsWithBothEndsInPlace) {
  const uint64_t available = availableMemory();
  if (available < kNeededFree) {
    GTEST_SKIP() << "needs 8 GiB of free memory for its 3.5 GB of samples; " << (available >> 20)
                 << " MiB available";
  }
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("long.wav");
  ASSERT_TRUE(writeSparse(path));

  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->riffEnd, static_cast<int64_t>(kFileBytes));
  EXPECT_EQ(sound->channels, 2);
  EXPECT_EQ(sound->sampleRate, 96000);
  EXPECT_EQ(sound->fileFrames, static_cast<int32_t>(kFrames));
  EXPECT_EQ(sound->playFrames, static_cast<int32_t>(kFrames));

  const int32_t* values = sound->playData.get();
  const int64_t count = int64_t{sound->playFrames} * sound->channels;
  // Must hold before the reads below, which find the tail by counting back from this number.
  ASSERT_EQ(count, static_cast<int64_t>(2 * kFrames));
  std::vector<int32_t> head(values, values + kHead.size());
  std::vector<int32_t> tail(values + count - static_cast<int64_t>(kTail.size()), values + count);
  std::vector<int32_t> expectedHead, expectedTail;
  // 24-bit samples are expected in the top bits of 32: 0x7FFFFF becomes 0x7FFFFF00, and -0x800000
  // becomes exactly the lowest int32_t, so the product never overflows.
  for (int32_t v : kHead) expectedHead.push_back(v * 256);
  for (int32_t v : kTail) expectedTail.push_back(v * 256);
  EXPECT_EQ(head, expectedHead);
  EXPECT_EQ(tail, expectedTail);
  // The hole reads as silence, right up to the known frames.
  EXPECT_EQ(values[kHead.size()], 0);
  EXPECT_EQ(values[count / 2], 0);
  // The last value before the tail; its byte offset in the file lies beyond 2 GiB.
  EXPECT_EQ(values[count - static_cast<int64_t>(kTail.size()) - 1], 0);
}

}  // namespace
