// SPDX-License-Identifier: MIT
#pragma once

#include "AbxTest.h"
#include "BlindStatistics.h"

#include <QString>

#include <atomic>

// One ABX test of a sound's full resolution (A) against its reduced version
// (B: by default its top 16 bits; see ReducedVersion), over a fixed number of
// trials, scored by the exact statistic. BlindLog writes its log. It has no
// widgets: a view shows it and a controller drives it.
//
// What plays is set only through the flag the renderer reads every frame, so a
// selection acts from the next frame at the same position.
class BlindTest : public AbxTest, public BlindStatistics {
 public:
  static constexpr int kMinTrials = 5;
  static constexpr int kDefaultTrials = 16;
  using BlindStatistics::kMaxTrials;

  // `sixteenBit` is the flag that selects what plays: the renderer's own by
  // default. A window takes it from the switch's hold instead, through
  // setOutput(); null there sets nothing.
  explicit BlindTest(Source source = systemSource(), std::atomic<bool>* sixteenBit = nullptr);
  void setOutput(std::atomic<bool>* sixteenBit) { sixteenBit_ = sixteenBit; }

  // Only in setup; the count is clamped to the allowed range. False once running.
  bool setTrials(int n);
  bool setPractice(bool practice);
  int trials() const { return trials_; }
  bool practice() const { return practice_; }

  // Logged when it ends: every started test but practice, also one closed
  // early, so that no attempt can quietly disappear.
  bool logged() const override { return !practice_ && state() != State::setup; }
  // k of n with p and the sentence, or how far a test closed early got.
  QString resultText() const override;

 private:
  void play(bool reduced) override;
  bool took(const Trial& trial) override;

  std::atomic<bool>* sixteenBit_;
  int trials_ = kDefaultTrials;
  bool practice_ = false;
};
