// SPDX-License-Identifier: MIT
// What keeps a blind test honest beyond one session: the listening rule that
// lets an answer count, and every earlier test of the same file, read back
// from the logs the tests wrote.

#include "AttemptLogs.h"
#include "BlindTest.h"
#include "EarlierAttempts.h"
#include "ListeningRule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using Version = BlindTest::Version;
using Answer = ListeningRule::Answer;

// ---- The listening rule, on a clock the test moves by hand.

struct Clock {
  qint64 now = 10000;
  ListeningRule::Clock fn() {
    return [this] { return now; };
  }
};

TEST(ListeningRule, NoAnswerCountsBeforeXIsPlayedAndASecondIsHeard) {
  Clock clock;
  ListeningRule rule(clock.fn());
  rule.newTrial();
  EXPECT_EQ(rule.check(), Answer::listenToXFirst) << "straight after the start";
  rule.heard(5000);
  EXPECT_EQ(rule.check(), Answer::listenToXFirst) << "5 s of A and B, but no X";
  rule.newTrial();
  rule.playedX();
  rule.heard(999);
  EXPECT_EQ(rule.check(), Answer::listenToXFirst) << "X played, 999 ms heard";
  rule.heard(1);
  EXPECT_EQ(rule.check(), Answer::counts) << "X played, 1 s heard";
  EXPECT_EQ(rule.heardMs(), 1000);
}

TEST(ListeningRule, AnAnswerGuardsTheNextHalfSecondEvenWhenTheNextTrialWasHeard) {
  Clock clock;
  ListeningRule rule(clock.fn());
  rule.newTrial();
  rule.playedX();
  rule.heard(1200);
  ASSERT_EQ(rule.check(), Answer::counts);
  rule.answered();
  rule.newTrial();
  EXPECT_EQ(rule.heardMs(), 0) << "a new trial starts unheard";
  EXPECT_FALSE(rule.xPlayed());
  // The sound heard is counted from the output, not this clock: a whole
  // second of it can be fed in while the clock stands.
  rule.playedX();
  rule.heard(1000);
  clock.now += 100;
  EXPECT_EQ(rule.check(), Answer::tooSoon) << "100 ms after the last answer";
  clock.now += 399;
  EXPECT_EQ(rule.check(), Answer::tooSoon) << "499 ms after the last answer";
  clock.now += 1;
  EXPECT_EQ(rule.check(), Answer::counts) << "500 ms after the last answer";
}

// ---- Exact counts beyond 128 bits.

TEST(BigCount, CountsEveryAnswerSetExactlyFarBeyondOneTest) {
  // Every answer set of 200 trials: 2^200.
  EXPECT_EQ(BigCount::tail(200, 0).decimal().toStdString(),
            "1606938044258990275541962092341162602522202993782792835301376");
  EXPECT_EQ(BigCount::tail(200, 0).over2ToThe(200), 1.0);
  EXPECT_EQ(BigCount::tail(200, 201).decimal().toStdString(), "0");
  // The 128-bit count agrees where both can count.
  for (const auto& [n, k] : std::vector<std::pair<int, int>>{{16, 12}, {100, 59}, {100, 50}, {64, 46}}) {
    BlindTest::Count c = BlindTest::tailCount(n, k);
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
      c /= 10;
    } while (c != 0);
    EXPECT_EQ(BigCount::tail(n, k).decimal().toStdString(), digits) << n << ", " << k;
    EXPECT_DOUBLE_EQ(BigCount::tail(n, k).over2ToThe(n), BlindTest::pValue(n, k)) << n << ", " << k;
  }
  // Half of 2^401 lies above 200 right answers, by symmetry.
  BigCount upper = BigCount::tail(401, 201);
  upper += upper;
  EXPECT_EQ(upper.decimal(), BigCount::tail(401, 0).decimal());
}

// ---- Earlier tests read from the logs.

using attemptlogs::kOther;
using attemptlogs::kThis;
using attemptlogs::writeLog;

// The tail of Binomial(n, 1/2) from k on, counted on Pascal's triangle.
std::string pascalTail(int n, int k) {
  std::vector<unsigned __int128> row{1};
  for (int i = 1; i <= n; ++i) {
    std::vector<unsigned __int128> next(row.size() + 1, 0);
    for (size_t j = 0; j < row.size(); ++j) {
      next[j] += row[j];
      next[j + 1] += row[j];
    }
    row = next;
  }
  unsigned __int128 sum = 0;
  for (int i = k; i <= n; ++i) sum += row[static_cast<size_t>(i)];
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(sum % 10)));
    sum /= 10;
  } while (sum != 0);
  return s;
}

class Attempts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const attemptlogs::Log& l : attemptlogs::startingFolder()) {
      ASSERT_FALSE(writeLog(dir.path(), l.sha, l.trials, l.right).isEmpty());
    }
  }
  QTemporaryDir dir;
};

TEST_F(Attempts, ThreeEarlierTestsOfTheFileAreNamedAndCountedTogetherWithThisOne) {
  const EarlierAttempts earlier = EarlierAttempts::read(dir.path(), kThis);
  ASSERT_EQ(earlier.tests.size(), 3u) << "the other file's test is not one of these";
  EXPECT_TRUE(earlier.unreadable.isEmpty());
  EXPECT_EQ(earlier.summary().toStdString(), "Your 4th test of this file: earlier 11 of 16, 9 of 16, 14 of 16.");

  // This test: 12 of 16. All four: 46 of 64.
  const EarlierAttempts::Combined c = earlier.combined(true, 12, 16);
  EXPECT_EQ(c.tests, 4);
  EXPECT_EQ(c.correct, 46);
  EXPECT_EQ(c.trials, 64);
  EXPECT_EQ(c.count.decimal().toStdString(), pascalTail(64, 46));
  EXPECT_DOUBLE_EQ(c.p, std::stod(pascalTail(64, 46)) / 18446744073709551616.0);
  EXPECT_EQ(EarlierAttempts::combinedText(c).toStdString(),
            "All 4 finished tests of this file together: 46 of 64 correct, p = " +
                BlindTest::formatP(c.p).toStdString() + ".");
  // The first test's own p: 11 of 16, 6885 / 2^16.
  EXPECT_EQ(EarlierAttempts::caveat(c).toStdString(),
            "Tests combined after seeing their results overstate the evidence; the first test's p-value is the "
            "honest one (11 of 16, p = 0.11).");

  // Closed early, this test joins no count.
  const EarlierAttempts::Combined without = earlier.combined(false, 2, 16);
  EXPECT_EQ(without.correct, 34);
  EXPECT_EQ(without.trials, 48);
  EXPECT_EQ(without.count.decimal().toStdString(), pascalTail(48, 34));
}

TEST_F(Attempts, ALogThatCannotBeReadIsSkippedWithANote) {
  // A log cut short before its result, text that is no log, and a log this
  // user may not read.
  const QString cut = writeLog(dir.path(), kThis, 16, 3);
  QFile file(cut);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray text = file.readAll();
  file.close();
  text.truncate(text.indexOf("Result:"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
  file.close();
  QFile garbage(dir.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("shopping: milk\n");
  garbage.close();
  // Not a log by its name: not looked at.
  QFile other(dir.filePath(QStringLiteral("picture.png")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  const EarlierAttempts earlier = EarlierAttempts::read(dir.path(), kThis);
  EXPECT_EQ(earlier.tests.size(), 3u);
  EXPECT_EQ(earlier.unreadable, (QStringList{QFileInfo(cut).fileName(), QStringLiteral("notes.txt")}));
  EXPECT_EQ(earlier.skippedNote().toStdString(),
            "2 logs could not be read and were skipped: " + QFileInfo(cut).fileName().toStdString() + ", notes.txt");
  EXPECT_EQ(earlier.summary().toStdString(), "Your 4th test of this file: earlier 11 of 16, 9 of 16, 14 of 16.");
}

TEST_F(Attempts, AThresholdTestsLogOfTheFileIsNeitherCountedNorCalledUnreadable) {
  ASSERT_FALSE(attemptlogs::writeThresholdLog(dir.path(), kThis).isEmpty());
  const EarlierAttempts earlier = EarlierAttempts::read(dir.path(), kThis);
  EXPECT_EQ(earlier.tests.size(), 3u);
  EXPECT_TRUE(earlier.unreadable.isEmpty()) << earlier.skippedNote().toStdString();
}

TEST_F(Attempts, ATestClosedEarlyIsNamedButNotCounted) {
  ASSERT_FALSE(writeLog(dir.path(), kThis, 20, 2, 3).isEmpty());
  const EarlierAttempts earlier = EarlierAttempts::read(dir.path(), kThis);
  EXPECT_EQ(earlier.summary().toStdString(),
            "Your 5th test of this file: earlier 11 of 16, 9 of 16, 14 of 16, closed early after 3 of 20 trials (2 "
            "right).");
  EXPECT_EQ(earlier.combined(false, 0, 0).trials, 48);
}

TEST(AttemptsAlone, TheFirstTestOfAFileSaysSoAndCombinesNothing) {
  QTemporaryDir dir;
  const EarlierAttempts none = EarlierAttempts::read(dir.filePath(QStringLiteral("missing")), kThis);
  EXPECT_EQ(none.summary().toStdString(), "Your first test of this file.");
  // A file that couldn't be hashed has no earlier tests to tell apart: it says so.
  EXPECT_EQ(EarlierAttempts::read(dir.path(), QString()).summary().toStdString(),
            "Your earlier tests of this file can't be looked up: its SHA-256 is not known.");
  EXPECT_TRUE(none.skippedNote().isEmpty());
  EXPECT_TRUE(EarlierAttempts::combinedText(none.combined(true, 12, 16)).isEmpty());
  EXPECT_EQ(ordinal(2).toStdString(), "2nd");
  EXPECT_EQ(ordinal(3).toStdString(), "3rd");
  EXPECT_EQ(ordinal(11).toStdString(), "11th");
  EXPECT_EQ(ordinal(22).toStdString(), "22nd");
}

TEST(AttemptsAlone, TestsBegunInTheSameMillisecondKeepTheOrderTheirLogNamesGive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The first log takes the plain name, the next ones -2, -3, ... -10: by
  // name alone "-10" and "-2" sort before it.
  const struct {
    const char* name;
    int right;
  } logs[] = {{"blind-test-20260101-120000-10.txt", 5}, {"blind-test-20260101-120000-2.txt", 7},
              {"blind-test-20260101-120000.txt", 6}};
  for (const auto& l : logs) {
    const QString written = writeLog(dir.path(), kThis, 16, l.right);
    ASSERT_FALSE(written.isEmpty());
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    ASSERT_TRUE(f.remove());
    text.replace(QRegularExpression(QStringLiteral("^Date: .*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("Date: 2026-01-01T12:00:00.250Z"));
    QFile same(dir.filePath(QLatin1String(l.name)));
    ASSERT_TRUE(same.open(QIODevice::WriteOnly));
    same.write(text.toUtf8());
  }
  EXPECT_EQ(EarlierAttempts::read(dir.path(), kThis).summary().toStdString(),
            "Your 4th test of this file: earlier 6 of 16, 7 of 16, 5 of 16.");
}

class ALogNoTestOfOursWrote : public ::testing::TestWithParam<attemptlogs::NotOurs> {};

TEST_P(ALogNoTestOfOursWrote, IsSkippedAsUnreadableAndJoinsNoCount) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = QStringLiteral("blind-test-20260101-120000.txt");
  QFile file(dir.filePath(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().text.c_str());
  file.close();
  const EarlierAttempts earlier = EarlierAttempts::read(dir.path(), kThis);
  EXPECT_EQ(earlier.unreadable, QStringList{name});
  // Counted, a log of millions of trials would hold this test far past its time.
  ASSERT_TRUE(earlier.tests.empty());
  EXPECT_EQ(earlier.combined(true, 12, 16).trials, 16);
}

INSTANTIATE_TEST_SUITE_P(Texts, ALogNoTestOfOursWrote, ::testing::ValuesIn(attemptlogs::notOurs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
