// SPDX-License-Identifier: MIT
#pragma once

#include "AbxTest.h"
#include "ReducedVersion.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A test that looks for the bit depth at which a listener stops telling full
// resolution (A) from the reduced version (B): each trial is an ABX trial at
// one depth, and a procedure picks the next depth from the answers so far.
// The window, the log and the picture know a threshold test only through
// this class, so that how the next depth is chosen stays the procedure's own.
//
// A simulated listener drives one in a plain loop: start(); while running(),
// read depth() and open().x and give answer(); then outcome() and estimate().
class ThresholdTest : public AbxTest {
 public:
  using Method = ReducedVersion::Method;
  // The number, or why there is none.
  enum class Outcome { pending, threshold, topBound, notHeard, closedEarly };
  // Sets what plays: full resolution, or the reduced version at `depth` bits.
  using Output = std::function<void(bool reduced, int depth)>;

  static constexpr int kBottom = ReducedVersion::kMinBits;
  // With fewer depths than this between the bounds, every estimate would lie
  // close to one of them.
  static constexpr int kMinSpan = 3;
  // The highest depth worth testing: one below the bits the file really uses,
  // and no more than a reduced version can have.
  static int topFor(int bitsInUse);
  // Whether a file using this many bits leaves room for a threshold.
  static bool testable(int bitsInUse) { return topFor(bitsInUse) - kBottom >= kMinSpan; }
  static QString methodName(Method m);

  // `top` is topFor() of the file: the highest depth a trial may have.
  ThresholdTest(int top, Source source, Output output);
  void setOutput(Output output) { output_ = std::move(output); }

  // Only in setup. False once running.
  bool setMethod(Method m);
  Method method() const { return method_; }
  int top() const { return top_; }
  // The easiest and the hardest depth any trial had.
  int lowestDepth() const;
  int highestDepth() const;
  // Every ended test but one that was never started is logged.
  bool logged() const override { return state() == State::finished || state() == State::closedEarly; }

  // The open trial's depth (while running), else where the next would be.
  virtual int depth() const = 0;
  // The threshold and its 95 % interval.
  struct Estimate {
    double mean = 0.0;
    double low = 0.0;
    double high = 0.0;
    double width() const { return high - low; }
  };
  // The number the listener is given: only with Outcome::threshold.
  virtual std::optional<Estimate> estimate() const = 0;
  virtual Outcome outcome() const = 0;
  // What the procedure knew once trial `index` (0-based) was answered: the
  // picture's band.
  virtual Estimate after(size_t index) const = 0;

  // What the log says of the procedure: its rule, before the trials, what it
  // knew after trial `index` (0-based), on that trial's line, and what it
  // found, after the trials.
  virtual QStringList ruleLines() const = 0;
  virtual QString trialNote(size_t index) const = 0;
  virtual QStringList courseLines() const = 0;
  // What a finished test takes, for the setup, on a passage this long.
  virtual QString lengthText(double passageSeconds) const = 0;

 protected:
  void play(bool reduced) override;
  void closed() override { play(false); }

 private:
  int top_;
  Output output_;
  Method method_ = Method::truncate;
};
