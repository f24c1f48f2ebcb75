// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

// What the switch plays instead of full resolution: the sound at `bits` bits,
// either truncated (the top bits kept) or rounded with TPDF dither, as a
// 16-bit master is made with care.
struct ReducedVersion {
  enum class Method : uint8_t { truncate = 0, tpdf = 1 };

  static constexpr int kMinBits = 6;
  static constexpr int kMaxBits = 23;
  static constexpr int kDefaultBits = 16;

  int bits = kDefaultBits;
  Method method = Method::truncate;

  // "16 bits, truncated" or "16 bits, TPDF dither".
  QString text() const;
  // As settings keep it: "16/truncate", "20/tpdf".
  QString key() const;
  // None for a text that isn't a key of a valid version.
  static std::optional<ReducedVersion> fromKey(const QString& key);

  // The word the renderer reads in one load: the bits in the low byte, the
  // method in the next. Only valid versions are ever packed.
  uint32_t word() const { return static_cast<uint32_t>(bits) | static_cast<uint32_t>(method) << 8; }
  static ReducedVersion fromWord(uint32_t word);
  static int bitsOf(uint32_t word) { return static_cast<int>(word & 0xFFu); }
  static bool dithers(uint32_t word) { return (word >> 8 & 0xFFu) == static_cast<uint32_t>(Method::tpdf); }

  static bool validBits(int n) { return n >= kMinBits && n <= kMaxBits; }
  // A sound whose values use no bit below `bits` has nothing to reduce: the
  // switch then leaves it unchanged. `bitsInUse` as wav::bitsInUse() gives it.
  bool reduces(int bitsInUse) const { return bitsInUse > bits; }

  bool operator==(const ReducedVersion& o) const { return bits == o.bits && method == o.method; }
  bool operator!=(const ReducedVersion& o) const { return !(*this == o); }
};

// The version the render callback reduces to while the switch is on; the
// switch itself is sixteenBitPlay (SwitchModel.h). Both are read once per frame.
extern std::atomic<uint32_t> reducedVersionWord;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the renderer shares only lock-free atomics");

// "16 in use: the low 8 bits are always 0", or "all in use".
QString bitsInUseText(int bitsInUse, int bitsPerSample);

// xoshiro128+: a small, fast generator for the dither, owned by the audio
// thread. Its upper bits, the only ones the dither takes, are of good quality.
class NoiseGenerator {
 public:
  explicit NoiseGenerator(uint64_t key = 0) { reset(key); }

  // The state made from a 64-bit key by splitmix64, so that nearby keys give
  // unrelated streams and the state is never all zero.
  void reset(uint64_t key) {
    for (int i = 0; i < 4; i += 2) {
      key += 0x9E3779B97F4A7C15ull;
      uint64_t z = key;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      s_[i] = static_cast<uint32_t>(z);
      s_[i + 1] = static_cast<uint32_t>(z >> 32);
    }
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
  }

  uint32_t next() {
    const uint32_t result = s_[0] + s_[3];
    const uint32_t t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = (s_[3] << 11) | (s_[3] >> 21);
    return result;
  }

 private:
  uint32_t s_[4];
};

// One left-justified value at the depth and by the method of `word`.
// Truncation keeps the top bits. Dither adds the sum of two uniform draws of
// one LSB each (a triangle over ±1 LSB, zero mean), then rounds to the
// nearest value of the grid, saturating at its ends instead of wrapping.
inline int32_t reduceValue(int32_t v, uint32_t word, NoiseGenerator& noise) {
  const int bits = ReducedVersion::bitsOf(word);
  const int shift = 32 - bits;
  if (!ReducedVersion::dithers(word)) return static_cast<int32_t>(static_cast<uint32_t>(v) & (~0u << shift));
  const int64_t lsb = int64_t{1} << shift;
  // The top `shift` bits of each draw: uniform over 0 .. lsb - 1.
  const int64_t a = noise.next() >> bits;
  const int64_t b = noise.next() >> bits;
  const int64_t x = int64_t{v} + a + b - (lsb - 1) + lsb / 2;
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  const int64_t q = std::clamp<int64_t>(x >> shift, -top - 1, top);
  return static_cast<int32_t>(static_cast<uint32_t>(q) << shift);
}
