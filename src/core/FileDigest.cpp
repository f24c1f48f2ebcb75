// SPDX-License-Identifier: MIT
#include "FileDigest.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Hashes a file on a worker thread while other threads ask for the outcome. The constructor stamps
// the file before starting the thread, which publishes its Result under the mutex, and later
// questions compare a fresh stamp with that first one. The destructor raises a flag that the read
// loop checks between chunks, then joins.
constexpr size_t kChunkBytes = size_t{1} << 20;
}

FileDigest::FileDigest(const QByteArray& path) : path_(path), atLoad_(stampOf(path)) {
  // Started in the body, when every member that run() uses has already been constructed.
  worker_ = std::thread(&FileDigest::run, this);
}

FileDigest::~FileDigest() {
  stop_.store(true, std::memory_order_relaxed);
  worker_.join();
}

FileDigest::Stamp FileDigest::stampOf(const QByteArray& path) {
  struct stat st {};
  Stamp s;
  // A missing file keeps the default stamp, which differs from that of any existing file.
  if (::stat(path.constData(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

void FileDigest::run() {
  // Read by its bytes, as the reader did, so that any name can be hashed.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.constData(), "rb"), &std::fclose);
  Result r;
  if (!file) {
    r.failed = true;
  } else {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(kChunkBytes);
    size_t n;
    while (!stop_.load(std::memory_order_relaxed) && (n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
      hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(n)));
      r.size += static_cast<int64_t>(n);
    }
    // Stopped early, the hash covers only part of the file, so no result is published.
    if (stop_.load(std::memory_order_relaxed)) return;
    if (std::ferror(file.get())) {
      r.failed = true;
    } else {
      r.done = true;
      r.sha256 = QString::fromLatin1(hash.result().toHex());
    }
  }
  // A file rewritten while we read it has no single digest to speak of.
  if (!(stampOf(path_) == atLoad_)) changedWhileHashing_.store(true, std::memory_order_relaxed);
  const std::lock_guard<std::mutex> lock(mutex_);
  result_ = r;
}

FileDigest::Result FileDigest::result() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

bool FileDigest::changedSinceLoad() const {
  return changedWhileHashing_.load(std::memory_order_relaxed) || !(stampOf(path_) == atLoad_);
}
