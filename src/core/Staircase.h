// SPDX-License-Identifier: MIT
#pragma once

#include "ThresholdTest.h"

#include <optional>
#include <vector>

// The threshold procedure of Levitt's 2-down 1-up rule: two right answers in
// a row raise N by one bit (harder), one wrong answer lowers it by one
// (easier), so the track settles where the listener is right 70.7 % of the
// time. Until the track first turns, a step is two bits, so that a start far
// from the threshold costs few trials.
//
// Pure logic: X comes from an injected source, and what plays goes out through
// an injected output; a view shows it and a controller drives it.
class Staircase : public ThresholdTest {
 public:
  static constexpr int kMaxTrials = 60;
  static constexpr int kEndReversals = 8;
  static constexpr int kEstimateReversals = 6;
  static constexpr int kFirstStep = 2;
  // An estimate this close to a bound may lie beyond it: no threshold.
  static constexpr double kBoundMargin = 1.0;
  // Where the track sits when it ran out of trials: the mean of this many last depths.
  static constexpr int kTailTrials = 10;

  struct Reversal {
    int trial;  // 0-based index of the trial at which the track turned
    int depth;  // N at that trial
  };

  explicit Staircase(int top, Source source = systemSource(), Output output = {});

  int depth() const override { return depth_; }
  const std::vector<Reversal>& reversals() const { return reversals_; }

  // The mean of N at the last kEstimateReversals reversals and its standard
  // error (the sample deviation over √6); none with fewer reversals.
  std::optional<Estimate> estimate() const override;
  static Estimate estimateOf(const std::vector<int>& depths);
  Outcome outcome() const override;
  // The answers at depths up to the estimate, where it says B was heard:
  // they must beat chance (p <= 0.05) for the estimate to count.
  struct Evidence {
    int trials = 0;
    int right = 0;
  };
  Evidence evidence() const;

  // The plain sentence of the result: the threshold, or why there is none.
  QString resultText() const override;

  QStringList ruleLines() const override;
  QStringList courseLines() const override;
  std::vector<int> markedTrials() const override;
  QString markName() const override { return QStringLiteral("reversal"); }

 private:
  int nextDepth() const override { return depth_; }
  bool took(const Trial& trial) override;
  void started(int depth) override { depth_ = depth; }
  // One step of the track; `up` is harder.
  void step(bool up);

  int depth_ = kDefaultStart;
  int rightInRow_ = 0;
  // +1 after a step up, -1 after one down, 0 before the first; a step held at
  // a bound keeps the direction it meant.
  int direction_ = 0;
  std::vector<Reversal> reversals_;
};
