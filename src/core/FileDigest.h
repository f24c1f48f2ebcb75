// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// The size and SHA-256 of a file as it was loaded, found on a thread of its
// own that starts right after the load, so that a multi-gigabyte file never
// holds up the window. Asking never blocks.
class FileDigest {
 public:
  struct Result {
    bool done = false;  // false while hashing, or when the file couldn't be read
    bool failed = false;
    int64_t size = 0;
    QString sha256;
  };

  // `path` is the file's bytes, as the reader opened it.
  explicit FileDigest(const QByteArray& path);
  // Stops the hashing early and waits for its thread.
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  Result result() const;
  // Whether the file on disk is no longer the one hashed: its size or
  // modification time differs from when hashing began, or it is gone.
  bool changedSinceLoad() const;

 private:
  struct Stamp {
    bool exists = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const Stamp& o) const { return exists == o.exists && size == o.size && mtimeNs == o.mtimeNs; }
  };
  static Stamp stampOf(const QByteArray& path);
  void run();

  QByteArray path_;
  Stamp atLoad_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> changedWhileHashing_{false};
  mutable std::mutex mutex_;
  Result result_;
  std::thread worker_;
};
