// SPDX-License-Identifier: MIT
#pragma once

#include "BlindLog.h"
#include "BlindStatistics.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "ReducedVersion.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class wav;

// One ABX test of a sound's full resolution (A) against its reduced version
// (B: by default its top 16 bits; see ReducedVersion).
// Holds the trials, draws X for each, takes the answers and computes the exact
// statistic and the log. It has no widgets: a panel shows it and drives it.
//
// What plays is set only through the flag the renderer reads every frame, so a
// selection acts from the next frame at the same position.
class BlindTest : public BlindStatistics {
 public:
  enum class Version { A, B };          // A: full resolution, B: the reduced version
  enum class Choice { A = 0, B = 1, X = 2 };
  enum class State { setup, running, finished, closedEarly };

  // Draws X for one trial; the real one is a cryptographically strong source.
  using Source = std::function<Version()>;
  static Source systemSource();

  static constexpr int kMinTrials = 5;
  static constexpr int kDefaultTrials = 16;

  struct Trial {
    QDateTime started;
    Version x = Version::A;
    bool answered = false;
    Version answer = Version::A;
    std::array<int, 3> plays{};  // how often A, B and X were selected
    qint64 heardMs = 0;          // sound heard in the trial, A, B and X together
    bool correct() const { return answered && answer == x; }
  };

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

  // Draws the first X and selects A.
  bool start();
  // Sets what plays; counts the selection for the current trial. False when
  // no trial is open.
  bool select(Choice c);
  // Records "X is A" or "X is B" for the current trial and opens the next one.
  // False, taking nothing, when no trial is open.
  bool answer(Version v);
  // Ends a running test before its last answer.
  void closeEarly();
  // Sound heard in the open trial; nothing when no trial is open.
  void heard(qint64 ms);
  // Something that happened during the test (the output changed), kept with
  // the trial that was open then; after the last answer, with the last trial.
  struct Note {
    int trial;
    QString text;
  };
  void note(const QString& text);
  const std::vector<Note>& notes() const { return notes_; }

  State state() const { return state_; }
  bool running() const { return state_ == State::running; }
  // 1-based number of the open trial; answered() when none is open.
  int current() const { return static_cast<int>(done_.size()) + 1; }
  int answered() const { return static_cast<int>(done_.size()); }
  int correct() const;
  Choice selection() const { return selection_; }
  const std::vector<Trial>& results() const { return done_; }
  // The open trial (valid only while running).
  const Trial& open() const { return open_; }
  // Whether this test is logged when it ends: every started test but practice,
  // also one closed early, so that no attempt can quietly disappear.
  bool logged() const { return !practice_ && state_ != State::setup; }

  // What the result shows: k of n with p and the sentence, or how far a test
  // closed early got.
  QString resultText() const;

  // The log's facts and text (BlindLog), from the test's side.
  using Facts = BlindLog::Facts;
  static QString displayName(const QByteArray& path) { return BlindLog::displayName(path); }
  static Facts factsOf(const QByteArray& path, const wav& sound, const QString& driver, const QString& device,
                       const FileDigest* digest = nullptr) {
    return BlindLog::factsOf(path, sound, driver, device, digest);
  }
  QString logText(const Facts& facts) const { return BlindLog::text(*this, facts); }
  QString writeLog(const QString& dir, const Facts& facts) const { return BlindLog::write(dir, *this, facts); }
  // When start() was called.
  const QDateTime& begun() const { return begun_; }

 private:
  void openTrial();
  void store(bool sixteen);

  Source source_;
  std::atomic<bool>* sixteenBit_;
  int trials_ = kDefaultTrials;
  bool practice_ = false;
  State state_ = State::setup;
  QDateTime begun_;
  Trial open_;
  std::vector<Trial> done_;
  std::vector<Note> notes_;
  Choice selection_ = Choice::A;
};
