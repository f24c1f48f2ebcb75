// SPDX-License-Identifier: MIT
#pragma once

#include "BlindTest.h"
#include "ReducedVersion.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// An adaptive ABX test that homes in on the bit depth at which a listener
// stops telling full resolution (A) from the reduced version (B). Each trial
// is an ABX trial at one depth N: two right answers in a row raise N by one
// bit (harder), one wrong answer lowers it by one (easier), so the track
// settles where the listener is right 70.7 % of the time (Levitt's 2-down
// 1-up rule). Until the track first turns, a step is two bits, so that a
// start far from the threshold costs few trials.
//
// Pure logic: X comes from an injected source, and what plays goes out through
// an injected output; a panel shows it and drives it.
class Staircase {
 public:
  using Version = BlindTest::Version;
  using Choice = BlindTest::Choice;
  using Source = BlindTest::Source;
  enum class State { setup, running, finished, closedEarly };
  using Method = ReducedVersion::Method;
  // Why the test gave no number, or that it did.
  enum class Outcome { pending, threshold, topBound, bottomBound, fewReversals, closedEarly };

  // Sets what plays: full resolution, or the reduced version at `depth` bits.
  using Output = std::function<void(bool reduced, int depth)>;

  static constexpr int kBottom = ReducedVersion::kMinBits;
  static constexpr int kDefaultStart = 12;
  static constexpr int kMaxTrials = 60;
  static constexpr int kEndReversals = 8;
  static constexpr int kEstimateReversals = 6;
  static constexpr int kFirstStep = 2;
  // An estimate this close to a bound may lie beyond it: no threshold.
  static constexpr double kBoundMargin = 1.0;
  // With fewer depths than this between the bounds, every estimate would lie
  // within the margin of one of them.
  static constexpr int kMinSpan = 3;
  // Where the track sits when it ran out of trials: the mean of this many last depths.
  static constexpr int kTailTrials = 10;
  // Its logs' names begin so, apart from the fixed test's.
  static constexpr const char* kLogPrefix = "threshold-test-";

  // The highest depth worth testing: one below the bits the file really uses,
  // and no more than a reduced version can have.
  static int topFor(int bitsInUse);
  // Whether a file using this many bits leaves room for a threshold.
  static bool testable(int bitsInUse) { return topFor(bitsInUse) - kBottom >= kMinSpan; }

  struct Trial {
    QDateTime started;
    int depth = 0;
    Version x = Version::A;
    Version answer = Version::A;
    std::array<int, 3> plays{};  // how often A, B and X were selected
    qint64 heardMs = 0;          // sound heard in the trial, A, B and X together
    bool correct = false;
  };
  struct Reversal {
    int trial;  // 0-based index of the trial at which the track turned
    int depth;  // N at that trial
  };

  // `top` is topFor() of the file: the highest N the track may reach.
  explicit Staircase(int top, Source source = BlindTest::systemSource(), Output output = {});
  void setOutput(Output output) { output_ = std::move(output); }

  // Only in setup; the start is clamped to the bounds. False once running.
  bool setStart(int depth);
  bool setMethod(Method m);
  int startDepth() const { return start_; }
  Method method() const { return method_; }
  int top() const { return top_; }

  // Draws the first X at the start depth and selects A.
  bool start();
  // Sets what plays and counts the selection. False when no trial is open.
  bool select(Choice c);
  // Records "X is A" or "X is B", moves the track and opens the next trial
  // or ends the test. False, taking nothing, when no trial is open.
  bool answer(Version v);
  void closeEarly();
  // Sound heard in the open trial; nothing when no trial is open.
  void heard(qint64 ms);

  State state() const { return state_; }
  bool running() const { return state_ == State::running; }
  // The open trial's depth (while running), else the last trial's.
  int depth() const { return depth_; }
  Choice selection() const { return selection_; }
  const Trial& open() const { return open_; }
  const std::vector<Trial>& results() const { return done_; }
  const std::vector<Reversal>& reversals() const { return reversals_; }
  // Every ended test but one that was never started is logged.
  bool logged() const { return state_ == State::finished || state_ == State::closedEarly; }

  // The mean of N at the last kEstimateReversals reversals and its standard
  // error (the sample deviation over √6); none with fewer reversals.
  struct Estimate {
    double mean;
    double standardError;
  };
  std::optional<Estimate> estimate() const;
  static Estimate estimateOf(const std::vector<int>& depths);
  Outcome outcome() const;
  // The answers at depths up to the estimate, where it says B was heard:
  // they must beat chance (p <= 0.05) for the estimate to count.
  struct Evidence {
    int trials = 0;
    int right = 0;
  };
  Evidence evidence() const;
  // The easiest depth any trial had.
  int lowestDepth() const;

  static QString methodName(Method m);
  // The plain sentence of the result: the threshold, or why there is none.
  QString resultText() const;

  // What the threshold depends on besides the file: the log holds them.
  struct Conditions {
    double volume = 1.0;
    // The volume when the test ended, where it differs.
    std::optional<double> volumeAtEnd;
    bool loopOn = false;
    int64_t loopFirst = 0;  // frames [first, end)
    int64_t loopEnd = 0;
    int sampleRate = 0;
    int bitsInUse = 0;
  };
  QString logText(const BlindLog::Facts& facts, const Conditions& conditions,
                  const QString& pictureName = QString()) const;
  // Writes the log into `dir` (made if missing), as threshold-test-DATE.txt;
  // `picture`, when given, first saves the track beside it under the same name
  // with .png, and the log names it if that worked. The log's path, or empty.
  using PictureWriter = std::function<bool(const QString& pngPath)>;
  QString writeLog(const QString& dir, const BlindLog::Facts& facts, const Conditions& conditions,
                   const PictureWriter& picture = {}) const;
  // Writes (or rewrites, whole) the log at `path`.
  bool writeLogTo(const QString& path, const BlindLog::Facts& facts, const Conditions& conditions,
                  const QString& pictureName) const;

 private:
  void openTrial();
  void play(bool reduced);
  // One step of the track; `up` is harder.
  void step(bool up);

  int top_;
  Source source_;
  Output output_;
  int start_ = kDefaultStart;
  Method method_ = Method::truncate;
  State state_ = State::setup;
  QDateTime begun_;
  int depth_ = kDefaultStart;
  int rightInRow_ = 0;
  // +1 after a step up, -1 after one down, 0 before the first; a step held at
  // a bound keeps the direction it meant.
  int direction_ = 0;
  Trial open_;
  Choice selection_ = Choice::A;
  std::vector<Trial> done_;
  std::vector<Reversal> reversals_;
};
