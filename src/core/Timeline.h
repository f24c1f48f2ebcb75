// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A sound's length in frames at its play rate, and the loop the listener marks
// on it: the time texts the window shows and the rules its keys and its bar
// follow. Main thread only; the player carries the result to the renderer.
class Timeline {
 public:
  // Frames [first, end) of the sound.
  struct Range {
    int64_t first = 0;
    int64_t end = 0;
    bool operator==(const Range& other) const { return first == other.first && end == other.end; }
  };

  static constexpr int kStepSeconds = 5;  // the arrow keys' step

  Timeline() = default;
  Timeline(int64_t frames, int rate);

  int64_t frames() const { return frames_; }
  int rate() const { return rate_; }

  // "m:ss.s", cut to the tenth below so that the elapsed time never passes the total.
  static QString timeText(int64_t frames, int rate);
  // "m:ss.s / m:ss.s": the time at `position` and the sound's length.
  QString positionText(int64_t position) const;

  // Where a seek to `frame` goes: the sound's last frame at most.
  int64_t seekTarget(int64_t frame) const;
  // A seek by the arrow keys' step from `position`, `direction` -1 or +1.
  int64_t stepped(int64_t position, int direction) const;

  // The loop two marks give, taken in either order and kept inside a sound of
  // `frames` frames; none when they meet, as a loop must hold a frame.
  static std::optional<Range> between(int64_t a, int64_t b, int64_t frames);

  // "[" and "]": a mark at `position`; the loop's other end stays, and is the
  // sound's start or end until marked. A mark past the other end swaps the
  // two; one that meets it changes nothing. Each returns whether the loop changed.
  bool markStart(int64_t position);
  bool markEnd(int64_t position);
  // A range dragged on the bar, in either direction.
  bool select(int64_t a, int64_t b);

  // The range that loops while the loop is on: the whole sound until marked.
  Range loop() const { return loop_; }
  // Whether the listener marked or selected a range, so that the bar shows it.
  bool marked() const { return marked_; }
  bool loopOn() const { return loopOn_; }
  void setLoopOn(bool on) { loopOn_ = on; }

 private:
  bool take(std::optional<Range> range);

  int64_t frames_ = 0;
  int rate_ = 0;
  Range loop_;
  bool marked_ = false;
  bool loopOn_ = false;
};
