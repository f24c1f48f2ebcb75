// SPDX-License-Identifier: MIT
#include "AbxTest.h"

#include <QRandomGenerator>

#include <algorithm>

AbxTest::Source AbxTest::systemSource() {
  // getrandom() underneath: nothing in the session can predict it.
  return [] { return (QRandomGenerator::system()->generate() & 1u) ? Version::B : Version::A; };
}

bool AbxTest::start() {
  if (state_ != State::setup) return false;
  state_ = State::running;
  begun_ = QDateTime::currentDateTime();
  openTrial();
  return true;
}

void AbxTest::openTrial() {
  open_ = Trial{};
  open_.started = QDateTime::currentDateTime();
  open_.depth = nextDepth();
  open_.x = source_();
  // Each trial begins on A, whatever the last one ended on.
  selection_ = Choice::A;
  play(false);
}

bool AbxTest::select(Choice c) {
  if (state_ != State::running) return false;
  // One path for every choice: X costs the same whichever version it is.
  const bool reducedFor[3] = {false, true, open_.x == Version::B};
  play(reducedFor[static_cast<size_t>(c)]);
  selection_ = c;
  ++open_.plays[static_cast<size_t>(c)];
  return true;
}

bool AbxTest::answer(Version v) {
  if (state_ != State::running) return false;
  open_.answered = true;
  open_.answer = v;
  open_.correct = v == open_.x;
  done_.push_back(open_);
  if (took(done_.back())) {
    state_ = State::finished;
    play(false);
  } else {
    openTrial();
  }
  return true;
}

void AbxTest::heard(qint64 ms) {
  if (state_ == State::running && ms > 0) open_.heardMs += ms;
}

void AbxTest::note(const QString& text) {
  if (state_ == State::setup) return;
  notes_.push_back({running() ? current() : std::max(answered(), 1), text});
}

void AbxTest::closeEarly() {
  if (state_ != State::running) return;
  state_ = State::closedEarly;
  closed();
}

int AbxTest::correct() const {
  return static_cast<int>(std::count_if(done_.begin(), done_.end(), [](const Trial& t) { return t.correct; }));
}
