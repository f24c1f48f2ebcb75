// SPDX-License-Identifier: MIT
#include "PsiThreshold.h"

#include "BlindStatistics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
QString bits(double n) { return QString::number(n, 'f', 1); }
QString two(double n) { return QString::number(n, 'f', 2); }

template <size_t N>
QString list(const std::array<double, N>& values) {
  // QString::number drops trailing zeros here: the slopes read "0.35, 0.5, 0.7, 1, 1.4, 2, 2.8".
  QStringList out;
  for (double v : values) out << QString::number(v);
  return out.join(QStringLiteral(", "));
}
}  // namespace

// The plain name top is the parameter here, so this->top() asks the base for its bound. depth_ is
// computed from posterior_, which therefore has to stay declared before it in the class.
PsiThreshold::PsiThreshold(int top, Source source, Output output)
    : ThresholdTest(top, std::move(source), std::move(output)),
      posterior_(kBottom, this->top()),
      depth_(posterior_.bestDepth()) {}

bool PsiThreshold::took(const Trial& trial) {
  posterior_.update(trial.depth, trial.correct);
  // One entry per answer, pushed after the update, lets after(index) give the estimate as it stood
  // then, not as it is now.
  after_.push_back(interval());
  const int n = answered();
  // An interval 1.8 bits wide ends it at 12 answers but not at 11; at 60 any width does. depth_ is
  // then left as it was.
  if (n >= kMaxTrials || (n >= kMinTrials && after_.back().width() <= kStopWidth)) return true;
  depth_ = posterior_.bestDepth();
  return false;
}

// Works before the first answer too: the even prior puts the mean at the middle of the grid.
PsiThreshold::Estimate PsiThreshold::interval() const {
  const PsiPosterior::Summary s = posterior_.summary();
  return Estimate{s.mean, s.low, s.high};
}

PsiThreshold::Outcome PsiThreshold::outcome() const {
  // Only a finished test gets past this switch, so the checks below never judge a partial run.
  switch (state()) {
    case State::setup:
    case State::running:
      return Outcome::pending;
    case State::closedEarly:
      return Outcome::closedEarly;
    case State::finished:
      break;
  }
  const Estimate e = interval();
  // Answers no better than a guess's, or a posterior that leans on the easy
  // bound, say nothing about where B stops being heard.
  if (!BlindStatistics::significant(answered(), correct())) return Outcome::notHeard;
  // The bottom is checked first, so an interval reaching both bounds is notHeard, not topBound. A
  // low end 0.2 bits above kBottom fails; 0.3 passes.
  if (e.low - kBottom < kBoundMargin) return Outcome::notHeard;
  if (top() - e.high < kBoundMargin) return Outcome::topBound;
  return Outcome::threshold;
}

std::optional<PsiThreshold::Estimate> PsiThreshold::estimate() const {
  // Goes through outcome(), so a running test gives no number here although interval() already has
  // one.
  if (outcome() != Outcome::threshold) return std::nullopt;
  return interval();
}

QString PsiThreshold::resultText() const {
  switch (outcome()) {
    case Outcome::pending:
      // Setup and running share the pending outcome; before the start the text is empty.
      return running() ? QStringLiteral("Trial %1").arg(current()) : QString();
    case Outcome::closedEarly:
      return QStringLiteral("Closed early after %1 trials: no threshold.").arg(answered());
    case Outcome::topBound:
      return QStringLiteral("Still hearing it at %1 bits").arg(top());
    case Outcome::notHeard:
      return QStringLiteral("No threshold: this listener did not tell them apart at any depth tried (%1–%2 bits)")
          .arg(lowestDepth())
          .arg(highestDepth());
    case Outcome::threshold:
      break;
  }
  const Estimate e = interval();
  // The percent sign in "95 %" is followed by a space, so arg() leaves it alone and fills only the
  // numbered places.
  return QStringLiteral(
             "You could tell B from full resolution down to %1 bits (95 % interval %2–%3), on this passage, at this "
             "volume, with %4.")
      .arg(bits(e.mean), bits(e.low), bits(e.high), methodName(method()));
}

QStringList PsiThreshold::ruleLines() const {
  const std::vector<double>& grid = posterior_.thresholds();
  QStringList weights;
  for (size_t i = 0; i < PsiPosterior::kLapses.size(); ++i) {
    // Relative to no lapse, not summing to one: 1.00, 0.43, 0.19, 0.08, 0.04.
    weights << QString::number(PsiPosterior::lapsePrior(i), 'f', 2);
  }
  // Each arg() call fills the lowest numbers still open, so the chained calls must follow the
  // order of the placeholders. The grid counts both ends: a span of 10 bits gives 101 values.
  return {
      QStringLiteral("Model: P(right at N bits) = 0.5 + (0.5 - lapse) / (1 + e^((N - threshold) / slope)); the "
                     "threshold is where a listener who never lapses is right 75 % of the time"),
      QStringLiteral("Grid: threshold %1 to %2 bits in %3 bit steps (%4 values); slope %5 bits; lapse %6")
          .arg(bits(grid.front()), bits(grid.back()), QString::number(PsiPosterior::kStep))
          .arg(grid.size())
          .arg(list(PsiPosterior::kSlopes), list(PsiPosterior::kLapses)),
      QStringLiteral("Priors: threshold and slope even over the grid; lapse weighted e^(-lapse / %1): %2")
          .arg(PsiPosterior::kLapseScale)
          .arg(weights.join(QStringLiteral(", "))),
      QStringLiteral("Rule: each trial at the depth of %1 to %2 bits whose answer leaves the least expected "
                     "entropy in the threshold; the end once its 95 % interval is %3 bits wide or less after at "
                     "least %4 trials, or after %5 trials")
          .arg(kBottom)
          .arg(top())
          .arg(bits(kStopWidth))
          .arg(kMinTrials)
          .arg(kMaxTrials),
  };
}

QString PsiThreshold::trialNote(size_t index) const {
  // Two decimals, against one in the result, let small shifts between trials show.
  const Estimate e = after(index);
  return QStringLiteral("threshold now %1 bits (95 % interval %2–%3)").arg(two(e.mean), two(e.low), two(e.high));
}

QStringList PsiThreshold::courseLines() const {
  // Takes the posterior as it is now, so the line matches the number of answers it ends with.
  const Estimate e = interval();
  return {QStringLiteral("Posterior: threshold %1 bits (95 % interval %2–%3), slope %4 bits, lapse %5, after %6 "
                         "trials")
              .arg(two(e.mean), two(e.low), two(e.high), two(posterior_.slopeMean()),
                   QString::number(posterior_.lapseMean(), 'f', 3))
              .arg(answered())};
}

double PsiThreshold::trialSeconds(double passageSeconds) {
  // A 30 s passage counts as 10 s, giving 3 × 10 + 4 = 34 s; a 4 s one gives 16 s. A negative
  // length counts as zero and leaves the 4 s to answer.
  return 3.0 * std::clamp(passageSeconds, 0.0, kListenSeconds) + kAnswerSeconds;
}

QString PsiThreshold::durationText(double secondsPerTrial) {
  // At 34 s a trial, 58 × 34 / 60 = 32.9 rounds to 33 minutes. The floor of 1 keeps very short
  // trials from showing 0 minutes.
  const long minutes = std::max(1L, std::lround(kTypicalTrials * secondsPerTrial / 60.0));
  return QStringLiteral("A finished test takes about %1 trials: about %2 %3 at %4 s a trial.")
      .arg(kTypicalTrials)
      .arg(minutes)
      .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"))
      .arg(std::lround(secondsPerTrial));
}
