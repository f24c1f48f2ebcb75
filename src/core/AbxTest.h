// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <vector>

// A running ABX test, whichever kind: its trials, the selection of A, B or X,
// the answers, the sound heard and the notes. The fixed test (BlindTest) and
// the threshold procedures (ThresholdTest) are one of these, so that the
// window, the listening rule's clock and the logs treat them alike.
//
// The shared course of a trial lives here; a kind of test says only what B is
// at the open trial, what its selection plays, and when it ends.
class AbxTest {
 public:
  enum class Version { A, B };  // A: full resolution, B: the reduced version
  enum class Choice { A = 0, B = 1, X = 2 };
  enum class State { setup, running, finished, closedEarly };

  // Draws X for one trial; the real one is a cryptographically strong source.
  using Source = std::function<Version()>;
  static Source systemSource();

  struct Trial {
    QDateTime started;
    int depth = 0;  // the bits B kept in this trial, where the test moves them
    Version x = Version::A;
    bool answered = false;
    Version answer = Version::A;
    std::array<int, 3> plays{};  // how often A, B and X were selected
    qint64 heardMs = 0;          // sound heard in the trial, A, B and X together
    bool correct = false;
  };
  // Something that happened during the test (the output changed), kept with
  // the trial that was open then; after the last answer, with the last trial.
  struct Note {
    int trial;  // 1-based
    QString text;
  };

  explicit AbxTest(Source source) : source_(std::move(source)) {}
  virtual ~AbxTest() = default;
  AbxTest(const AbxTest&) = default;
  AbxTest& operator=(const AbxTest&) = default;

  // Draws the first X and selects A. False once started.
  bool start();
  // Sets what plays; counts the selection for the open trial. False when no
  // trial is open.
  bool select(Choice c);
  // Records "X is A" or "X is B" for the open trial and opens the next one,
  // or ends the test. False, taking nothing, when no trial is open.
  bool answer(Version v);
  // Ends a running test before its last answer.
  void closeEarly();
  // Sound heard in the open trial; nothing when no trial is open.
  void heard(qint64 ms);
  void note(const QString& text);

  State state() const { return state_; }
  bool running() const { return state_ == State::running; }
  Choice selection() const { return selection_; }
  // The open trial (valid only while running).
  const Trial& open() const { return open_; }
  const std::vector<Trial>& results() const { return done_; }
  const std::vector<Note>& notes() const { return notes_; }
  // 1-based number of the open trial; answered() when none is open.
  int current() const { return answered() + 1; }
  int answered() const { return static_cast<int>(done_.size()); }
  int correct() const;
  // When start() was called.
  const QDateTime& begun() const { return begun_; }

  // Whether this test leaves a log once it has ended.
  virtual bool logged() const = 0;
  // What the window shows of the result, or of the test so far.
  virtual QString resultText() const = 0;

 protected:
  // B's depth for the trial about to open (0 where B is one fixed version).
  virtual int nextDepth() const { return 0; }
  // Sets what plays: A, or B at the open trial's depth.
  virtual void play(bool reduced) = 0;
  // Takes the answered trial (the last of results()); true when that ends the test.
  virtual bool took(const Trial& trial) = 0;
  // The test closed early: what is left to set back.
  virtual void closed() {}

 private:
  void openTrial();

  Source source_;
  State state_ = State::setup;
  QDateTime begun_;
  Trial open_;
  Choice selection_ = Choice::A;
  std::vector<Trial> done_;
  std::vector<Note> notes_;
};
