// SPDX-License-Identifier: MIT
#include "Timeline.h"

#include <algorithm>

// Holds a sound's length and its loop, and turns frames into times and marks into ranges. Marks
// and selections pass through between(), which clamps and orders them, and then take(), which
// alone stores a new loop after construction. A negative length counts as 0.
Timeline::Timeline(int64_t frames, int rate) : frames_(std::max<int64_t>(frames, 0)), rate_(rate) {
  loop_ = {0, frames_};
}

QString Timeline::timeText(int64_t frames, int rate) {
  // Whole tenths, rounded down: 2800000 frames at 44100 give 634, shown as 1:03.4.
  const int64_t tenths = rate > 0 && frames > 0 ? frames * 10 / rate : 0;
  return QString::asprintf("%lld:%02d.%d", static_cast<long long>(tenths / 600), static_cast<int>(tenths % 600 / 10),
                           static_cast<int>(tenths % 10));
}

QString Timeline::positionText(int64_t position) const {
  return timeText(position, rate_) + QStringLiteral(" / ") + timeText(frames_, rate_);
}

// The inner max keeps the upper bound at 0 for an empty sound, as clamp needs its bounds in order.
int64_t Timeline::seekTarget(int64_t frame) const { return std::clamp<int64_t>(frame, 0, std::max<int64_t>(frames_ - 1, 0)); }

int64_t Timeline::stepped(int64_t position, int direction) const {
  return seekTarget(position + int64_t{direction} * kStepSeconds * rate_);
}

std::optional<Timeline::Range> Timeline::between(int64_t a, int64_t b, int64_t frames) {
  a = std::clamp<int64_t>(a, 0, frames);
  b = std::clamp<int64_t>(b, 0, frames);
  // Compared after clamping, so two marks beyond the same end also meet and give no loop.
  if (a == b) return std::nullopt;
  return Range{std::min(a, b), std::max(a, b)};
}

bool Timeline::take(std::optional<Range> range) {
  // A refused range leaves both the loop and the marked flag as they were.
  if (!range) return false;
  loop_ = *range;
  marked_ = true;
  return true;
}

bool Timeline::markStart(int64_t position) { return take(between(position, loop_.end, frames_)); }

bool Timeline::markEnd(int64_t position) { return take(between(loop_.first, position, frames_)); }

bool Timeline::select(int64_t a, int64_t b) { return take(between(a, b, frames_)); }
