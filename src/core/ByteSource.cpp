// SPDX-License-Identifier: MIT
#include "ByteSource.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

// Reads bytes at given offsets, through pread when the stream has a descriptor and by seeking the
// stream otherwise. Finding the length leaves the stream at its end, which does no harm because
// each read names its own offset.
ByteSource::ByteSource(FILE* stream) : stream_(stream), fd_(fileno(stream)) {
  if (fseeko(stream_, 0, SEEK_END) == 0) length_ = ftello(stream_);
}

int64_t ByteSource::readAt(int64_t offset, void* buffer, int64_t n) const {
  if (n <= 0 || offset < 0) return 0;
  if (fd_ >= 0) {
    ssize_t got;
    do {
      got = pread(fd_, buffer, static_cast<size_t>(n), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
  }
  if (fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) return -1;
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(n), stream_);
  if (got == 0 && std::ferror(stream_)) return -1;
  return static_cast<int64_t>(got);
}

bool ByteSource::readAll(int64_t offset, void* buffer, int64_t n) const {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const int64_t got = readAt(offset, p, n);
    // Short reads are continued, but 0 means the end was reached, and going on would loop forever.
    if (got <= 0) return false;
    p += got;
    offset += got;
    n -= got;
  }
  return true;
}
