// SPDX-License-Identifier: MIT
#include "TestSignal.h"

#include "wav.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// SplitMix64: every output a fresh 64-bit value, so neighbouring frames share nothing.
uint64_t next(uint64_t& state) {
  // The caller's state moves on by one fixed amount a call and wraps as unsigned arithmetic does,
  // so a given start always yields the same sequence.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Least significant byte first, as RIFF wants its numbers: 44100 (0xAC44) in 4 bytes goes out as
// 44 AC 00 00.
void putLittle(std::vector<unsigned char>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

constexpr int kFrameMatch = 8;  // frames that must agree to line a capture up

}  // namespace

std::vector<int32_t> TestSignal::values() const {
  std::vector<int32_t> v;
  // Widened before multiplying, so that a long signal can't overflow int. The defaults give 441000
  // frames, so 882000 values.
  const int64_t frames = int64_t{rate} * seconds;
  // The bounds keep every shift by 32 - bits below between 0 and 24; outside them the result is
  // empty.
  if (frames <= 0 || bits < 8 || bits > 32) return v;
  v.reserve(static_cast<size_t>(frames) * 2);
  uint64_t state = key;
  // Keeps the top `bits` bits: for 24, 1 << 8 less 1 is 0xFF, and its complement 0xFFFFFF00.
  const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~((uint32_t{1} << (32 - bits)) - 1);
  for (int64_t i = 0; i < 2 * frames; ++i) {
    uint32_t x = static_cast<uint32_t>(next(state) >> 32) & mask;
    // Never a silent frame: a capture's silence can't be taken for the signal.
    if (x == 0) x = uint32_t{1} << (32 - bits);
    v.push_back(static_cast<int32_t>(x));
  }
  return v;
}

// The whole file is built in memory, a 44-byte header and then the samples, before the path is
// opened, so a refused width leaves an existing file untouched.
bool TestSignal::write(const std::string& path, std::string& error) const {
  if (bits != 16 && bits != 24 && bits != 32) {
    error = "a test signal has 16, 24 or 32 bits";
    return false;
  }
  const std::vector<int32_t> v = values();
  const int bytes = bits / 8;
  const uint64_t dataSize = uint64_t{v.size()} * static_cast<uint64_t>(bytes);
  std::vector<unsigned char> out;
  out.reserve(static_cast<size_t>(dataSize) + 44);
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  // The RIFF size counts what follows it: the 44 header bytes less the first 8, plus the samples.
  putLittle(out, 36 + dataSize, 4);
  tag("WAVE");
  tag("fmt ");
  putLittle(out, 16, 4);
  putLittle(out, 1, 2);  // integer PCM
  putLittle(out, 2, 2);
  putLittle(out, static_cast<uint64_t>(rate), 4);
  // Bytes a second: 44100 frames of 2 channels at 3 bytes make 264600. The field after it is the
  // size of one frame, here 6.
  putLittle(out, static_cast<uint64_t>(rate) * 2 * static_cast<uint64_t>(bytes), 4);
  putLittle(out, 2 * static_cast<uint64_t>(bytes), 2);
  putLittle(out, static_cast<uint64_t>(bits), 2);
  tag("data");
  putLittle(out, dataSize, 4);
  // Shifted as unsigned, so the left-justified value drops its empty low bits: at 24 bits
  // 0x12345600 becomes 0x123456 and is stored as 56 34 12.
  for (int32_t x : v) putLittle(out, static_cast<uint32_t>(x) >> (32 - bits), bytes);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  // Flushed here because the deleter discards what fclose returns: a full disk that only shows
  // when the buffer is written out must still be reported.
  if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size() || std::fflush(f.get()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// Tries the strictest precision over the whole capture before a looser one, and judges the signal
// at the first place where its opening frames fit. The finding then depends on how many of all its
// frames hold there.
CaptureComparison compareCapture(const std::vector<int32_t>& signal, const std::vector<int32_t>& capture) {
  CaptureComparison c;
  const size_t frames = signal.size() / 2, captured = capture.size() / 2;
  // A signal too short to line up stays notFound, with every count at 0.
  if (frames < kFrameMatch) return c;
  // Where the first frames are, at each precision from exact down to 16 bits.
  for (int bits : {32, 24, 16}) {
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~((uint32_t{1} << (32 - bits)) - 1);
    auto same = [&](size_t s, size_t k) {
      const uint32_t a = static_cast<uint32_t>(signal[s]), b = static_cast<uint32_t>(capture[k]);
      // Cut or rounded to `bits`: within one step of the kept bits.
      const int64_t step = int64_t{1} << (32 - bits);
      // Only the signal is masked, and a step either way is allowed, so both cutting and rounding
      // pass: at 16 bits 0x1234C000 is cut to 0x12340000, and a capture of 0x12350000 is just one
      // step off. 64 bits hold the difference of any two samples.
      const int64_t d = int64_t{static_cast<int32_t>(b)} - int64_t{static_cast<int32_t>(a & mask)};
      return bits == 32 ? a == b : (d >= -step && d <= step);
    };
    // Written as a sum because the sizes are unsigned: captured - kFrameMatch would wrap for a
    // capture shorter than that.
    for (size_t at = 0; at + kFrameMatch <= captured; ++at) {
      bool all = true;
      for (size_t i = 0; i < 2 * kFrameMatch && all; ++i) all = same(i, 2 * at + i);
      if (!all) continue;
      c.offset = static_cast<int64_t>(at);
      // A capture that ends early leaves fewer frames to compare than the signal has.
      c.compared = static_cast<int64_t>(std::min(frames, captured - at));
      int64_t within = 0;
      for (int64_t f = 0; f < c.compared; ++f) {
        const size_t s = static_cast<size_t>(2 * f), k = 2 * (at + static_cast<size_t>(f));
        c.exact += signal[s] == capture[k] && signal[s + 1] == capture[k + 1];
        within += same(s, k) && same(s + 1, k + 1);
      }
      // Measured against the signal's full length, not against `compared`: a capture that stops
      // 1000 frames early is altered even if all it holds is equal.
      if (c.exact == static_cast<int64_t>(frames)) {
        c.finding = CaptureComparison::Finding::bitExact;
      } else if (within == static_cast<int64_t>(frames)) {
        c.finding = bits == 16 ? CaptureComparison::Finding::sixteenBits : CaptureComparison::Finding::lowBitsLost;
        c.keptBits = bits;
      } else {
        c.finding = CaptureComparison::Finding::altered;
      }
      // The first fit decides; later positions and looser precisions are not tried.
      return c;
    }
  }
  return c;
}

std::string CaptureComparison::text() const {
  const std::string of = std::to_string(exact) + " of " + std::to_string(compared) + " frames exact";
  switch (finding) {
    case Finding::bitExact:
      return "bit-exact: " + std::to_string(exact) + " of " + std::to_string(compared) + " frames";
    case Finding::lowBitsLost:
      return "the low bits are lost, the top " + std::to_string(keptBits) + " bits of every frame exact (" + of + ")";
    case Finding::sixteenBits:
      return "cut to 16 bits: every frame within one 16-bit step (" + of + ")";
    case Finding::altered:
      return "altered: the capture starts as the signal but leaves it (" + of +
             "): resampled, scaled, or frames lost or added";
    case Finding::notFound:
      break;
  }
  return "the signal is not in the capture: resampled, scaled, mixed, or not captured at all";
}

namespace {
// A file's stereo values, or why there are none.
bool stereoValues(const char* path, std::vector<int32_t>& out, std::string& why) {
  WavProblem problem;
  const std::unique_ptr<wav> w = wav::tryLoad(path, problem);
  if (!w) {
    why = std::string(path) + ": " + wavConsoleText(problem);
    return false;
  }
  if (w->channels != 2) {
    why = std::string(path) + ": not stereo";
    return false;
  }
  // Copied out, because the loaded file is freed on return.
  out.assign(w->playData.get(), w->playData.get() + static_cast<size_t>(w->playFrames) * 2);
  return true;
}
}  // namespace

int compareCaptureFiles(const char* signal, const char* capture, std::string& report) {
  std::vector<int32_t> sent, got;
  // The first file that can't be used ends the run, and its reason is already in `report`.
  if (!stereoValues(signal, sent, report) || !stereoValues(capture, got, report)) return 1;
  const CaptureComparison c = compareCapture(sent, got);
  report = c.text();
  return c.finding == CaptureComparison::Finding::bitExact ? 0 : 1;
}
