// SPDX-License-Identifier: MIT
#include "DataChunkReader.h"

#include "LargeBuffer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

namespace {

// Each worker reads this much at a time: small enough to stay in the cache
// between the read and the conversion, large enough that a read costs little.
constexpr int64_t kBufferBytes = int64_t{256} << 10;
// Below this the threads cost more than they save.
constexpr int64_t kThreadedFromBytes = int64_t{1} << 20;
constexpr int kMaxWorkers = 16;
// The share a worker takes at a time: 4 MiB of values, two huge pages, so
// that workers seldom fault in the same page.
constexpr int64_t kSliceValueBytes = int64_t{4} << 20;

// Spare byte after each buffer's bytes: a 24-bit sample is read with one
// 4-byte load, which for the last sample reaches one byte past them.
constexpr int64_t kDecodeSlack = 1;

inline uint32_t loadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

// Branch-free: three byte loads per 24-bit sample cost half again as much as
// one 4-byte load whose top byte (the next sample's) is shifted out.
template <int Bytes>
inline int32_t decode(const uint8_t* p) {
  if constexpr (Bytes == 1) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80u) << 24);
  } else if constexpr (Bytes == 2) {
    return static_cast<int32_t>((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 24));
  } else if constexpr (Bytes == 3) {
    return static_cast<int32_t>(loadLE32(p) << 8);
  } else {
    return static_cast<int32_t>(loadLE32(p));
  }
}

// AIFF's order: the first byte is the most significant; 8-bit samples are
// signed. A 24-bit sample's 4-byte load keeps its three bytes on top.
template <int Bytes>
inline int32_t decodeBig(const uint8_t* p) {
  if constexpr (Bytes == 1) {
    return static_cast<int32_t>(uint32_t{p[0]} << 24);
  } else if constexpr (Bytes == 2) {
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16));
  } else if constexpr (Bytes == 3) {
    return static_cast<int32_t>(__builtin_bswap32(loadLE32(p)) & 0xFFFFFF00u);
  } else {
    return static_cast<int32_t>(__builtin_bswap32(loadLE32(p)));
  }
}

inline int32_t decodeFloat(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(decode<4>(p));
  float x;
  std::memcpy(&x, &bits, sizeof x);
  const double scaled = static_cast<double>(x) * 2147483648.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::llrint(scaled));
}

// Returns the OR of the values it wrote: its lowest set bit is the lowest
// bit they use, found while they are in a register anyway.
using ConvertFn = uint32_t (*)(const uint8_t* src, int32_t* dst, int64_t values);

enum class Order { little, big, littleSignedBytes };

// Consecutive frames are consecutive samples: one flat loop over the values.
template <int Bytes, bool Float = false, Order O = Order::little>
uint32_t convert(const uint8_t* src, int32_t* dst, int64_t values) {
  const auto one = [](const uint8_t* p) {
    if constexpr (Float) return decodeFloat(p);
    if constexpr (O == Order::big) return decodeBig<Bytes>(p);
    // Only one byte differs: signed, as AIFF-C's sowt keeps it.
    if constexpr (O == Order::littleSignedBytes && Bytes == 1) return decodeBig<1>(p);
    return decode<Bytes>(p);
  };
  uint32_t used = 0;
  for (int64_t i = 0; i < values; ++i) {
    dst[i] = one(src + i * Bytes);
    used |= static_cast<uint32_t>(dst[i]);
  }
  return used;
}

ConvertFn converterFor(const SampleLayout& layout) {
  if (layout.bigEndian) {
    switch (layout.bytesPerSample) {
      case 1: return &convert<1, false, Order::big>;
      case 2: return &convert<2, false, Order::big>;
      case 3: return &convert<3, false, Order::big>;
      default: return &convert<4, false, Order::big>;
    }
  }
  if (layout.signedBytes && layout.bytesPerSample == 1) return &convert<1, false, Order::littleSignedBytes>;
  switch (layout.bytesPerSample) {
    case 1: return &convert<1>;
    case 2: return &convert<2>;
    case 3: return &convert<3>;
    default: return layout.isFloat ? &convert<4, true> : &convert<4>;
  }
}

// All of `bytes` at `offset`, or false: a read error or an end of file
// where the length said there were bytes.
bool preadAll(int fd, uint8_t* buffer, int64_t bytes, int64_t offset) {
  while (bytes > 0) {
    const ssize_t n = pread(fd, buffer, static_cast<size_t>(bytes), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // the file ended early: the system gave no reason
    if (n <= 0) return false;
    buffer += n;
    bytes -= n;
    offset += n;
  }
  return true;
}

struct Geometry {
  int64_t offset;       // of the chunk's body in the file
  int64_t stride;       // file bytes per frame
  int64_t chunkFrames;  // play frames per buffer
  int channels;
  ConvertFn convert;
};

// Reads the frames [first, last) a buffer at a time with
// `fetch(buffer, bytes, fileOffset)` and converts them into their place in
// `values`, ORing every value into `used`.
template <typename Fetch>
bool convertFrames(const Geometry& g, int64_t first, int64_t last, uint8_t* buffer, int32_t* values, uint32_t& used,
                   Fetch&& fetch) {
  for (int64_t frame = first; frame < last;) {
    const int64_t frames = std::min(g.chunkFrames, last - frame);
    const int64_t bytes = frames * g.stride;
    if (!fetch(buffer, bytes, g.offset + frame * g.stride)) return false;
    buffer[bytes] = 0;
    used |= g.convert(buffer, values + frame * g.channels, frames * g.channels);
    frame += frames;
  }
  return true;
}

// The chunk cut into slices that the workers take in turn, so that a worker
// held up by a busy machine leaves its share to the others.
struct Slices {
  const Geometry& g;
  int32_t* values;
  int64_t frames;
  int64_t sliceFrames;
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int> systemError{0};  // the failing read's errno, from its own thread
  // The OR of every worker's values, each worker's added once when it is done.
  std::atomic<uint32_t> used{0};

  template <typename Fetch>
  void work(uint8_t* buffer, Fetch&& fetch) {
    uint32_t mine = 0;
    while (!failed.load(std::memory_order_relaxed)) {
      const int64_t first = next.fetch_add(1, std::memory_order_relaxed) * sliceFrames;
      if (first >= frames) break;
      if (!convertFrames(g, first, std::min(frames, first + sliceFrames), buffer, values, mine, fetch)) {
        systemError = errno;
        failed = true;
      }
    }
    used.fetch_or(mine, std::memory_order_relaxed);
  }
};

// Joins every thread it was given, however the scope is left.
struct Joiner {
  std::array<std::thread, kMaxWorkers>& threads;
  ~Joiner() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

}  // namespace

DataChunkReader::DataChunkReader(FILE* stream, int64_t offset, const SampleLayout& layout, int64_t playFrames)
    : stream_(stream), offset_(offset), layout_(layout), playFrames_(playFrames) {}

WavError DataChunkReader::read(SampleArray& playData, uint32_t* usedBits) const {
  const int fd = fileno(stream_);
  Geometry g{};
  g.offset = offset_;
  g.channels = layout_.channels;
  g.stride = int64_t{layout_.channels} * layout_.bytesPerSample;
  g.convert = converterFor(layout_);
  const int64_t totalBytes = playFrames_ * g.stride;

  int workers = 1;
  if (fd >= 0 && totalBytes >= kThreadedFromBytes) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<int>(std::min<int64_t>({cores, kMaxWorkers, totalBytes / kBufferBytes}));
  }
  // Whole frames per buffer, at least one however wide the frame, and never
  // more than the chunk holds (a small file gets a small buffer).
  g.chunkFrames = std::min(std::max<int64_t>(1, kBufferBytes / g.stride), playFrames_);
  const int64_t bufferBytes = g.chunkFrames * g.stride + kDecodeSlack;

  // Allocated in this order, as the whole chunk's bytes and then the values
  // used to be, so that each failure keeps its own message.
  // The buffers are small and reused: no huge pages for them.
  const std::unique_ptr<uint8_t[], FreeDeleter> buffers(
      static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferBytes) * static_cast<size_t>(workers))));
  if (!buffers) return WavError::rawAlloc;
  SampleArray values = allocateLarge<int32_t>(static_cast<uint64_t>(playFrames_ * g.channels) * sizeof(int32_t));
  if (!values) return WavError::playAlloc;

  const int64_t frameValueBytes = int64_t{g.channels} * static_cast<int64_t>(sizeof(int32_t));
  Slices slices{g, values.get(), playFrames_, std::max<int64_t>(1, kSliceValueBytes / frameValueBytes)};
  if (fd < 0) {
    // A memory stream: read in order on this thread.
    if (fseeko(stream_, static_cast<off_t>(offset_), SEEK_SET) != 0) return WavError::dataRead;
    errno = 0;
    slices.work(buffers.get(), [this](uint8_t* buffer, int64_t bytes, int64_t) {
      return std::fread(buffer, 1, static_cast<size_t>(bytes), stream_) == static_cast<size_t>(bytes);
    });
  } else {
    const auto fetch = [fd](uint8_t* buffer, int64_t bytes, int64_t at) { return preadAll(fd, buffer, bytes, at); };
    std::array<std::thread, kMaxWorkers> threads;
    const Joiner joiner{threads};
    // This thread works too; a worker that can't be made leaves its share to the others.
    for (int i = 1; i < workers; ++i) {
      try {
        threads[i] = std::thread([&slices, &fetch, buffer = buffers.get() + i * bufferBytes] {
          slices.work(buffer, fetch);
        });
      } catch (const std::exception&) {
      }
    }
    slices.work(buffers.get(), fetch);
  }  // every worker has been joined here
  if (slices.failed) {
    systemError_ = slices.systemError;
    return WavError::dataRead;
  }
  // The joins above order every worker's OR before this load.
  if (usedBits) *usedBits = slices.used.load(std::memory_order_relaxed);
  playData = std::move(values);
  return WavError::none;
}
