// SPDX-License-Identifier: MIT
#pragma once
// Logs of tests as the program writes them, of one file or another: the
// folders the earlier-attempts tests read, and the fuzzer's starting corpus.

#include <QString>

#include <ostream>
#include <string>
#include <vector>

namespace attemptlogs {

// The file whose earlier tests are looked up, and another one.
inline const QString kThis = QString(64, QLatin1Char('a'));
inline const QString kOther = QString(64, QLatin1Char('b'));

// Writes the log of a finished (or, with `closeAfter`, closed early) test of
// `trials` in which the first `right` answers are right; its path, or empty.
QString writeLog(const QString& dir, const QString& sha, int trials, int right, int closeAfter = -1);
// Writes the log of a threshold test of `sha` closed early after six
// answers; its path, or empty.
QString writeThresholdLog(const QString& dir, const QString& sha);

struct Log {
  const QString& sha;
  int trials;
  int right;
};
// The folder the tests start from: three finished tests of this file,
// 11, 9 and 14 of 16, and one of another file.
inline const std::vector<Log>& startingFolder() {
  static const std::vector<Log> logs = {{kThis, 16, 11}, {kOther, 16, 16}, {kThis, 16, 9}, {kThis, 16, 14}};
  return logs;
}

// Texts in a log's place that no test of the program could have written,
// though they look like its logs of this file: the reader skips each one.
struct NotOurs {
  const char* name;  // a test's name
  std::string text;
};
inline void PrintTo(const NotOurs& row, std::ostream* os) { *os << row.name; }

inline std::vector<NotOurs> notOurs() {
  const std::string head = "Velmora 1.0.0 blind ABX test: full resolution (A) against 16 bits, truncated (B)\n"
                           "Date: 2026-01-01T12:00:00.250Z\nSHA-256: " + kThis.toStdString() + "\n";
  return {
      // Counting its answer sets would hold the window far longer than anyone waits.
      {"moreTrialsThanATestMayHave", head + "Result: 1 of 2000000 correct\n"},
      {"trialsBeyondAnInt", head + "Result: 1 of 99999999999 correct\n"},
      {"moreRightThanTrials", head + "Result: 17 of 16 correct\n"},
      {"moreAnswersThanTrials", head + "Closed early after 5 of 3 trials (1 correct so far): no p-value\n"},
      {"noResult", head + "Trials: 16\n"},
      {"noSha", "Velmora 1.0.0 blind ABX test: full resolution (A) against 16 bits, truncated (B)\n"
                "Result: 11 of 16 correct\n"},
  };
}

}  // namespace attemptlogs
