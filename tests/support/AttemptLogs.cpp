// SPDX-License-Identifier: MIT
#include "AttemptLogs.h"

#include "BlindLog.h"
#include "BlindTest.h"
#include "PsiThreshold.h"
#include "ThresholdLog.h"

#include <atomic>

namespace attemptlogs {

QString writeLog(const QString& dir, const QString& sha, int trials, int right, int closeAfter) {
  std::atomic<bool> flag{false};
  BlindTest test([] { return BlindTest::Version::A; }, &flag);
  test.setTrials(trials);
  test.start();
  // Zero still closes the test, before its first answer; only a negative value runs it to the end.
  const int answers = closeAfter < 0 ? trials : closeAfter;
  // The source gives A on every trial, so A is right and B wrong: 16 trials with `right` 11 answer
  // A for i 0 to 10 and B for 11 to 15.
  for (int i = 0; i < answers; ++i) test.answer(i < right ? BlindTest::Version::A : BlindTest::Version::B);
  if (closeAfter >= 0) test.closeEarly();
  BlindLog::Facts facts;
  facts.fileName = QStringLiteral("take.wav");
  facts.sha256 = sha;
  return BlindLog::write(dir, test, facts);
}

QString writeThresholdLog(const QString& dir, const QString& sha) {
  PsiThreshold s(23, [] { return BlindTest::Version::A; });
  s.start();
  // The source gives only A here too, so all six answers are right.
  for (int i = 0; i < 6; ++i) s.answer(BlindTest::Version::A);
  s.closeEarly();
  BlindLog::Facts facts;
  facts.sha256 = sha;
  return ThresholdLog::write(dir, s, facts, ThresholdLog::Conditions{});
}

}  // namespace attemptlogs
