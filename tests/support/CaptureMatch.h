// SPDX-License-Identifier: MIT
#pragma once

// Checks a recording of the player's output (interleaved stereo int32, as SDL's
// disk driver or a sound server's monitor gives it) against the frames a sound
// should produce. The sound may be preceded by any amount of silence, must
// then appear whole and in order, and must be followed by silence only.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace capture {

// Interleaved left/right values.
using Frames = std::vector<int32_t>;

inline size_t frameCount(const Frames& f) { return f.size() / 2; }
inline bool silentAt(const Frames& f, size_t i) { return f[2 * i] == 0 && f[2 * i + 1] == 0; }
inline bool sameAt(const Frames& a, size_t i, const Frames& b, size_t j) {
  return a[2 * i] == b[2 * j] && a[2 * i + 1] == b[2 * j + 1];
}

// A raw file of native-endian int32 values (a trailing partial value is dropped).
inline bool readInt32File(const std::string& path, std::vector<int32_t>& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int32_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, sizeof(int32_t), 4096, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The stereo frames the player sends for a sound whose values (interleaved,
// `channels` per frame, left-justified) are `values`: mono goes to both sides,
// more channels give their first two, and every `step`-th frame is kept.
inline Frames stereoFrom(const std::vector<int32_t>& values, int channels, int step = 1) {
  Frames out;
  const size_t frames = values.size() / static_cast<size_t>(channels);
  for (size_t i = 0; i < frames; i += static_cast<size_t>(step)) {
    const int32_t* v = &values[i * static_cast<size_t>(channels)];
    out.push_back(v[0]);
    out.push_back(channels == 1 ? v[0] : v[1]);
  }
  return out;
}

// Every value truncated to its top 16 bits.
inline Frames masked(Frames f) {
  for (int32_t& v : f) v = static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFF0000u);
  return f;
}

struct Match {
  bool ok = false;
  std::string why;
  size_t lead = 0;      // capture frames before the sound's first frame
  size_t boundary = 0;  // sound frames that matched `before`; the rest matched `after`
  // Between the sound's first and last non-silent capture frames.
  size_t silentFrames = 0;
  size_t silentRuns = 0;
};

namespace detail {
inline size_t firstSound(const Frames& f) {
  size_t i = 0;
  while (i < frameCount(f) && silentAt(f, i)) ++i;
  return i;
}

inline void countSilence(const Frames& captured, size_t from, Match& m) {
  size_t last = frameCount(captured);
  while (last > from && silentAt(captured, last - 1)) --last;
  bool inRun = false;
  for (size_t i = from; i < last; ++i) {
    const bool silent = silentAt(captured, i);
    if (silent) ++m.silentFrames;
    if (silent && !inRun) ++m.silentRuns;
    inRun = silent;
  }
}

inline std::string frameText(const Frames& f, size_t i) {
  char text[64];
  std::snprintf(text, sizeof text, "(%08X %08X)", static_cast<unsigned>(f[2 * i]), static_cast<unsigned>(f[2 * i + 1]));
  return text;
}
}  // namespace detail

// The sound is `before` up to some frame and `after` from there on (pass the
// same frames twice for a sound without a switch). Alignment is by the first
// non-silent frame of `before`, so the switch must not flip before it.
inline Match matchSplit(const Frames& captured, const Frames& before, const Frames& after) {
  Match m;
  const size_t frames = frameCount(before);
  if (frameCount(after) != frames) {
    m.why = "the two expected streams differ in length";
    return m;
  }
  const size_t soundStart = detail::firstSound(before);
  const size_t captureStart = detail::firstSound(captured);
  if (soundStart == frames) {
    m.why = "the expected sound is all silence";
    return m;
  }
  if (captureStart == frameCount(captured)) {
    m.why = "the capture is all silence";
    return m;
  }
  if (captureStart < soundStart) {
    m.why = "the capture has sound earlier than the sound itself";
    return m;
  }
  m.lead = captureStart - soundStart;
  detail::countSilence(captured, captureStart, m);
  if (frameCount(captured) - m.lead < frames) {
    m.why = "the capture ends " + std::to_string(frames - (frameCount(captured) - m.lead)) +
            " frames before the sound does";
    return m;
  }
  size_t i = 0;
  while (i < frames && sameAt(captured, m.lead + i, before, i)) ++i;
  m.boundary = i;
  for (; i < frames; ++i) {
    if (!sameAt(captured, m.lead + i, after, i)) {
      m.why = "sound frame " + std::to_string(i) + " is " + detail::frameText(captured, m.lead + i) +
              ", expected " + detail::frameText(after, i);
      if (m.boundary < i) m.why += " (frames " + std::to_string(m.boundary) + " to " + std::to_string(i - 1) + " matched the second stream)";
      m.why += "; " + std::to_string(m.silentFrames) + " silent frames in " + std::to_string(m.silentRuns) + " runs inside the sound";
      return m;
    }
  }
  for (size_t j = m.lead + frames; j < frameCount(captured); ++j) {
    if (!silentAt(captured, j)) {
      m.why = "capture frame " + std::to_string(j) + ", " + std::to_string(j - m.lead - frames) +
              " after the sound's end, is not silent: " + detail::frameText(captured, j);
      return m;
    }
  }
  m.ok = true;
  return m;
}

inline Match matchWhole(const Frames& captured, const Frames& expected) {
  return matchSplit(captured, expected, expected);
}

// A loop: after any silence, `range` again and again to the capture's end,
// at least `passes` times whole, every wrap from its last frame straight to
// its first. `boundary` gives the whole passes.
inline Match matchRepeated(const Frames& captured, const Frames& range, size_t passes) {
  Match m;
  const size_t length = frameCount(range);
  if (length == 0 || silentAt(range, 0)) {
    m.why = "the range is empty or starts with silence";
    return m;
  }
  m.lead = detail::firstSound(captured);
  const size_t played = frameCount(captured) - m.lead;
  for (size_t i = 0; i < played; ++i) {
    if (!sameAt(captured, m.lead + i, range, i % length)) {
      m.why = "pass " + std::to_string(i / length) + ", range frame " + std::to_string(i % length) + " is " +
              detail::frameText(captured, m.lead + i) + ", expected " + detail::frameText(range, i % length);
      return m;
    }
  }
  m.boundary = played / length;
  if (m.boundary < passes) {
    m.why = "only " + std::to_string(m.boundary) + " whole passes of the range, expected " + std::to_string(passes);
    return m;
  }
  m.ok = true;
  return m;
}

}  // namespace capture
