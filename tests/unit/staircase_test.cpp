// SPDX-License-Identifier: MIT
// The threshold test's staircase: its rule on scripted answers, a simulated
// listener with a known threshold, what each selection plays, and the log.

#include "Staircase.h"
#include "ThresholdLog.h"
#include "SwitchModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Version = Staircase::Version;
using Choice = Staircase::Choice;
using Outcome = Staircase::Outcome;

// Answers "R" (right) or "W" (wrong), in order; X is always A, so right is A.
void answerAll(Staircase& s, const std::string& answers) {
  for (char c : answers) {
    if (c == ' ') continue;
    ASSERT_TRUE(s.answer(c == 'R' ? Version::A : Version::B)) << "answer refused before its end";
  }
}

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

struct Script {
  const char* name;
  int top;
  int start;
  std::string answers;
  std::vector<int> depths;  // N at each trial; empty: not checked
  std::vector<std::pair<int, int>> reversals;  // 1-based trial, N
  Staircase::State state;
  int next;  // N of the trial that would come next (or the last one's)
  Outcome outcome;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Rule : public ::testing::TestWithParam<Script> {};

TEST_P(Rule, MovesTurnsHoldsAndEndsAsTheScriptSays) {
  const Script& p = GetParam();
  Staircase s(p.top, [] { return Version::A; });
  ASSERT_TRUE(s.setStart(p.start));
  ASSERT_TRUE(s.start());
  std::vector<int> depths;
  for (char c : p.answers) {
    if (c == ' ') continue;
    ASSERT_TRUE(s.running()) << "ended before trial " << depths.size() + 1;
    depths.push_back(s.depth());
    s.answer(c == 'R' ? Version::A : Version::B);
  }
  if (!p.depths.empty()) {
    EXPECT_EQ(depths, p.depths);
  }
  std::vector<std::pair<int, int>> reversals;
  for (const Staircase::Reversal& r : s.reversals()) reversals.emplace_back(r.trial + 1, r.depth);
  EXPECT_EQ(reversals, p.reversals);
  EXPECT_EQ(s.state(), p.state);
  EXPECT_EQ(s.depth(), p.next);
  EXPECT_EQ(s.outcome(), p.outcome);
  for (const Staircase::Trial& t : s.results()) EXPECT_TRUE(t.depth >= Staircase::kBottom && t.depth <= p.top);
  if (s.state() == Staircase::State::finished) {
    EXPECT_FALSE(s.answer(Version::A)) << "an answer after the end was taken";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rule,
    ::testing::Values(
        // Two-bit steps until the first turn; the turn and all after it are one bit.
        Script{"steps", 23, 12, "RRRR W RR W W RR", {12, 12, 14, 14, 16, 15, 15, 16, 15, 14, 14},
               {{5, 16}, {7, 15}, {8, 16}, {11, 14}}, Staircase::State::running, 15, Outcome::pending},
        // A first two-bit step down from 7 stops at 6; wrong answers keep it there.
        Script{"bottomHeld", 23, 7, "W W W W RR W", {7, 6, 6, 6, 6, 6, 7}, {{6, 6}, {7, 7}},
               Staircase::State::running, 6, Outcome::pending},
        // Right answers at the top keep it there and are no turn; the wrong one is.
        Script{"topHeld", 15, 12, "RRRR RR W", {12, 12, 14, 14, 15, 15, 15}, {{7, 15}},
               Staircase::State::running, 14, Outcome::pending},
        // Right answers held at a top it started on still mean "up": the wrong one turns it.
        Script{"startAtTop", 15, 15, "RR W", {15, 15, 15}, {{3, 15}}, Staircase::State::running, 14,
               Outcome::pending},
        // The eighth reversal ends it; the estimate takes the last six (15 14 15 14 15 14).
        Script{"endsAfterEightReversals", 23, 12, "RRRR W W RR W RR W RR W RR",
               {12, 12, 14, 14, 16, 15, 14, 14, 15, 14, 14, 15, 14, 14, 15, 14, 14},
               {{5, 16}, {8, 14}, {9, 15}, {11, 14}, {12, 15}, {14, 14}, {15, 15}, {17, 14}},
               Staircase::State::finished, 15, Outcome::threshold},
        // Sixty trials end it: four turns, the track mid-range, so too few turns.
        Script{"endsAfterSixtyTrials", 23, 12, "RRRR" + repeat('W', 8) + repeat('R', 22) + repeat('W', 10) +
                                                   repeat('R', 16),
               {}, {{5, 16}, {14, 8}, {35, 19}, {46, 9}}, Staircase::State::finished, 17, Outcome::fewReversals},
        // Turns between 10 and 11, but 16 of 30 right at 10 bits and below: chance, so no threshold.
        Script{"chanceBelowTheEstimate", 23, 12, "WWW" + repeat('W', 12) + "RRRRRRRRRR W RR W RR W RR W", {},
               {{17, 6}, {26, 11}, {28, 10}, {29, 11}, {31, 10}, {32, 11}, {34, 10}, {35, 11}},
               Staircase::State::finished, 10, Outcome::bottomBound},
        // Always right: the top after five steps, sixty trials, no turn.
        Script{"alwaysRight", 20, 12, repeat('R', 60), {}, {}, Staircase::State::finished, 20, Outcome::topBound},
        // Always wrong: down to the bottom and held there for sixty trials.
        Script{"alwaysWrong", 23, 12, repeat('W', 60), {}, {}, Staircase::State::finished, 6,
               Outcome::bottomBound}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(RuleStart, TheStartIsClampedToTheBoundsAndFixedOnceRunning) {
  Staircase s(20, [] { return Version::A; });
  EXPECT_EQ(s.startDepth(), 12);
  EXPECT_TRUE(s.setStart(3));
  EXPECT_EQ(s.startDepth(), 6);
  EXPECT_TRUE(s.setStart(22));
  EXPECT_EQ(s.startDepth(), 20);
  // A file with few bits in use starts below the default.
  EXPECT_EQ(Staircase(9, [] { return Version::A; }).startDepth(), 9);
  ASSERT_TRUE(s.start());
  EXPECT_FALSE(s.setStart(10));
  EXPECT_FALSE(s.setMethod(Staircase::Method::tpdf));
  EXPECT_FALSE(s.start());
  EXPECT_EQ(s.depth(), 20);
}

TEST(RuleRoom, OnlyAFileWithRoomAboveTheBottomCanBeTested) {
  EXPECT_EQ(Staircase::topFor(24), 23);
  EXPECT_EQ(Staircase::topFor(32), 23);
  EXPECT_EQ(Staircase::topFor(16), 15);
  EXPECT_TRUE(Staircase::testable(16));
  EXPECT_TRUE(Staircase::testable(10));  // 6 .. 9
  EXPECT_FALSE(Staircase::testable(9));  // 6 .. 8: every estimate within a bit of a bound
  EXPECT_FALSE(Staircase::testable(0));  // silence
}

TEST(RuleEstimate, MeanAndStandardErrorOfKnownReversals) {
  // mean 88/6; deviations squared sum to 10/3; sd √(2/3); over √6: 1/3.
  const Staircase::Estimate e = Staircase::estimateOf({14, 15, 14, 16, 15, 14});
  EXPECT_NEAR(e.mean, 88.0 / 6.0, 1e-12);
  EXPECT_NEAR(e.standardError, 1.0 / 3.0, 1e-12);
  const Staircase::Estimate flat = Staircase::estimateOf({15, 15, 15, 15, 15, 15});
  EXPECT_EQ(flat.mean, 15.0);
  EXPECT_EQ(flat.standardError, 0.0);
}

TEST(RuleEstimate, TheResultSentenceNamesDepthSpreadAndMethod) {
  Staircase s(23, [] { return Version::A; });
  s.setMethod(Staircase::Method::tpdf);
  s.start();
  answerAll(s, "RRRR W W RR W RR W RR W RR");
  ASSERT_EQ(s.state(), Staircase::State::finished);
  const std::optional<Staircase::Estimate> e = s.estimate();
  ASSERT_TRUE(e);
  EXPECT_DOUBLE_EQ(e->mean, 14.5);
  EXPECT_NEAR(e->standardError, std::sqrt(0.3) / std::sqrt(6.0), 1e-12);
  EXPECT_EQ(s.resultText(),
            "You told full resolution from B down to about 14.5 bits (±0.2) on this passage, at this volume, "
            "with TPDF dither.");
}

struct Bound {
  int top;
  std::string answers;
  const char* sentence;
};

void PrintTo(const Bound& b, std::ostream* os) { *os << b.sentence; }

class BoundSentence : public ::testing::TestWithParam<Bound> {};

TEST_P(BoundSentence, SaysWhyThereIsNoThreshold) {
  Staircase s(GetParam().top, [] { return Version::A; });
  s.start();
  answerAll(s, GetParam().answers);
  EXPECT_EQ(s.resultText(), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundSentence,
    ::testing::Values(Bound{20, repeat('R', 60), "No threshold found: still hearing it at 20 bits, the most this file allows."},
                      Bound{23, repeat('W', 60), "No threshold found: not heard even at 6 bits."},
                      // Turns between 6 and 7 give an estimate within a bit of the bottom.
                      Bound{23, "WWW RR W RR W RR W RR W", "No threshold found: not heard even at 6 bits."},
                      Bound{23, "RRRR" + repeat('W', 8) + repeat('R', 22) + repeat('W', 10) + repeat('R', 16),
                            "No threshold found: the track turned only 4 times in 60 trials; 6 turns are needed."},
                      Bound{23, "RRRR W", "Trial 6"}));

TEST(RuleClosedEarly, GivesNoThresholdAndIsLogged) {
  Staircase s(23, [] { return Version::A; });
  EXPECT_FALSE(s.logged());
  s.start();
  answerAll(s, "RRRR W");
  s.closeEarly();
  EXPECT_EQ(s.state(), Staircase::State::closedEarly);
  EXPECT_EQ(s.outcome(), Outcome::closedEarly);
  EXPECT_EQ(s.resultText(), "Closed early after 5 trials: no threshold.");
  EXPECT_TRUE(s.logged());
  EXPECT_FALSE(s.answer(Version::A));
  EXPECT_FALSE(s.select(Choice::B));
}

// What each selection plays: A full, B the reduced version at the trial's N,
// X whichever X is, and full resolution once the test is over.
TEST(RuleOutput, EverySelectionPlaysItsVersionAtTheTrialsDepth) {
  std::deque<Version> xs{Version::B, Version::A, Version::B, Version::B};
  std::vector<std::pair<bool, int>> played;
  Staircase s(
      23,
      [&xs] {
        const Version v = xs.front();
        xs.pop_front();
        return v;
      },
      [&played](bool reduced, int depth) { played.emplace_back(reduced, depth); });
  s.start();
  const std::vector<std::pair<bool, int>> opened{{false, 12}};
  EXPECT_EQ(played, opened) << "a trial opens on A";
  played.clear();
  s.select(Choice::B);
  s.select(Choice::X);
  s.select(Choice::A);
  s.answer(Version::B);  // right: X was B
  s.select(Choice::X);
  s.answer(Version::A);  // right: the second in a row, so N goes to 14
  s.select(Choice::X);
  s.select(Choice::B);
  // B, X (B), A; the second trial opens on A, X (A); the third opens at 14, X (B), B.
  const std::vector<std::pair<bool, int>> expected{{true, 12},  {true, 12},  {false, 12}, {false, 12},
                                                   {false, 12}, {false, 14}, {true, 14},  {true, 14}};
  EXPECT_EQ(played, expected);
  EXPECT_EQ(s.results()[0].plays, (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(s.open().depth, 14);
  s.closeEarly();
  EXPECT_EQ(played.back(), std::make_pair(false, 14));
}

// The switch's hold is how a threshold test moves B's depth from trial to
// trial; letting go gives the listener's chosen version back.
TEST(RuleOutput, TheSwitchsHoldMovesBsDepthAndReleaseRestoresTheChoice) {
  std::atomic<bool> flag{false};
  std::atomic<uint32_t> word{0};
  SwitchModel model(&flag, nullptr, &word);
  const ReducedVersion chosen{16, ReducedVersion::Method::tpdf};
  ASSERT_TRUE(model.setVersion(chosen));
  EXPECT_FALSE(model.setHeldVersion({12, ReducedVersion::Method::truncate})) << "moved without a hold";
  EXPECT_EQ(word.load(), chosen.word());
  ASSERT_TRUE(model.hold());
  EXPECT_TRUE(model.setHeldVersion({12, ReducedVersion::Method::truncate}));
  EXPECT_EQ(word.load(), (ReducedVersion{12, ReducedVersion::Method::truncate}.word()));
  EXPECT_FALSE(model.setHeldVersion({5, ReducedVersion::Method::truncate}));
  EXPECT_EQ(word.load(), (ReducedVersion{12, ReducedVersion::Method::truncate}.word()));
  EXPECT_EQ(model.version(), chosen);
  model.release();
  EXPECT_EQ(word.load(), chosen.word());
}

// A listener right with chance 0.5 + 0.5 / (1 + e^((N - T)/s)): chance at
// large N, certain at small N, 70.7 % (the 2-down 1-up rule's point) at
// N = T + s ln √2.
struct Listener {
  double threshold;
  double slope;
  double chance(int n) const { return 0.5 + 0.5 / (1.0 + std::exp((n - threshold) / slope)); }
  double target() const { return threshold + slope * std::log(std::sqrt(2.0)); }
};

struct SimRun {
  std::optional<Staircase::Estimate> estimate;
  Outcome outcome;
  int trials;
  QString sentence;
};

// One whole test: X from the generator, the answer right with the listener's chance.
template <class Chance>
SimRun simulate(std::mt19937& gen, int top, const Chance& chance) {
  std::bernoulli_distribution coin(0.5);
  Staircase s(top, [&] { return coin(gen) ? Version::B : Version::A; });
  s.start();
  while (s.running()) {
    std::bernoulli_distribution right(chance(s.depth()));
    const Version x = s.open().x;
    const Version other = x == Version::A ? Version::B : Version::A;
    s.select(Choice::X);
    s.answer(right(gen) ? x : other);
  }
  return SimRun{s.estimate(), s.outcome(), static_cast<int>(s.results().size()), s.resultText()};
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(at));
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (at - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

constexpr int kRuns = 500;

class SimulatedListener : public ::testing::TestWithParam<double> {};

TEST_P(SimulatedListener, FiveHundredTestsLandOnTheSeventyPercentPoint) {
  const Listener listener{GetParam(), 0.6};
  // A fixed generator state per threshold, so that every run is the same.
  std::mt19937 gen(20261221u + static_cast<unsigned>(GetParam()));
  std::vector<double> estimates;
  std::vector<double> errors;
  int within = 0;
  int without = 0;
  int told = 0;
  double trials = 0.0;
  for (int i = 0; i < kRuns; ++i) {
    const SimRun run = simulate(gen, 23, [&](int n) { return listener.chance(n); });
    trials += run.trials;
    if (run.outcome == Outcome::threshold) ++told;
    if (!run.estimate) {
      ++without;
      continue;
    }
    estimates.push_back(run.estimate->mean);
    errors.push_back(run.estimate->standardError);
    if (std::fabs(run.estimate->mean - listener.target()) <= 1.5) ++within;
  }
  ASSERT_FALSE(estimates.empty());
  const double median = quantile(estimates, 0.5);
  std::printf(
      "T = %.0f, s = 0.6: 70.7 %% point %.3f; %d runs, %d without an estimate; median %.3f (error %+.3f); "
      "quartiles %.3f .. %.3f; 5 %% .. 95 %%: %.3f .. %.3f; min %.3f, max %.3f; within ±1.5 bits %.1f %%; "
      "median standard error %.3f; mean trials %.1f; told a threshold %.1f %%\n",
      listener.threshold, listener.target(), kRuns, without, median, median - listener.target(),
      quantile(estimates, 0.25), quantile(estimates, 0.75), quantile(estimates, 0.05), quantile(estimates, 0.95),
      quantile(estimates, 0.0), quantile(estimates, 1.0), 100.0 * within / kRuns, quantile(errors, 0.5),
      trials / kRuns, 100.0 * told / kRuns);
  EXPECT_NEAR(median, listener.target(), 0.5);
  // A run without an estimate counts as a miss.
  EXPECT_GE(within, kRuns * 9 / 10);
  // One who hears is told a number, not that there is none.
  EXPECT_GE(told, kRuns * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, SimulatedListener, ::testing::Values(14.0, 18.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "T" + std::to_string(static_cast<int>(info.param));
                         });

TEST(SimulatedGuesser, EndsNearTheBottomAndIsToldItWasNotHeard) {
  std::mt19937 gen(20261221u);
  std::vector<double> estimates;
  int bottom = 0;
  int notHeard = 0;
  int threshold = 0;
  for (int i = 0; i < kRuns; ++i) {
    const SimRun run = simulate(gen, 23, [](int) { return 0.5; });
    if (run.sentence == QStringLiteral("No threshold found: not heard even at 6 bits.")) ++bottom;
    // A track that never got to 6 says the easiest depth it tried.
    if (run.outcome == Outcome::bottomBound) ++notHeard;
    if (run.outcome == Outcome::threshold) ++threshold;
    if (run.estimate) estimates.push_back(run.estimate->mean);
  }
  ASSERT_FALSE(estimates.empty());
  std::printf(
      "guessing: %d of %d told \"not heard even at 6 bits\", %d \"not heard\" at any depth, %d told a threshold; "
      "median estimate %.3f, 95 %% %.3f\n",
      bottom, kRuns, notHeard, threshold, quantile(estimates, 0.5), quantile(estimates, 0.95));
  EXPECT_LE(quantile(estimates, 0.5), 7.0);
  EXPECT_GE(notHeard, kRuns * 9 / 10);
  EXPECT_GE(bottom, kRuns * 8 / 10);
  // Chance alone, at the line of p <= 0.05 and a few turns of luck, no more.
  EXPECT_LE(threshold, kRuns / 10);
}

TEST(SimulatedGuesser, OneAlwaysRightEndsAtTheTopAndIsToldSo) {
  std::mt19937 gen(20261221u);
  const SimRun run = simulate(gen, 20, [](int) { return 1.0; });
  EXPECT_EQ(run.outcome, Outcome::topBound);
  EXPECT_EQ(run.sentence, QStringLiteral("No threshold found: still hearing it at 20 bits, the most this file allows."));
  EXPECT_EQ(run.trials, Staircase::kMaxTrials);
}

// The log: what was tested, under which conditions, every trial, the turns and the result.
class StaircaseLog : public ::testing::Test {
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

TEST_F(StaircaseLog, HoldsConditionsTrialsReversalsAndTheEstimate) {
  std::deque<Version> xs;
  for (int i = 0; i < 20; ++i) xs.push_back(i % 3 == 0 ? Version::B : Version::A);
  Staircase s(23, [&xs] {
    const Version v = xs.front();
    xs.pop_front();
    return v;
  });
  s.setMethod(Staircase::Method::tpdf);
  s.setStart(12);
  s.start();
  // The same right/wrong script as the eight-reversal rule, with X varying.
  const std::string script = "RRRR W W RR W RR W RR W RR";
  for (char c : script) {
    if (c == ' ') continue;
    const Version x = s.open().x;
    s.select(Choice::B);
    s.select(Choice::X);
    s.select(Choice::X);
    s.heard(1200);
    s.heard(300);
    s.answer(c == 'R' ? x : (x == Version::A ? Version::B : Version::A));
  }
  ASSERT_EQ(s.state(), Staircase::State::finished);
  s.heard(5000);  // after the end: no trial to count it for
  QTemporaryDir dir;
  QString drawnAt;
  const QString path = ThresholdLog::write(dir.filePath(QStringLiteral("logs")), s, facts(), conditions(true),
                                  [&drawnAt](const QString& png) {
                                    drawnAt = png;
                                    QFile f(png);
                                    return f.open(QIODevice::WriteOnly) && f.write("png") == 3;
                                  });
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("threshold-test-")));
  EXPECT_EQ(drawnAt, path.left(path.size() - 4) + QStringLiteral(".png"));
  const QString log = read(path);
  for (const char* expected :
       {"File: song.wav\n", "SHA-256: " "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
        "Format: 96000 Hz, 24 bits, 2 channels\n", "Bits in use: 24\n", "Output: driver disk, device default\n",
        "Volume: 0.50\n", "Loop: 0.500 s to 1.500 s (frames 48000 to 144000)\n", "Method: TPDF dither\n",
        "Start: 12 bits\n", "N from 6 to 23 bits",
        ": N 12 bits, X was B, answered B (correct); played A 0, B 1, X 2; heard 1.5 s\n",
        ": N 16 bits, X was A, answered B (wrong); played A 0, B 1, X 2; heard 1.5 s\n",
        "Reversals: 8: trial 5 at 16, trial 8 at 14, trial 9 at 15, trial 11 at 14, trial 12 at 15, trial 14 at 14, "
        "trial 15 at 15, trial 17 at 14\n",
        "Estimate: 14.50 bits, standard error 0.22 (mean of N at the last 6 reversals)\n",
        "You told full resolution from B down to about 14.5 bits (±0.2) on this passage, at this volume, with TPDF "
        "dither.\n",
        "Track picture: threshold-test-"}) {
    EXPECT_TRUE(log.contains(QString::fromUtf8(expected))) << expected << "\nin:\n" << log.toStdString();
  }
  EXPECT_EQ(log.count(QStringLiteral("\nTrial ")), 17);
  // A second test in the same second takes neither file of the first.
  const QString again = ThresholdLog::write(dir.filePath(QStringLiteral("logs")), s, facts(), conditions(true));
  EXPECT_NE(again, path);
  EXPECT_FALSE(read(again).contains(QStringLiteral("Track picture:")));
}

TEST_F(StaircaseLog, AClosedEarlyTestIsLoggedWithoutAPictureItCouldNotSave) {
  Staircase s(23, [] { return Version::A; });
  s.note(QStringLiteral("before the start: nothing to keep it with"));
  s.start();
  answerAll(s, "RR");
  s.note(QStringLiteral("the output changed: s16le"));
  answerAll(s, "RR W");
  s.closeEarly();
  s.note(QStringLiteral("the output changed: s32le"));
  QTemporaryDir dir;
  ThresholdLog::Conditions c = conditions(false);
  c.volumeAtEnd = 2.0;
  const QString path = ThresholdLog::write(dir.path(), s, facts(), c, [](const QString&) { return false; });
  const QString log = read(path);
  EXPECT_TRUE(log.contains(QStringLiteral("Loop: off (the whole sound)\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Volume: 0.50, changed during the test to 2.00\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("; heard 0.0 s\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Method: truncation\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Reversals: 1: trial 5 at 16\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Estimate: none (fewer than 6 reversals)\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("Closed early after 5 trials: no threshold.\n")));
  // A note stands before the answer of the trial it happened in; one after the end, with the last, as in the fixed test's log.
  EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral(
      "\nTrial 2, [^\n]*\nDuring trial 3: the output changed: s16le\nTrial 3, [^\n]*\nTrial 4, [^\n]*\n"
      "During trial 5: the output changed: s32le\nTrial 5, [^\n]*\n"))))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("before the start")));
  EXPECT_FALSE(log.contains(QStringLiteral("Track picture:")));
  EXPECT_EQ(log.count(QStringLiteral("\nTrial ")), 5);
}

TEST_F(StaircaseLog, AnEarlierPictureWhoseLogIsGoneKeepsItsName) {
  Staircase s(23, [] { return Version::A; });
  s.start();
  answerAll(s, "RW");
  s.closeEarly();
  QTemporaryDir dir;
  const QString stem = QStringLiteral("threshold-test-") + s.begun().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QFile earlier(QDir(dir.path()).filePath(stem + QStringLiteral(".png")));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
  earlier.close();
  const QString path = ThresholdLog::write(dir.path(), s, facts(), conditions(false), [](const QString& png) {
    QFile f(png);
    return f.open(QIODevice::WriteOnly) && f.write("this one") == 8;
  });
  EXPECT_EQ(QFileInfo(path).fileName().toStdString(), (stem + QStringLiteral("-2.txt")).toStdString());
  EXPECT_EQ(read(earlier.fileName()).toStdString(), "earlier");
}

// Another procedure behind the same interface: the log takes its rule and
// findings from it, and says nothing of a staircase.
class EveryOtherDepth : public ThresholdTest {
 public:
  explicit EveryOtherDepth(int top) : ThresholdTest(top, [] { return Version::B; }, {}) {}
  int depth() const override { return next_; }
  std::optional<Estimate> estimate() const override { return Estimate{9.0, 0.5}; }
  Outcome outcome() const override { return running() ? Outcome::pending : Outcome::threshold; }
  QString resultText() const override { return QStringLiteral("About 9 bits."); }
  QStringList ruleLines() const override { return {QStringLiteral("Rule: every other depth, three trials")}; }
  QStringList courseLines() const override { return {QStringLiteral("Found: 9 bits")}; }
  std::vector<int> markedTrials() const override { return {1}; }
  QString markName() const override { return QStringLiteral("turn"); }

 private:
  int nextDepth() const override { return next_; }
  bool took(const Trial&) override {
    next_ += 2;
    return answered() == 3;
  }
  void started(int depth) override { next_ = depth; }
  int next_ = kDefaultStart;
};

TEST_F(StaircaseLog, TakesTheRuleAndFindingsFromWhicheverProcedureRan) {
  EveryOtherDepth t(23);
  ASSERT_TRUE(t.setStart(8));
  t.start();
  while (t.running()) t.answer(t.open().x);
  const QString log = ThresholdLog::text(t, facts(), conditions(false));
  EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral(
      "Start: 8 bits\nRule: every other depth, three trials\n\nTrial 1, [^\n]*: N 8 bits[^\n]*\n"
      "Trial 2, [^\n]*: N 10 bits[^\n]*\nTrial 3, [^\n]*: N 12 bits[^\n]*\n\nFound: 9 bits\nAbout 9 bits.\n$"))))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Reversals"))) << log.toStdString();
}

}  // namespace
