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
//     the capture ends (the window was closed while it played).
//
// Exits 0 when the capture is right, 1 when it is not, 2 on bad use.

#include "CaptureMatch.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int mismatch(const std::string& why) {
  std::printf("MISMATCH: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool withSwitch = argc == 4 && std::strcmp(argv[1], "--switch") == 0;
  const bool whole = argc == 4 && std::strcmp(argv[1], "--whole") == 0;
  const bool cut = argc == 4 && std::strcmp(argv[1], "--cut") == 0;
  capture::Frames captured;
  std::vector<int32_t> reference;
  if ((!withSwitch && !whole && !cut) || !capture::readInt32File(argv[2], captured) ||
      !capture::readInt32File(argv[3], reference)) {
    std::fprintf(stderr, "usage: %s --switch|--whole|--cut CAPTURE REFERENCE\n", argv[0]);
    return 2;
  }
  const capture::Frames full = capture::stereoFrom(reference, 2);
  const size_t frames = capture::frameCount(full);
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

  size_t lead = 0;
  while (lead < capture::frameCount(captured) && capture::silentAt(captured, lead)) ++lead;
  const size_t played = capture::frameCount(captured) - lead;
  if (played == 0) return mismatch("the capture is all silence");
  if (played >= frames) return mismatch("the sound played to its end; it should have been cut off");
  const capture::Frames begun(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(2 * played));
  const capture::Match m = capture::matchWhole(captured, begun);
  if (!m.ok) return mismatch(m.why);
  std::printf("lead=%zu played=%zu of %zu frames\n", lead, played, frames);
  return 0;
}
