// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// An exact count of answer sets: the number of ways to be right at least k
// times in n trials, for n beyond what 128 bits hold (several tests together).
class BigCount {
 public:
  BigCount() = default;
  explicit BigCount(uint32_t v) : limbs_{v} { trim(); }
  // sum over i >= k of C(n, i)
  static BigCount tail(int n, int k);
  BigCount& operator+=(const BigCount& other);
  // Exact division only: C(n, i) * (n - i) / (i + 1).
  void multiply(uint32_t factor);
  void divideExactly(uint32_t divisor);
  bool isZero() const { return limbs_.empty(); }
  QString decimal() const;
  // this / 2^n, rounded to the nearest double.
  double over2ToThe(int n) const;

 private:
  void trim();
  std::vector<uint32_t> limbs_;  // least significant first
};

// Every earlier test of one file that the log folder holds, found by the
// file's SHA-256, so that a listener sees all their attempts, not just the
// lucky one.
struct EarlierAttempts {
  struct Attempt {
    QString log;  // the log's file name
    QDateTime date;
    int trials = 0;
    int answered = 0;
    int correct = 0;
    bool finished = false;  // false: closed early
  };
  std::vector<Attempt> tests;  // oldest first
  // Logs that could not be read or understood, by file name.
  QStringList unreadable;
  // The file's SHA-256 was not known, so no log could be told for its own.
  bool fileUnknown = false;

  // Reads every *.txt log in `dir` and keeps the tests of `sha256`. Other
  // files' logs are left out without a word; a missing folder is no test.
  // `except` names a log to pass over: the running test's own, once written.
  static EarlierAttempts read(const QString& dir, const QString& sha256, const QString& except = QString());

  // "Your 4th test of this file: earlier 11 of 16, 9 of 16, 14 of 16.",
  // "Your first test of this file.", or why the earlier ones can't be found.
  QString summary() const;
  // "1 log could not be read and was skipped: blind-test-x.txt", or empty.
  QString skippedNote() const;

  // All finished tests of this file and, when `thisFinished`, this one
  // (k of n), counted together.
  struct Combined {
    int tests = 0;
    int correct = 0;
    int trials = 0;
    BigCount count;  // answer sets at least this good, of 2^trials
    double p = 1.0;
    // The first finished test's own result, the one that was not chosen.
    int firstCorrect = 0;
    int firstTrials = 0;
  };
  Combined combined(bool thisFinished, int k, int n) const;
  // "All 4 finished tests of this file together: 45 of 64 correct, p = 0.00031."
  // and its caveat; empty when there is only one test to count.
  static QString combinedText(const Combined& c);
  static QString caveat(const Combined& c);
};

// "1st", "2nd", "3rd", "4th", "11th", "21st"...
QString ordinal(int n);
