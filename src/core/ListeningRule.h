// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <functional>

// When an answer in a blind test may count: only after X has been played in
// the trial and at least kMinHeardMs of sound (A, B or X) has been heard in it,
// and not within kGuardMs of the previous answer, so that mashed, held or
// bounced keys can't answer trials nobody listened to.
class ListeningRule {
 public:
  static constexpr qint64 kMinHeardMs = 1000;
  static constexpr qint64 kGuardMs = 500;

  // Milliseconds on a clock that never goes back.
  using Clock = std::function<qint64()>;
  static Clock steadyClock();

  enum class Answer { counts, listenToXFirst, tooSoon };

  explicit ListeningRule(Clock clock = steadyClock());

  // A new trial: nothing heard in it yet, X not yet played.
  void newTrial();
  void playedX() { playedX_ = true; }
  // Sound the listener heard in this trial, in milliseconds.
  void heard(qint64 ms);
  qint64 heardMs() const { return heardMs_; }
  bool xPlayed() const { return playedX_; }
  // X played and enough heard: what the listener still has to do, guard aside.
  bool listened() const { return playedX_ && heardMs_ >= kMinHeardMs; }

  // Whether an answer now would count. The guard comes first: a bounce of the
  // last answer's key says nothing, even when the new trial has been listened to.
  Answer check() const;
  // An answer was taken: the guard starts.
  void answered();

 private:
  Clock clock_;
  bool playedX_ = false;
  qint64 heardMs_ = 0;
  bool hasAnswered_ = false;
  qint64 lastAnswer_ = 0;
};
