// SPDX-License-Identifier: MIT
#include "BlindTest.h"

#include "SwitchModel.h"

#include <algorithm>

// Runs an ABX test over a fixed number of trials, choosing what is heard by storing to one shared
// atomic flag. Trials and practice can be set only in setup, because took and resultText measure
// the answers against them. A null flag here falls back to the shared sixteenBitPlay.
BlindTest::BlindTest(Source source, std::atomic<bool>* sixteenBit)
    : AbxTest(std::move(source)), sixteenBit_(sixteenBit ? sixteenBit : &sixteenBitPlay) {}

bool BlindTest::setTrials(int n) {
  if (state() != State::setup) return false;
  // Out-of-range counts are pulled in, not rejected: 3 becomes 5 and 500 becomes 100.
  trials_ = std::clamp(n, kMinTrials, kMaxTrials);
  return true;
}

bool BlindTest::setPractice(bool practice) {
  if (state() != State::setup) return false;
  practice_ = practice;
  return true;
}

void BlindTest::play(bool reduced) {
  if (sixteenBit_) sixteenBit_->store(reduced);
}

bool BlindTest::took(const Trial&) { return answered() == trials_; }

QString BlindTest::resultText() const {
  const int k = correct();
  const int n = trials_;
  switch (state()) {
    case State::setup:
      return QString();
    case State::running:
      return QStringLiteral("Trial %1 of %2").arg(current()).arg(n);
    case State::closedEarly:
      return QStringLiteral("Closed early after %1 of %2 trials: no p-value.").arg(answered()).arg(n);
    case State::finished:
      break;
  }
  if (practice_) return QStringLiteral("Practice: %1 of %2 correct (not scored).").arg(k).arg(n);
  // The second arg fills both "%2" places, so n is passed once.
  return QStringLiteral("%1 of %2 correct\n%3\n%4 of %2 correct would be needed for p ≤ 0.05")
      .arg(k)
      .arg(n)
      .arg(sentence(n, k))
      .arg(neededForSignificance(n));
}
