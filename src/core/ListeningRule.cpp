// SPDX-License-Identifier: MIT
#include "ListeningRule.h"

#include <QElapsedTimer>

// Judges answers from what was heard in the trial and a guard timed by the given clock; clocks
// from steadyClock share one start, set at the first reading.
ListeningRule::Clock ListeningRule::steadyClock() {
  return [] {
    static const QElapsedTimer started = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return started.elapsed();
  };
}

ListeningRule::ListeningRule(Clock clock) : clock_(std::move(clock)) {}

// Leaves the guard's state alone, so it carries over into the new trial.
void ListeningRule::newTrial() {
  playedX_ = false;
  heardMs_ = 0;
}

void ListeningRule::heard(qint64 ms) {
  if (ms > 0) heardMs_ += ms;
}

ListeningRule::Answer ListeningRule::check() const {
  // After an answer at 2000, 2499 is too soon and 2500 passes.
  if (hasAnswered_ && clock_() - lastAnswer_ < kGuardMs) return Answer::tooSoon;
  if (!listened()) return Answer::listenToXFirst;
  return Answer::counts;
}

void ListeningRule::answered() {
  hasAnswered_ = true;
  lastAnswer_ = clock_();
}
