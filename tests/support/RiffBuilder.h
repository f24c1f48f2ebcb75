// SPDX-License-Identifier: MIT
#pragma once

// Builds WAV files byte by byte inside a test, so every fixture shows exactly
// the bytes it is about.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace riff {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put24(Bytes& b, int32_t v) {
  for (int i = 0; i < 3; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk: identifier, the body's size (or `claimedSize` when given), the body,
// and a zero pad byte after an odd body when `pad` is set.
inline Bytes chunk(const char* id, const Bytes& body, bool pad = false, int64_t claimedSize = -1) {
  Bytes b;
  putId(b, id);
  put32(b, static_cast<uint32_t>(claimedSize >= 0 ? claimedSize : static_cast<int64_t>(body.size())));
  append(b, body);
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

// The 16 bytes every fmt body starts with; blockAlign 0 means channels * bits / 8.
inline Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0) {
  if (blockAlign == 0) blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  Bytes b;
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * blockAlign);
  put16(b, blockAlign);
  put16(b, bits);
  return b;
}

// WAVE_FORMAT_EXTENSIBLE: 40-byte body whose sub-format GUID starts with `subTag`.
inline Bytes extensibleBody(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes b = fmtBody(0xFFFE, channels, rate, bits);
  put16(b, 22);    // extension size
  put16(b, bits);  // valid bits
  put32(b, channels == 1 ? 0x4 : 0x3);
  put16(b, subTag);
  const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), guidTail, guidTail + 14);
  return b;
}

inline Bytes fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0) {
  return chunk("fmt ", fmtBody(tag, channels, rate, bits, blockAlign));
}

// "RIFF", the size that makes the declared end equal the file's length
// (plus `sizeSkew`), "WAVE", then the chunks.
inline Bytes file(std::initializer_list<Bytes> chunks, int64_t sizeSkew = 0) {
  Bytes body;
  for (const Bytes& c : chunks) append(body, c);
  Bytes b;
  putId(b, "RIFF");
  put32(b, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + 4 + sizeSkew));
  putId(b, "WAVE");
  append(b, body);
  return b;
}

inline Bytes samples8(std::initializer_list<uint8_t> values) { return Bytes(values); }
inline Bytes samplesFloat(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(b, bits);
  }
  return b;
}
inline Bytes samples16(std::initializer_list<int16_t> values) {
  Bytes b;
  for (int16_t v : values) put16(b, static_cast<uint16_t>(v));
  return b;
}
inline Bytes samples24(std::initializer_list<int32_t> values) {
  Bytes b;
  for (int32_t v : values) put24(b, v);
  return b;
}
inline Bytes samples32(std::initializer_list<int32_t> values) {
  Bytes b;
  for (int32_t v : values) put32(b, static_cast<uint32_t>(v));
  return b;
}

// A read-only stream over the bytes; the bytes must outlive it.
inline FILE* memoryStream(const Bytes& bytes) {
  static uint8_t none = 0;
  return fmemopen(bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
}

// Writes the bytes to `path`; false if that failed.
inline bool writeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector's data() may be null, which fwrite must not get.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace riff
