// SPDX-License-Identifier: MIT
// The threshold test's procedure on scripted answers: its posterior's
// interval, the choice of the next depth, when it stops and what it says,
// what each selection plays, and the log.

#include "PsiThreshold.h"
#include "ThresholdLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Version = PsiThreshold::Version;
using Choice = PsiThreshold::Choice;
using Outcome = PsiThreshold::Outcome;
using Summary = PsiPosterior::Summary;

// --- the interval ---------------------------------------------------------

struct Mass {
  const char* name;
  std::vector<double> thresholds;
  std::vector<double> mass;
  Summary expected;
};

void PrintTo(const Mass& m, std::ostream* os) { *os << m.name; }

class Interval : public ::testing::TestWithParam<Mass> {};

// Each value's mass lies evenly on its bin, halfway to its neighbours, and the
// end bins stop at the grid's ends.
TEST_P(Interval, IsTheMarginalsCentralNinetyFivePercent) {
  const Mass& m = GetParam();
  const Summary s = PsiPosterior::summaryOf(m.thresholds, m.mass);
  EXPECT_NEAR(s.mean, m.expected.mean, 1e-9);
  EXPECT_NEAR(s.low, m.expected.low, 1e-9);
  EXPECT_NEAR(s.high, m.expected.high, 1e-9);
  EXPECT_GE(s.low, m.thresholds.front()) << "past the easy bound";
  EXPECT_LE(s.high, m.thresholds.back()) << "past the hard bound";
}

std::vector<double> grid(double from, double to) {
  std::vector<double> g;
  for (int i = 0; from + i * 0.1 <= to + 1e-9; ++i) g.push_back(from + i * 0.1);
  return g;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Interval,
    ::testing::Values(
        // 171 values of 1/171 each: the 2.5 % point lies 3.275 bins past the
        // first (half) bin.
        Mass{"even", grid(6.0, 23.0), std::vector<double>(171, 1.0), {14.5, 6.3775, 22.6225}},
        // Piled at the easy bound and skewed: the normal interval of its mean
        // and SD (6.075 ± 1.96 · 0.0887) would reach below 6.
        Mass{"skewedAtTheBound", {6.0, 6.1, 6.2, 6.3}, {0.5, 0.3, 0.15, 0.05}, {6.075, 6.0025, 6.275}},
        // The same, unnormalised.
        Mass{"unnormalised", {6.0, 6.1, 6.2, 6.3}, {10.0, 6.0, 3.0, 1.0}, {6.075, 6.0025, 6.275}},
        // All on one value: its own bin.
        Mass{"onePoint", {14.0, 14.1, 14.2, 14.3}, {0.0, 0.0, 1.0, 0.0}, {14.2, 14.1525, 14.2475}}),
    [](const ::testing::TestParamInfo<Mass>& info) { return std::string(info.param.name); });

// --- the next depth ---------------------------------------------------------

double entropy(const std::vector<double>& m) {
  double h = 0.0;
  for (double v : m) {
    if (v > 0.0) h -= v * std::log(v);
  }
  return h;
}

// The expected entropy the long way: the posterior after each answer, weighted
// by the answer's chance.
double expectedEntropyByUpdating(const PsiPosterior& p, int depth) {
  PsiPosterior right = p;
  PsiPosterior wrong = p;
  right.update(depth, true);
  wrong.update(depth, false);
  const double pRight = p.chanceOfRight(depth);
  return pRight * entropy(right.marginal()) + (1.0 - pRight) * entropy(wrong.marginal());
}

// A few answers that leave the posterior broad and lopsided.
PsiPosterior scripted() {
  PsiPosterior p(6, 23);
  for (auto [depth, right] : std::vector<std::pair<int, bool>>{
           {14, true}, {16, true}, {18, false}, {15, true}, {17, true}, {17, false}, {12, true}, {16, false}}) {
    p.update(depth, right);
  }
  return p;
}

TEST(NextDepth, TheExpectedEntropyIsThatOfTheAnswersPosteriors) {
  for (const PsiPosterior& p : {PsiPosterior(6, 23), scripted(), PsiPosterior(6, 15)}) {
    for (int n = p.bottom(); n <= p.top(); ++n) {
      EXPECT_NEAR(p.expectedEntropy(n), expectedEntropyByUpdating(p, n), 1e-9) << "at " << n << " bits";
    }
  }
}

// Which depth the test plays, trial by trial, under a script of answers: the
// one with the least expected entropy, wherever the posterior's mean is.
TEST(NextDepth, EveryTrialIsAtTheMostTellingDepth) {
  PsiThreshold test(23, [] { return Version::A; });
  test.start();
  int awayFromTheMean = 0;
  // Right well below 15 bits; at and above it, right only every third time.
  for (int i = 0; test.running() && i < 40; ++i) {
    const PsiPosterior& p = test.posterior();
    double least = 1e300;
    for (int n = p.bottom(); n <= p.top(); ++n) least = std::min(least, expectedEntropyByUpdating(p, n));
    EXPECT_NEAR(expectedEntropyByUpdating(p, test.depth()), least, 1e-9) << "trial " << i + 1;
    if (test.depth() != static_cast<int>(std::lround(test.interval().mean))) ++awayFromTheMean;
    test.answer(test.depth() < 15 || i % 3 == 0 ? Version::A : Version::B);
  }
  // Otherwise the check above couldn't tell the rule from "play the mean".
  EXPECT_GT(awayFromTheMean, 0);
}

// --- when it stops and what it says ---------------------------------------

struct Script {
  const char* name;
  int top;
  // Whether the answer at `depth` is right, for the `i`-th trial (0-based).
  std::function<bool(int depth, int i)> right;
  Outcome outcome;
  const char* sentence;  // a pattern
  int fewest;
  int most;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Rule : public ::testing::TestWithParam<Script> {};

TEST_P(Rule, StopsAndSaysWhatTheAnswersShow) {
  const Script& p = GetParam();
  PsiThreshold test(p.top, [] { return Version::A; });
  ASSERT_TRUE(test.start());
  EXPECT_EQ(test.outcome(), Outcome::pending);
  EXPECT_FALSE(test.estimate());
  for (int i = 0; test.running(); ++i) {
    ASSERT_LT(i, PsiThreshold::kMaxTrials) << "still running after the last trial";
    ASSERT_GE(test.depth(), PsiThreshold::kBottom);
    ASSERT_LE(test.depth(), p.top);
    EXPECT_EQ(test.resultText(), QStringLiteral("Trial %1").arg(i + 1));
    test.answer(p.right(test.depth(), i) ? Version::A : Version::B);
  }
  const int trials = static_cast<int>(test.results().size());
  EXPECT_GE(trials, p.fewest);
  EXPECT_LE(trials, p.most);
  EXPECT_EQ(test.state(), PsiThreshold::State::finished);
  EXPECT_EQ(test.outcome(), p.outcome);
  EXPECT_EQ(test.estimate().has_value(), p.outcome == Outcome::threshold) << "a number only with a threshold";
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(p.sentence)))
                  .match(test.resultText())
                  .hasMatch())
      << test.resultText().toStdString();
  EXPECT_FALSE(test.answer(Version::A)) << "an answer after the end was taken";
  // Each trial keeps the posterior after its answer; the last one's is the result's.
  const PsiThreshold::Estimate last = test.after(test.results().size() - 1);
  EXPECT_EQ(last.mean, test.interval().mean);
  EXPECT_LE(last.low, last.mean);
  EXPECT_LE(last.mean, last.high);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rule,
    ::testing::Values(
        // Hears it everywhere: the mass piles at the top, narrow, before the last trial.
        Script{"alwaysRight", 20, [](int, int) { return true; }, Outcome::topBound, "Still hearing it at 20 bits",
               PsiThreshold::kMinTrials, PsiThreshold::kMaxTrials - 1},
        // Never right: piled at the easy bound.
        Script{"alwaysWrong", 23, [](int, int) { return false; }, Outcome::notHeard,
               "No threshold: this listener did not tell them apart at any depth tried \\(6–\\d+ bits\\)",
               PsiThreshold::kMinTrials, PsiThreshold::kMinTrials},
        // Right every other time at any depth: chance, however long it runs.
        Script{"alternating", 23, [](int, int i) { return i % 2 == 0; }, Outcome::notHeard,
               "No threshold: this listener did not tell them apart at any depth tried \\(\\d+–\\d+ bits\\)",
               PsiThreshold::kMinTrials, PsiThreshold::kMaxTrials},
        // Always right up to 13 bits, right every third time above: about 14.
        Script{"hearsUpTo13", 23, [](int depth, int i) { return depth <= 13 || i % 3 == 0; }, Outcome::threshold,
               "You could tell B from full resolution down to 1[34]\\.\\d bits \\(95 % interval 1[234]\\.\\d–1[45]\\.\\d\\), "
               "on this passage, at this volume, with truncation\\.",
               PsiThreshold::kMinTrials, PsiThreshold::kMaxTrials}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(RuleStop, ItStopsOnceTheIntervalIsNarrowAndNotBefore) {
  // A listener right up to 13 bits and never above it gives a narrow interval soon.
  PsiThreshold test(23, [] { return Version::A; });
  test.start();
  while (test.running()) test.answer(test.depth() <= 13 ? Version::A : Version::B);
  const std::vector<AbxTest::Trial>& t = test.results();
  ASSERT_GE(t.size(), static_cast<size_t>(PsiThreshold::kMinTrials));
  EXPECT_LE(test.after(t.size() - 1).width(), PsiThreshold::kStopWidth);
  for (size_t i = PsiThreshold::kMinTrials - 1; i + 1 < t.size(); ++i) {
    EXPECT_GT(test.after(i).width(), PsiThreshold::kStopWidth) << "went on after trial " << i + 1;
  }
  const std::optional<PsiThreshold::Estimate> e = test.estimate();
  ASSERT_TRUE(e);
  EXPECT_LT(e->low, 14.0);
  EXPECT_GT(e->high, 13.0);
}

TEST(RuleRoom, OnlyAFileWithRoomAboveTheBottomCanBeTested) {
  EXPECT_EQ(PsiThreshold::topFor(24), 23);
  EXPECT_EQ(PsiThreshold::topFor(32), 23);
  EXPECT_EQ(PsiThreshold::topFor(16), 15);
  EXPECT_TRUE(PsiThreshold::testable(16));
  EXPECT_TRUE(PsiThreshold::testable(10));  // 6 .. 9
  EXPECT_FALSE(PsiThreshold::testable(9));  // 6 .. 8
  EXPECT_FALSE(PsiThreshold::testable(0));  // silence
  // The grid and the depths run from the bottom to the file's top.
  const PsiThreshold test(15, [] { return Version::A; });
  EXPECT_EQ(test.posterior().thresholds().front(), 6.0);
  EXPECT_NEAR(test.posterior().thresholds().back(), 15.0, 1e-9);
  EXPECT_EQ(test.posterior().thresholds().size(), 91u);
}

TEST(RuleSetup, TheMethodIsFixedOnceRunning) {
  PsiThreshold test(20, [] { return Version::A; });
  EXPECT_TRUE(test.setMethod(PsiThreshold::Method::tpdf));
  EXPECT_EQ(test.resultText(), QString());
  ASSERT_TRUE(test.start());
  EXPECT_FALSE(test.setMethod(PsiThreshold::Method::truncate));
  EXPECT_EQ(test.method(), PsiThreshold::Method::tpdf);
  EXPECT_FALSE(test.start());
}

TEST(RuleSetup, TheSetupSaysHowLongATestTakes) {
  EXPECT_EQ(PsiThreshold::durationText(20.0),
            QStringLiteral("A finished test takes about %1 trials: about %2 minutes at 20 s a trial.")
                .arg(PsiThreshold::kTypicalTrials)
                .arg(std::lround(PsiThreshold::kTypicalTrials * 20.0 / 60.0)));
  EXPECT_EQ(PsiThreshold::durationText(1.0),
            QStringLiteral("A finished test takes about %1 trials: about 1 minute at 1 s a trial.")
                .arg(PsiThreshold::kTypicalTrials));
}

TEST(RuleClosedEarly, GivesNoThresholdAndIsLogged) {
  PsiThreshold test(23, [] { return Version::A; });
  EXPECT_FALSE(test.logged());
  test.start();
  for (int i = 0; i < 5; ++i) test.answer(Version::A);
  test.closeEarly();
  EXPECT_EQ(test.state(), PsiThreshold::State::closedEarly);
  EXPECT_EQ(test.outcome(), Outcome::closedEarly);
  EXPECT_FALSE(test.estimate());
  EXPECT_EQ(test.resultText(), "Closed early after 5 trials: no threshold.");
  EXPECT_TRUE(test.logged());
  EXPECT_FALSE(test.answer(Version::A));
  EXPECT_FALSE(test.select(Choice::B));
}

// What each selection plays: A full, B the reduced version at the trial's N,
// X whichever X is, and full resolution once the test is over.
TEST(RuleOutput, EverySelectionPlaysItsVersionAtTheTrialsDepth) {
  std::deque<Version> xs{Version::B, Version::A, Version::B, Version::B};
  std::vector<std::pair<bool, int>> played;
  PsiThreshold test(
      23,
      [&xs] {
        const Version v = xs.front();
        xs.pop_front();
        return v;
      },
      [&played](bool reduced, int depth) { played.emplace_back(reduced, depth); });
  const int first = PsiPosterior(6, 23).bestDepth();
  test.start();
  EXPECT_EQ(test.depth(), first);
  const std::vector<std::pair<bool, int>> opened{{false, first}};
  EXPECT_EQ(played, opened) << "a trial opens on A";
  played.clear();
  test.select(Choice::B);
  test.select(Choice::X);
  test.select(Choice::A);
  test.answer(Version::B);  // right: X was B
  const int second = test.depth();
  test.select(Choice::X);
  const std::vector<std::pair<bool, int>> expected{
      {true, first}, {true, first}, {false, first}, {false, second}, {false, second}};
  EXPECT_EQ(played, expected);
  EXPECT_EQ(test.results()[0].plays, (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(test.open().depth, second);
  test.closeEarly();
  EXPECT_EQ(played.back(), std::make_pair(false, second));
}

// --- the log ------------------------------------------------------------------

class PsiLog : public ::testing::Test {
 protected:
  BlindLog::Facts facts() const {
    BlindLog::Facts f;
    f.version = QStringLiteral("9.9");
    f.fileName = QStringLiteral("song.wav");
    f.fileSize = 1234;
    f.sha256 = QString(64, QLatin1Char('a'));
    f.sampleRate = 96000;
    f.bits = 24;
    f.channels = 2;
    f.driver = QStringLiteral("disk");
    f.device = QStringLiteral("default");
    return f;
  }
  ThresholdLog::Conditions conditions(bool loop) const {
    ThresholdLog::Conditions c;
    c.volume = 0.5;
    c.loopOn = loop;
    c.loopFirst = 48000;
    c.loopEnd = 144000;
    c.sampleRate = 96000;
    c.bitsInUse = 24;
    return c;
  }
  QString read(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
  }
};

TEST_F(PsiLog, HoldsTheModelEveryTrialWithItsPosteriorAndTheResult) {
  int draws = 0;
  PsiThreshold test(23, [&draws] { return draws++ % 3 == 0 ? Version::B : Version::A; });
  test.setMethod(PsiThreshold::Method::tpdf);
  test.start();
  while (test.running()) {
    const Version x = test.open().x;
    test.select(Choice::B);
    test.select(Choice::X);
    test.select(Choice::X);
    test.heard(1200);
    test.heard(300);
    const bool right = test.depth() <= 13;
    test.answer(right ? x : (x == Version::A ? Version::B : Version::A));
  }
  test.heard(5000);  // after the end: no trial to count it for
  ASSERT_EQ(test.outcome(), Outcome::threshold);
  QTemporaryDir dir;
  QString drawnAt;
  const QString path = ThresholdLog::write(dir.filePath(QStringLiteral("logs")), test, facts(), conditions(true),
                                          [&drawnAt](const QString& png) {
                                       drawnAt = png;
                                       QFile f(png);
                                       return f.open(QIODevice::WriteOnly) && f.write("png") == 3;
                                     });
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("threshold-test-")));
  EXPECT_EQ(drawnAt, path.left(path.size() - 4) + QStringLiteral(".png"));
  const QString log = read(path);
  const PsiThreshold::Estimate e = *test.estimate();
  const PsiThreshold::Estimate first = test.after(0);
  const int firstDepth = test.results().front().depth;
  auto two = [](double v) { return QString::number(v, 'f', 2); };
  for (const QString& expected : {
           QStringLiteral("File: song.wav\n"), QStringLiteral("Bits in use: 24\n"), QStringLiteral("Volume: 0.50\n"),
           QStringLiteral("Loop: 0.500 s to 1.500 s (frames 48000 to 144000)\n"),
           QStringLiteral("Method: TPDF dither\n"),
           QStringLiteral("Model: P(right at N bits) = 0.5 + (0.5 - lapse) / (1 + e^((N - threshold) / slope))"),
           QStringLiteral("Grid: threshold 6.0 to 23.0 bits in 0.1 bit steps (171 values); slope 0.35, 0.5, 0.7, "
                          "1, 1.4, 2, 2.8 bits; lapse 0, 0.025, 0.05, 0.075, 0.1\n"),
           QStringLiteral("Priors: threshold and slope even over the grid; lapse weighted e^(-lapse / 0.03): "
                          "1.00, 0.43, 0.19, 0.08, 0.04\n"),
           QStringLiteral("the end once its 95 % interval is 2.0 bits wide or less after at least 12 trials, or "
                          "after 60 trials\n"),
           QStringLiteral("Trial 1, started "),
           QStringLiteral(": N %1 bits, X was B, answered B (correct); played A 0, B 1, X 2; heard 1.5 s; threshold "
                          "now %2 bits (95 % interval %3–%4)\n")
               .arg(firstDepth)
               .arg(two(first.mean), two(first.low), two(first.high)),
           QStringLiteral("Posterior: threshold %1 bits (95 % interval %2–%3), slope ")
               .arg(two(e.mean), two(e.low), two(e.high)),
           QStringLiteral("after %1 trials\n").arg(test.results().size()),
           test.resultText() + QLatin1Char('\n'), QStringLiteral("Track picture: threshold-test-")}) {
    EXPECT_TRUE(log.contains(expected)) << expected.toStdString() << "\nin:\n" << log.toStdString();
  }
  EXPECT_EQ(log.count(QStringLiteral("\nTrial ")), static_cast<int>(test.results().size()));
  EXPECT_EQ(log.count(QStringLiteral("; threshold now ")), static_cast<int>(test.results().size()));
  // A second test in the same second takes neither file of the first.
  const QString again = ThresholdLog::write(dir.filePath(QStringLiteral("logs")), test, facts(), conditions(true));
  EXPECT_NE(again, path);
  EXPECT_FALSE(read(again).contains(QStringLiteral("Track picture:")));
}

TEST_F(PsiLog, AClosedEarlyTestIsLoggedWithItsNotesAndWithoutAPictureItCouldNotSave) {
  PsiThreshold test(23, [] { return Version::A; });
  test.note(QStringLiteral("before the start: nothing to keep it with"));
  test.start();
  test.answer(Version::A);
  test.answer(Version::A);
  test.note(QStringLiteral("the output changed: s16le"));
  test.answer(Version::A);
  test.answer(Version::A);
  test.answer(Version::B);
  test.closeEarly();
  test.note(QStringLiteral("the output changed: s32le"));
  QTemporaryDir dir;
  ThresholdLog::Conditions c = conditions(false);
  c.volumeAtEnd = 2.0;
  const QString log = read(ThresholdLog::write(dir.path(), test, facts(), c, [](const QString&) { return false; }));
  EXPECT_TRUE(log.contains(QStringLiteral("Loop: off (the whole sound)\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Volume: 0.50, changed during the test to 2.00\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("; heard 0.0 s; threshold now ")));
  EXPECT_TRUE(log.contains(QStringLiteral("Method: truncation\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Closed early after 5 trials: no threshold.\n")));
  EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral(
      "\nTrial 2, [^\n]*\nDuring trial 3: the output changed: s16le\nTrial 3, [^\n]*\nTrial 4, [^\n]*\n"
      "During trial 5: the output changed: s32le\nTrial 5, [^\n]*\n"))))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("before the start")));
  EXPECT_FALSE(log.contains(QStringLiteral("Track picture:")));
  EXPECT_EQ(log.count(QStringLiteral("\nTrial ")), 5);
}

}  // namespace
