// SPDX-License-Identifier: MIT
// The file's digest: the SHA-256 of its bytes, and a hash under way that
// stops soon after it is let go of, however large the file.

#include "FileDigest.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace {
FileDigest::Result waitForResult(const FileDigest& digest) {
  for (int i = 0; i < 2000; ++i) {
    const FileDigest::Result r = digest.result();
    if (r.done || r.failed) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return digest.result();
}
}  // namespace

TEST(FileDigestTest, findsTheSizeAndSha256OfTheFileAsLoaded) {
  const wavtest::TempDir dir;
  const std::string path = dir.file("abc.wav");
  std::ofstream(path, std::ios::binary) << "abc";
  const FileDigest digest(QByteArray::fromStdString(path));
  const FileDigest::Result r = waitForResult(digest);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.size, 3);
  // FIPS 180-2's example.
  EXPECT_EQ(r.sha256.toStdString(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(digest.changedSinceLoad());
}

TEST(FileDigestTest, aHashUnderWayEndsSoonAfterItIsLetGoOf) {
  // A quarter of a terabyte of hole: minutes of hashing, no disk.
  const wavtest::TempDir dir;
  const std::string path = dir.file("huge.wav");
  { std::ofstream(path, std::ios::binary) << "RIFF"; }
  ASSERT_EQ(::truncate(path.c_str(), int64_t{256} << 30), 0);
  auto digest = std::make_unique<FileDigest>(QByteArray::fromStdString(path));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(digest->result().done);
  std::future<void> gone = std::async(std::launch::async, [&digest] { digest.reset(); });
  // A generous bound: the stop is read between megabytes.
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the hash went on";
}
