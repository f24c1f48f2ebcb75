// SPDX-License-Identifier: MIT
// Checks what SDL's disk driver captured while a user played a stereo file in
// the window, against the file's values (sox -t raw -e signed -b 32).
//
//   user_capture_check --switch CAPTURE REFERENCE
//     the whole sound once, in order, at full resolution up to one frame and
//     with only its top 16 bits from there on (the switch was turned on
//     while it played), and silence around it;
//   user_capture_check --whole CAPTURE REFERENCE
//     the whole sound once, in order, at full resolution, and silence around it;
//   user_capture_check --cut CAPTURE REFERENCE
//     the sound from its first frame at full resolution, still playing when
//     the capture ends (the window was closed while it played);
//   user_capture_check --loop CAPTURE REFERENCE BUFFER
//     the sound from its first frame up to where the listener's loop took
//     over, then the loop's range again and again to the capture's end: at
//     least three whole passes, every wrap seamless. The keys mark the
//     position the renderer publishes after each call, so while the sound
//     plays on from its start both ends fall on a multiple of BUFFER frames,
//     the output's buffer: a loop one frame off shows.
//   user_capture_check --resumed CAPTURE REFERENCE
//     after any silence, the sound at full resolution from wherever it was
//     paused, every frame in order, to the capture's end or the sound's
//     (then silence): what Play gives after a blind test ended mid-sound.
//
// Exits 0 when the capture is right, 1 when it is not, 2 on bad use.

#include "CaptureMatch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int mismatch(const std::string& why) {
  std::printf("MISMATCH: %s\n", why.c_str());
  return 1;
}

// Frames of the capture that must continue one place in the sound before
// it counts as found there.
constexpr size_t kProbe = 256;
constexpr size_t kPasses = 3;

bool sameRun(const capture::Frames& captured, size_t at, const capture::Frames& sound, size_t from, size_t count) {
  if (at + count > capture::frameCount(captured) || from + count > capture::frameCount(sound)) return false;
  for (size_t k = 0; k < count; ++k) {
    if (!capture::sameAt(captured, at + k, sound, from + k)) return false;
  }
  return true;
}

int checkLoop(const capture::Frames& captured, size_t lead, const capture::Frames& full, size_t buffer) {
  const size_t length = capture::frameCount(captured);
  const size_t frames = capture::frameCount(full);
  // The sound as it was played before the loop came on.
  size_t straight = 0;
  while (lead + straight < length && straight < frames && capture::sameAt(captured, lead + straight, full, straight)) {
    ++straight;
  }
  if (straight == 0) return mismatch("the sound did not start at its first frame");
  if (lead + straight == length) return mismatch("the sound never jumped back: no loop took over");
  const size_t jump = lead + straight;
  // Where it jumped back to.
  size_t first = 0;
  while (first < straight && !sameRun(captured, jump, full, first, kProbe)) ++first;
  if (first == straight) return mismatch("after sound frame " + std::to_string(straight) + " the capture is no earlier part of the sound");
  // Its range runs up to the first frame that doesn't follow on.
  size_t end = first;
  while (jump + end - first < length && end < frames && capture::sameAt(captured, jump + end - first, full, end)) ++end;
  if (end > straight) return mismatch("the loop ran past where it took over");
  const std::string where = "loop [" + std::to_string(first) + ", " + std::to_string(end) + ")";
  if (first == 0) return mismatch(where + " starts at the sound's start: [ was not taken");
  if (buffer == 0 || first % buffer != 0 || end % buffer != 0) {
    return mismatch(where + " does not start and end at the position published after a buffer of " +
                    std::to_string(buffer));
  }
  const capture::Frames rest(captured.begin() + static_cast<std::ptrdiff_t>(2 * jump), captured.end());
  const capture::Frames range(full.begin() + static_cast<std::ptrdiff_t>(2 * first),
                              full.begin() + static_cast<std::ptrdiff_t>(2 * end));
  const capture::Match m = capture::matchRepeated(rest, range, kPasses);
  if (!m.ok) return mismatch(where + ": " + m.why);
  std::printf("lead=%zu straight=%zu loop=[%zu, %zu) passes=%zu\n", lead, straight, first, end, m.boundary);
  return 0;
}

int checkResumed(const capture::Frames& captured, size_t lead, const capture::Frames& full) {
  const size_t length = capture::frameCount(captured);
  const size_t frames = capture::frameCount(full);
  if (lead + kProbe > length) return mismatch("fewer than " + std::to_string(kProbe) + " frames of sound");
  size_t from = 0;
  while (from < frames && !sameRun(captured, lead, full, from, kProbe)) ++from;
  if (from == frames) return mismatch("the sound's first frames are nowhere in the file at full resolution");
  size_t k = 0;
  while (lead + k < length && from + k < frames && capture::sameAt(captured, lead + k, full, from + k)) ++k;
  for (size_t i = lead + k; i < length; ++i) {
    if (from + k < frames || !capture::silentAt(captured, i)) {
      return mismatch("capture frame " + std::to_string(i) + " breaks off the file's frames from frame " +
                      std::to_string(from) + " after " + std::to_string(k));
    }
  }
  std::printf("lead=%zu from=%zu played=%zu frames\n", lead, from, k);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool withSwitch = argc == 4 && std::strcmp(argv[1], "--switch") == 0;
  const bool whole = argc == 4 && std::strcmp(argv[1], "--whole") == 0;
  const bool cut = argc == 4 && std::strcmp(argv[1], "--cut") == 0;
  const bool loop = argc == 5 && std::strcmp(argv[1], "--loop") == 0;
  const bool resumed = argc == 4 && std::strcmp(argv[1], "--resumed") == 0;
  capture::Frames captured;
  std::vector<int32_t> reference;
  if ((!withSwitch && !whole && !cut && !loop && !resumed) || !capture::readInt32File(argv[2], captured) ||
      !capture::readInt32File(argv[3], reference)) {
    std::fprintf(stderr, "usage: %s --switch|--whole|--cut|--resumed CAPTURE REFERENCE | --loop CAPTURE REFERENCE BUFFER\n",
                 argv[0]);
    return 2;
  }
  const capture::Frames full = capture::stereoFrom(reference, 2);
  const size_t frames = capture::frameCount(full);
  size_t lead = 0;
  while (lead < capture::frameCount(captured) && capture::silentAt(captured, lead)) ++lead;
  // Found by its frames wherever it resumed, a sound may pass through zero.
  if (resumed) return checkResumed(captured, lead, full);
  for (size_t i = 0; i < frames; ++i) {
    // Silence inside the sound would make a lost or late frame look like a pause.
    if (capture::silentAt(full, i)) return mismatch("the reference has a silent frame " + std::to_string(i));
  }

  if (withSwitch) {
    const capture::Match m = capture::matchSplit(captured, full, capture::masked(full));
    if (!m.ok) return mismatch(m.why);
    if (m.boundary == 0) return mismatch("the sound was at 16 bits from its first frame");
    if (m.boundary == frames) return mismatch("the switch never took effect");
    std::printf("lead=%zu full=%zu sixteen=%zu (switched at %.0f%%) tail=%zu\n", m.lead, m.boundary,
                frames - m.boundary, 100.0 * static_cast<double>(m.boundary) / static_cast<double>(frames),
                capture::frameCount(captured) - m.lead - frames);
    return 0;
  }

  if (whole) {
    const capture::Match m = capture::matchWhole(captured, full);
    if (!m.ok) return mismatch(m.why);
    std::printf("lead=%zu played=%zu frames tail=%zu\n", m.lead, frames, capture::frameCount(captured) - m.lead - frames);
    return 0;
  }

  if (loop) return checkLoop(captured, lead, full, std::strtoull(argv[4], nullptr, 10));
  const size_t played = capture::frameCount(captured) - lead;
  if (played == 0) return mismatch("the capture is all silence");
  if (played >= frames) return mismatch("the sound played to its end; it should have been cut off");
  const capture::Frames begun(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(2 * played));
  const capture::Match m = capture::matchWhole(captured, begun);
  if (!m.ok) return mismatch(m.why);
  std::printf("lead=%zu played=%zu of %zu frames\n", lead, played, frames);
  return 0;
}
