// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

// What the switch plays instead of full resolution: the sound at `bits` bits,
// either truncated (the top bits kept) or rounded with TPDF dither, as a
// 16-bit master is made with care. With a `rate`, the sound as a recording
// at that rate would hold it ("as a CD": 16 bits at 44.1 kHz): resampled
// down, reduced there, and resampled back up to the play rate.
struct ReducedVersion {
  enum class Method : uint8_t { truncate = 0, tpdf = 1 };

  static constexpr int kMinBits = 6;
  static constexpr int kMaxBits = 23;
  static constexpr int kDefaultBits = 16;
  // With a rate: every bit kept, so that only the rate changes.
  static constexpr int kFullDepth = 0;
  // The file's own rate: the depth alone changes.
  static constexpr int32_t kFileRate = 0;
  static constexpr int32_t kCdRate = 44100;
  static constexpr int32_t kDatRate = 48000;

  int bits = kDefaultBits;
  Method method = Method::truncate;
  int32_t rate = kFileRate;

  // "16 bits, truncated", "16 bits, TPDF dither"; with a rate "as a CD, 16
  // bits at 44.1 kHz, TPDF dither", "20 bits at 48 kHz, truncated", or for
  // the full depth "24 bits at 44.1 kHz", with the file's `fileBits`.
  QString text(int fileBits = 24) const;
  // "as a CD", "as a DAT", or empty.
  QString medium() const;
  // As settings keep it: "16/truncate", "20/tpdf", "16/tpdf/44100", "full/48000".
  QString key() const;
  // None for a text that isn't a key of a valid version.
  static std::optional<ReducedVersion> fromKey(const QString& key);
  static bool validRate(int32_t r) { return r == kFileRate || r == kCdRate || r == kDatRate; }
  bool valid() const { return validRate(rate) && (validBits(bits) || (bits == kFullDepth && rate != kFileRate)); }

  // Whether playing at `playRate` the rate step changes anything: a file at
  // or below the version's rate has nothing above it to lose.
  bool changesRate(int32_t playRate) const { return rate != kFileRate && rate < playRate; }
  // What is left of the version for such a file: the depth alone, or nothing.
  ReducedVersion atRate(int32_t playRate) const {
    return changesRate(playRate) ? *this : ReducedVersion{bits, method, kFileRate};
  }
  bool changesDepth() const { return bits != kFullDepth; }
  // Where the settings keep the version chosen last (as its key()).
  static QString settingsKey() { return QStringLiteral("playback/reducedVersion"); }
  // The version chosen last, as the settings keep it; the default without one.
  static ReducedVersion stored();

  // The word the renderer reads in one load: the bits in the low byte, the
  // method in the next, and for a version with a rate its rate in kHz tenths
  // above them: B is then made ahead and read, not reduced in the renderer.
  // Only valid versions are ever packed.
  uint32_t word() const {
    // The full depth reduces to nothing: 32 bits, which no sound exceeds.
    return static_cast<uint32_t>(bits == kFullDepth ? kWordBits : bits) | static_cast<uint32_t>(method) << 8 |
           static_cast<uint32_t>(rate / 100) << kRateShift;
  }
  // The depth's part alone: what reduceValue() takes.
  uint32_t depthWord() const { return ReducedVersion{bits, method, kFileRate}.word(); }
  static ReducedVersion fromWord(uint32_t word);
  static int bitsOf(uint32_t word) { return static_cast<int>(word & 0xFFu); }
  static bool dithers(uint32_t word) { return (word >> 8 & 0xFFu) == static_cast<uint32_t>(Method::tpdf); }
  static bool madeAhead(uint32_t word) { return (word >> kRateShift) != 0; }
  static constexpr int kRateShift = 16;
  static constexpr int kWordBits = 32;

  static bool validBits(int n) { return n >= kMinBits && n <= kMaxBits; }
  // A sound whose values use no bit below `bits` has nothing to reduce: the
  // switch then leaves it unchanged. `bitsInUse` as wav::bitsInUse() gives it.
  bool reduces(int bitsInUse) const { return changesDepth() && bitsInUse > bits; }

  bool operator==(const ReducedVersion& o) const { return bits == o.bits && method == o.method && rate == o.rate; }
  bool operator!=(const ReducedVersion& o) const { return !(*this == o); }
};

// The version the render callback reduces to while the switch is on; the
// switch itself is sixteenBitPlay (SwitchModel.h). Both are read once per frame.
extern std::atomic<uint32_t> reducedVersionWord;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the renderer shares only lock-free atomics");

// "16 in use: the low 8 bits are always 0", or "all in use".
QString bitsInUseText(int bitsInUse, int bitsPerSample);

// PCG32: a small, fast generator for the dither, owned by the audio thread.
// Every bit of its output is of good quality, so one draw gives both uniform
// values of a triangle where they need 16 bits or fewer. `Stream` selects one
// of its independent sequences, one per channel; as a constant it costs the
// renderer no register.
template <uint64_t Stream>
class NoiseGenerator {
 public:
  explicit NoiseGenerator(uint64_t key = 0) { reset(key); }

  void reset(uint64_t key) {
    state_ = 0;
    next();
    state_ += key;
    next();
  }

  uint32_t next() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ull + kIncrement;
    const uint32_t mixed = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const uint32_t turn = static_cast<uint32_t>(old >> 59);
    return (mixed >> turn) | (mixed << ((32 - turn) & 31));
  }

 private:
  static constexpr uint64_t kIncrement = Stream << 1 | 1u;
  uint64_t state_ = 0;
};

// The dither's noise for the two output channels: each its own stream, so
// that their draws are independent and their chains of state run side by side.
struct StereoNoise {
  NoiseGenerator<0> left;
  NoiseGenerator<1> right;
  void reset(uint64_t key) {
    left.reset(key);
    right.reset(key);
  }
};

// One left-justified value at the depth and by the method of `word`.
// Truncation keeps the top bits. Dither adds the sum of two uniform draws of
// one LSB each (a triangle over ±1 LSB, zero mean) and half an LSB, and keeps
// the top bits of that: rounding to the nearest value of the grid. The sum
// saturates at full scale, whose top bits are the grid's ends, so nothing wraps.
template <typename Noise>
inline int32_t reduceValue(int32_t v, uint32_t word, Noise& noise) {
  const int bits = ReducedVersion::bitsOf(word);
  const int shift = 32 - bits;
  const uint32_t mask = ~0u << shift;
  if (!ReducedVersion::dithers(word)) return static_cast<int32_t>(static_cast<uint32_t>(v) & mask);
  // Two independent uniform values over 0 .. LSB - 1: the two halves of one
  // draw while a half holds `shift` bits (16 bits or more), else two draws.
  int32_t a = 0;
  int32_t b = 0;
  if (shift <= 16) {
    const uint32_t d = noise.next();
    a = static_cast<int32_t>(d >> (32 - shift));
    b = static_cast<int32_t>((d & 0xFFFFu) >> (16 - shift));
  } else {
    a = static_cast<int32_t>(noise.next() >> bits);
    b = static_cast<int32_t>(noise.next() >> bits);
  }
  // a + b - (LSB - 1) is the zero-mean triangle; + LSB / 2 rounds. At most
  // 1.5 LSB either way, which 32 bits hold at every depth.
  const int32_t lsb = int32_t{1} << shift;
  const int32_t n = a + b + 1 - lsb / 2;
  int32_t sum = 0;
  if (__builtin_add_overflow(v, n, &sum)) sum = n > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(static_cast<uint32_t>(sum) & mask);
}
