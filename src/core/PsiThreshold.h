// SPDX-License-Identifier: MIT
#pragma once

#include "PsiPosterior.h"
#include "ThresholdTest.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A Bayesian adaptive threshold procedure, in the family of QUEST+ and the
// psi method: after each answer a grid posterior (PsiPosterior) over
// threshold, slope and lapse rate is updated, and the next depth is the one
// whose answer leaves the least expected entropy in the threshold. The number
// given is the posterior's mean with its central 95 % interval, and only when
// the answers beat chance and the interval keeps clear of both bounds.
//
// Pure logic: X comes from an injected source, and what plays goes out through
// an injected output; a view shows it and a controller drives it.
class PsiThreshold : public ThresholdTest {
 public:
  // It stops once the interval is this narrow, but never before kMinTrials,
  // and at the latest after kMaxTrials.
  static constexpr double kStopWidth = 2.0;
  static constexpr int kMinTrials = 12;
  static constexpr int kMaxTrials = 60;
  // An interval reaching this close to a bound says the threshold may lie
  // beyond it: no number.
  static constexpr double kBoundMargin = 0.25;
  // About how many trials a finished test takes for a listener who hears B
  // somewhere between the bounds (the simulation test checks it).
  static constexpr int kTypicalTrials = 58;

  explicit PsiThreshold(int top, Source source = systemSource(), Output output = {});

  int depth() const override { return depth_; }
  const PsiPosterior& posterior() const { return posterior_; }
  // The posterior's threshold now: its mean and 95 % interval.
  Estimate interval() const;

  std::optional<Estimate> estimate() const override;
  Outcome outcome() const override;
  Estimate after(size_t index) const override { return index < after_.size() ? after_[index] : interval(); }
  QString resultText() const override;

  QStringList ruleLines() const override;
  QString trialNote(size_t index) const override;
  QStringList courseLines() const override;

  // A trial as the setup reckons it: A, B and X each heard once, the whole
  // passage or kListenSeconds of it, and kAnswerSeconds to answer.
  static constexpr double kListenSeconds = 10.0;
  static constexpr double kAnswerSeconds = 4.0;
  static double trialSeconds(double passageSeconds);
  // What a finished test takes, for the setup: trials, and minutes at
  // `secondsPerTrial` a trial.
  static QString durationText(double secondsPerTrial);
  QString lengthText(double passageSeconds) const override { return durationText(trialSeconds(passageSeconds)); }

 private:
  int nextDepth() const override { return depth_; }
  bool took(const Trial& trial) override;

  PsiPosterior posterior_;
  int depth_;
  std::vector<Estimate> after_;
};
