// SPDX-License-Identifier: MIT
#include "BlindTest.h"

#include "SwitchModel.h"
#include "wav.h"

#include <QRandomGenerator>

#include <algorithm>

BlindTest::Source BlindTest::systemSource() {
  // getrandom() underneath: nothing in the session can predict it.
  return [] { return (QRandomGenerator::system()->generate() & 1u) ? Version::B : Version::A; };
}


BlindTest::BlindTest(Source source, std::atomic<bool>* sixteenBit)
    : source_(std::move(source)), sixteenBit_(sixteenBit ? sixteenBit : &sixteenBitPlay) {}

bool BlindTest::setTrials(int n) {
  if (state_ != State::setup) return false;
  trials_ = std::clamp(n, kMinTrials, kMaxTrials);
  return true;
}

bool BlindTest::setPractice(bool practice) {
  if (state_ != State::setup) return false;
  practice_ = practice;
  return true;
}

bool BlindTest::start() {
  if (state_ != State::setup) return false;
  state_ = State::running;
  begun_ = QDateTime::currentDateTime();
  openTrial();
  return true;
}

void BlindTest::openTrial() {
  open_ = Trial{};
  open_.started = QDateTime::currentDateTime();
  open_.x = source_();
  // Each trial begins on A, whatever the last one ended on.
  selection_ = Choice::A;
  store(false);
}

void BlindTest::store(bool sixteen) {
  if (sixteenBit_) sixteenBit_->store(sixteen);
}

bool BlindTest::select(Choice c) {
  if (state_ != State::running) return false;
  // One path for every choice: X costs the same whichever version it is.
  const bool sixteenFor[3] = {false, true, open_.x == Version::B};
  store(sixteenFor[static_cast<size_t>(c)]);
  selection_ = c;
  ++open_.plays[static_cast<size_t>(c)];
  return true;
}

bool BlindTest::answer(Version v) {
  if (state_ != State::running) return false;
  open_.answered = true;
  open_.answer = v;
  done_.push_back(open_);
  if (answered() == trials_) {
    state_ = State::finished;
    store(false);
  } else {
    openTrial();
  }
  return true;
}

void BlindTest::heard(qint64 ms) {
  if (state_ == State::running && ms > 0) open_.heardMs += ms;
}

void BlindTest::note(const QString& text) {
  if (state_ == State::setup) return;
  notes_.push_back({running() ? current() : std::max(answered(), 1), text});
}

void BlindTest::closeEarly() {
  if (state_ == State::running) state_ = State::closedEarly;
}

int BlindTest::correct() const {
  return static_cast<int>(std::count_if(done_.begin(), done_.end(), [](const Trial& t) { return t.correct(); }));
}

QString BlindTest::resultText() const {
  const int k = correct();
  const int n = trials_;
  switch (state_) {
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
  return QStringLiteral("%1 of %2 correct\n%3\n%4 of %2 correct would be needed for p ≤ 0.05")
      .arg(k)
      .arg(n)
      .arg(sentence(n, k))
      .arg(neededForSignificance(n));
}
