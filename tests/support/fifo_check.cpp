// SPDX-License-Identifier: MIT
// Compares what reached a sound server's sink (the bytes of a pipe sink's
// FIFO, in the sink's own format) with the stereo values the player sent,
// frame by frame.
//
//   fifo_check CAPTURE FORMAT REFERENCE [--sixteen]
//
// FORMAT is the sink's: s16le, s32le or float32le. REFERENCE holds the
// file's stereo values as int32 (sox -t raw -e signed -b 32); --sixteen
// truncates each to its top 16 bits first, as the player's switch does.
//
// A loaded machine makes the server miss a cycle now and then: it writes
// silence there and may drop a stretch of ours, so where the sound doesn't go
// on as before, the comparison may pick it up again up to kMaxLoss frames
// further on, once kConfirm frames agree. Prints
//
//   class=exact|24-bit|16-bit|altered frames=N matched=N skipped=N gaps=N silent=N differing=N sound=N
//
// class: the closest match over the whole sound: every value equal; equal but
// below the top 24 bits; within one 16-bit step (rounded or cut to 16
// bits); or none of these (resampled, scaled, mixed). matched: frames
// compared, skipped: frames of the sound lost (gaps: where), silent: silent
// frames inside the sound, differing: values of matched frames not equal,
// sound: the capture's frames that aren't silent.
// Exit status 0, or 2 for bad use.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A frame with both values scaled to int32's range, as doubles.
struct Frame {
  double l, r;
};

bool readAll(const char* path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The sound server's names and ALSA's alike.
enum class Format { s16, s24packed, s32, float32, none };

Format formatOf(const std::string& name) {
  if (name == "s16le" || name == "S16_LE") return Format::s16;
  if (name == "S24_3LE") return Format::s24packed;
  if (name == "s32le" || name == "S32_LE") return Format::s32;
  if (name == "float32le" || name == "FLOAT_LE") return Format::float32;
  return Format::none;
}

bool decode(const std::vector<unsigned char>& bytes, const std::string& name, std::vector<Frame>& out) {
  const Format format = formatOf(name);
  auto value = [&](size_t i) -> double {
    switch (format) {
      case Format::s16: {
        int16_t v;
        std::memcpy(&v, &bytes[i * 2], 2);
        return static_cast<double>(v) * 65536.0;
      }
      case Format::s24packed: {
        const uint32_t u = uint32_t{bytes[i * 3]} << 8 | uint32_t{bytes[i * 3 + 1]} << 16 | uint32_t{bytes[i * 3 + 2]} << 24;
        return static_cast<int32_t>(u);
      }
      case Format::s32: {
        int32_t v;
        std::memcpy(&v, &bytes[i * 4], 4);
        return v;
      }
      default: {
        float v;
        std::memcpy(&v, &bytes[i * 4], 4);
        return static_cast<double>(v) * 2147483648.0;
      }
    }
  };
  if (format == Format::none) return false;
  const size_t width = format == Format::s16 ? 2 : format == Format::s24packed ? 3 : 4;
  const size_t frames = bytes.size() / (2 * width);
  out.reserve(frames);
  for (size_t i = 0; i < frames; ++i) out.push_back({value(2 * i), value(2 * i + 1)});
  return true;
}

bool silent(const Frame& f) { return f.l == 0.0 && f.r == 0.0; }

// The largest difference a level allows, in int32 units.
constexpr double kExact = 0.0;
constexpr double kBelow24 = 255.0;
constexpr double kOneStep16 = 65536.0;
constexpr size_t kConfirm = 16;  // frames that must agree to (re)start a match
constexpr size_t kMaxLoss = 16384;  // frames one dropout may lose

bool near(const Frame& a, const Frame& b, double tolerance) {
  return std::fabs(a.l - b.l) <= tolerance && std::fabs(a.r - b.r) <= tolerance;
}

struct Result {
  bool ok = false;
  size_t matched = 0, skipped = 0, gaps = 0, silentFrames = 0, differing = 0;
  // Values of matched frames on the level's grid: cut down to it, or rounded to it.
  size_t truncated = 0, rounded = 0;
};

// How a value reached a coarser grid of `step` int32 units.
bool isTruncated(double got, double sent, double step) { return got == std::floor(sent / step) * step; }
// Rounding saturates at full scale: the top step can't round up.
bool isRounded(double got, double sent, double step) {
  const double top = 2147483648.0 - step;
  return std::fmod(got, step) == 0.0 && (std::fabs(got - sent) <= step / 2 || (got == top && sent > top));
}

// Where `capture` from `at` continues `reference`, searching from `from`.
size_t findIn(const std::vector<Frame>& capture, size_t at, const std::vector<Frame>& reference, size_t from,
              double tolerance, size_t within = SIZE_MAX) {
  for (size_t i = from; i + kConfirm <= reference.size() && i - from <= within; ++i) {
    bool all = true;
    for (size_t k = 0; k < kConfirm && all; ++k) {
      all = at + k < capture.size() && near(capture[at + k], reference[i + k], tolerance);
    }
    if (all) return i;
  }
  return reference.size();
}

// `step`: the level's grid, 2^8 for 24 bits and 2^16 for 16 bits.
Result match(const std::vector<Frame>& capture, const std::vector<Frame>& reference, double tolerance, double step) {
  Result r;
  size_t j = 0;
  while (j < capture.size() && silent(capture[j])) ++j;
  if (j == capture.size()) return r;
  size_t i = findIn(capture, j, reference, 0, tolerance);
  if (i == reference.size()) return r;
  r.skipped = i;
  bool afterSilence = false;
  size_t silentRun = 0;
  while (j < capture.size() && i < reference.size()) {
    if (silent(capture[j])) {
      afterSilence = true;
      ++silentRun;
      ++j;
      continue;
    }
    if (!near(capture[j], reference[i], tolerance)) {
      // Not where it left off: lost in a dropout, which may or may not have
      // left silence in its place.
      const size_t again = findIn(capture, j, reference, i, tolerance, kMaxLoss);
      if (again == reference.size()) return r;
      r.skipped += again - i;
      ++r.gaps;
      i = again;
    }
    if (afterSilence) r.silentFrames += silentRun;
    afterSilence = false;
    silentRun = 0;
    r.differing += (capture[j].l != reference[i].l) + (capture[j].r != reference[i].r);
    r.truncated += isTruncated(capture[j].l, reference[i].l, step) + isTruncated(capture[j].r, reference[i].r, step);
    r.rounded += isRounded(capture[j].l, reference[i].l, step) + isRounded(capture[j].r, reference[i].r, step);
    ++r.matched;
    ++i;
    ++j;
  }
  r.skipped += reference.size() - i;
  // After the sound, silence only.
  for (; j < capture.size(); ++j) {
    if (!silent(capture[j])) return r;
  }
  // Dropouts lose a little; a match that lost most of the sound is none.
  r.ok = r.matched >= reference.size() * 3 / 4;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sixteen = argc == 5 && std::strcmp(argv[4], "--sixteen") == 0;
  if (argc != 4 && !sixteen) {
    std::fprintf(stderr, "usage: %s CAPTURE s16le|s32le|float32le|S16_LE|S24_3LE|S32_LE REFERENCE [--sixteen]\n", argv[0]);
    return 2;
  }
  std::vector<unsigned char> captureBytes, referenceBytes;
  std::vector<Frame> capture, reference;
  if (!readAll(argv[1], captureBytes) || !readAll(argv[3], referenceBytes) ||
      !decode(captureBytes, argv[2], capture)) {
    std::fputs("fifo_check: unreadable file or unknown format\n", stderr);
    return 2;
  }
  for (size_t i = 0; i + 8 <= referenceBytes.size(); i += 8) {
    int32_t v[2];
    std::memcpy(v, &referenceBytes[i], 8);
    if (sixteen) {
      for (int32_t& x : v) x = static_cast<int32_t>(static_cast<uint32_t>(x) & 0xFFFF0000u);
    }
    reference.push_back({static_cast<double>(v[0]), static_cast<double>(v[1])});
  }
  const struct {
    const char* name;
    double tolerance, step;
  } levels[] = {{"exact", kExact, 1.0}, {"24-bit", kBelow24, 256.0}, {"16-bit", kOneStep16, 65536.0}};
  Result r;
  const char* found = "altered";
  for (const auto& level : levels) {
    r = match(capture, reference, level.tolerance, level.step);
    if (r.ok) {
      found = level.name;
      break;
    }
  }
  size_t sound = 0;
  for (const Frame& f : capture) sound += !silent(f);
  if (!r.ok) r = Result{};
  // For the coarser levels: whether every value was cut down (the low bits
  // lost, the rest exact) or rounded to the nearest step.
  const char* cut = "-";
  if (r.ok && r.differing > 0) {
    const size_t values = 2 * r.matched;
    cut = r.truncated == values ? "truncated" : r.rounded == values ? "rounded" : "mixed";
  }
  std::printf("class=%s frames=%zu matched=%zu skipped=%zu gaps=%zu silent=%zu differing=%zu sound=%zu cut=%s\n", found,
              reference.size(), r.matched, r.skipped, r.gaps, r.silentFrames, r.differing, sound, cut);
  return 0;
}
