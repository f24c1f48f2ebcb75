// SPDX-License-Identifier: MIT
#include "Staircase.h"

#include "BlindStatistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
// Moves the depth N up and down with the listener's answers and reads a threshold from where it
// turns. took() counts right answers and calls step(), which records each reversal before it moves
// the depth. estimate() averages the latest reversals, and outcome() weighs that against the
// bounds and against chance. The result text follows from outcome(), so a change there changes
// what the listener is told.
QString bits(double n) { return QString::number(n, 'f', 1); }
}  // namespace

Staircase::Staircase(int top, Source source, Output output)
    : ThresholdTest(top, std::move(source), std::move(output)), depth_(startDepth()) {}

void Staircase::step(bool up) {
  const int direction = up ? 1 : -1;
  // Before the first step there is no direction, so that step can't be a reversal. The depth is
  // recorded before it moves: wrong answers from 10 go to 8 and 6, then two right ones record a
  // turn at 6 and go to 7.
  if (direction_ != 0 && direction != direction_) {
    reversals_.push_back(Reversal{answered() - 1, depth_});
  }
  // The turn itself is already a one-bit step.
  const int size = reversals_.empty() ? kFirstStep : 1;
  // At a bound the depth stays put but the direction is still kept, so a wrong answer after a step
  // up held at top() counts as a reversal there.
  depth_ = std::clamp(depth_ + direction * size, kBottom, top());
  direction_ = direction;
}

bool Staircase::took(const Trial& trial) {
  if (trial.correct) {
    // The count restarts after each step, so four right answers in a row make two steps, not
    // three.
    if (++rightInRow_ == 2) {
      rightInRow_ = 0;
      step(true);
    }
  } else {
    rightInRow_ = 0;
    step(false);
  }
  // Tested after the step, because that step may have added the reversal that ends the test.
  return static_cast<int>(reversals_.size()) >= kEndReversals || answered() >= kMaxTrials;
}

Staircase::Estimate Staircase::estimateOf(const std::vector<int>& depths) {
  const double n = static_cast<double>(depths.size());
  // No depths would divide by zero here, and a single one would do so in n - 1 below.
  if (depths.empty()) return Estimate{0.0, 0.0};
  const double mean = std::accumulate(depths.begin(), depths.end(), 0.0) / n;
  if (depths.size() < 2) return Estimate{mean, 0.0};
  double squares = 0.0;
  for (int d : depths) squares += (d - mean) * (d - mean);
  // Depths 6, 8, 6, 8, 6, 8 have mean 7 and squares 6: the deviation is √(6 / 5) = 1.10, and over
  // √6 the error is 0.45.
  return Estimate{mean, std::sqrt(squares / (n - 1.0)) / std::sqrt(n)};
}

std::optional<Staircase::Estimate> Staircase::estimate() const {
  if (static_cast<int>(reversals_.size()) < kEstimateReversals) return std::nullopt;
  std::vector<int> depths;
  // Reversals alternate between upper and lower turns, so an even number of them weighs both sides
  // equally. The earliest ones, nearest the start depth, drop out once there are more than six.
  for (auto r = reversals_.end() - kEstimateReversals; r != reversals_.end(); ++r) depths.push_back(r->depth);
  return estimateOf(depths);
}

Staircase::Outcome Staircase::outcome() const {
  switch (state()) {
    case State::setup:
    case State::running:
      return Outcome::pending;
    case State::closedEarly:
      return Outcome::closedEarly;
    case State::finished:
      break;
  }
  double where = 0.0;
  if (const std::optional<Estimate> e = estimate()) {
    where = e->mean;
  } else {
    // Out of trials before enough turns: where the track ended says why.
    const size_t tail = std::min<size_t>(results().size(), kTailTrials);
    for (size_t i = results().size() - tail; i < results().size(); ++i) where += results()[i].depth;
    where /= static_cast<double>(std::max<size_t>(tail, 1));
  }
  // The bounds are tested before the number of reversals: a listener who is right every time sits
  // at top() without ever turning, and that is a top bound, not too few reversals.
  if (where - kBottom <= kBoundMargin) return Outcome::bottomBound;
  if (top() - where <= kBoundMargin) return Outcome::topBound;
  if (!estimate()) return Outcome::fewReversals;
  // A guess also turns, and its track can settle anywhere on the way down:
  // a threshold needs answers better than chance where it says B was heard.
  return BlindStatistics::significant(evidence().trials, evidence().right) ? Outcome::threshold : Outcome::bottomBound;
}

Staircase::Evidence Staircase::evidence() const {
  Evidence e;
  const std::optional<Estimate> at = estimate();
  if (!at) return e;
  for (const Trial& t : results()) {
    // With a mean of 7.5, trials at 7 and below count and those at 8 are left out.
    if (t.depth > at->mean) continue;
    ++e.trials;
    if (t.correct) ++e.right;
  }
  return e;
}

QString Staircase::resultText() const {
  switch (outcome()) {
    case Outcome::pending:
      return running() ? QStringLiteral("Trial %1").arg(results().size() + 1) : QString();
    case Outcome::closedEarly:
      return QStringLiteral("Closed early after %1 trials: no threshold.").arg(results().size());
    case Outcome::topBound:
      return QStringLiteral("No threshold found: still hearing it at %1 bits, the most this file allows.").arg(top());
    case Outcome::bottomBound:
      // The bound when the track got there; else the easiest depth tried, where guessing was all there was.
      return QStringLiteral("No threshold found: not heard even at %1 bits.").arg(lowestDepth());
    case Outcome::fewReversals:
      return QStringLiteral("No threshold found: the track turned only %1 times in %2 trials; %3 turns are needed.")
          .arg(reversals_.size())
          .arg(results().size())
          .arg(kEstimateReversals);
    case Outcome::threshold:
      break;
  }
  // Only a threshold gets here, and outcome() gives that only when there is an estimate, so the
  // dereference holds.
  const Estimate e = *estimate();
  return QStringLiteral(
             "You told full resolution from B down to about %1 bits (±%2) on this passage, at this volume, with %3.")
      .arg(bits(e.mean), bits(e.standardError), methodName(method()));
}

QStringList Staircase::ruleLines() const {
  return {QStringLiteral("Rule: two right in a row, one bit more; one wrong, one bit fewer; %1-bit steps until the "
                         "first reversal; N from %2 to %3 bits; the end after %4 reversals or %5 trials")
              .arg(kFirstStep)
              .arg(kBottom)
              .arg(top())
              .arg(kEndReversals)
              .arg(kMaxTrials)};
}

QStringList Staircase::courseLines() const {
  QStringList lines;
  QStringList turns;
  // Trials are kept from 0 but shown from 1; markedTrials() hands out the indices from 0.
  for (const Reversal& r : reversals_) turns << QStringLiteral("trial %1 at %2").arg(r.trial + 1).arg(r.depth);
  const QString list = turns.isEmpty() ? QString() : QStringLiteral(": ") + turns.join(QStringLiteral(", "));
  lines << QStringLiteral("Reversals: %1%2").arg(reversals_.size()).arg(list);
  if (const std::optional<Estimate> e = estimate()) {
    lines << QStringLiteral("Estimate: %1 bits, standard error %2 (mean of N at the last %3 reversals)")
                 .arg(QString::number(e->mean, 'f', 2), QString::number(e->standardError, 'f', 2))
                 .arg(kEstimateReversals);
  } else {
    lines << QStringLiteral("Estimate: none (fewer than %1 reversals)").arg(kEstimateReversals);
  }
  return lines;
}

std::vector<int> Staircase::markedTrials() const {
  std::vector<int> trials;
  for (const Reversal& r : reversals_) trials.push_back(r.trial);
  return trials;
}
