// SPDX-License-Identifier: MIT
#pragma once

// Builds AIFF and AIFF-C files byte by byte inside a test, so every fixture
// shows exactly the bytes it is about. Numbers are big-endian.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace aiff {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A rate as the 80-bit extended number COMM holds; `fraction` adds a tiny
// fraction of a hertz, so that the rate isn't a whole number.
inline Bytes extended(uint32_t rate, bool fraction = false) {
  Bytes b;
  if (rate == 0) return Bytes(10, 0);
  int exponent = 16383 + 63;
  uint64_t mantissa = rate;
  while (!(mantissa & (uint64_t{1} << 63))) {
    mantissa <<= 1;
    --exponent;
  }
  if (fraction) mantissa |= 1;  // far below the point for any rate of 32 bits
  put16(b, static_cast<uint16_t>(exponent));
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(mantissa >> (8 * i)));
  return b;
}

// A chunk with the pad byte AIFF requires after an odd body.
inline Bytes chunk(const char* id, const Bytes& body) {
  Bytes b;
  putId(b, id);
  put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// COMM; with `compression` (4 characters) the AIFF-C form, with its name.
inline Bytes comm(int16_t channels, uint32_t frames, int16_t bits, const Bytes& rate,
                  const char* compression = nullptr) {
  Bytes b;
  put16(b, static_cast<uint16_t>(channels));
  put32(b, frames);
  put16(b, static_cast<uint16_t>(bits));
  b.insert(b.end(), rate.begin(), rate.end());
  if (compression) {
    putId(b, compression);
    b.push_back(0);  // an empty name, padded
    b.push_back(0);
  }
  return chunk("COMM", b);
}

inline Bytes ssnd(const Bytes& samples, uint32_t offset = 0) {
  Bytes b;
  put32(b, offset);
  put32(b, 0);
  b.insert(b.end(), offset, 0xEE);  // bytes the offset skips
  b.insert(b.end(), samples.begin(), samples.end());
  return chunk("SSND", b);
}

// "FORM", the size that makes it end at the file's end (plus `sizeSkew`), the form type, the chunks.
inline Bytes file(const char* type, std::initializer_list<Bytes> chunks, int64_t sizeSkew = 0) {
  Bytes body;
  putId(body, type);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  putId(b, "FORM");
  put32(b, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + sizeSkew));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace aiff
