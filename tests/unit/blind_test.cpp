// SPDX-License-Identifier: MIT
// The blind test's core: its exact statistic, its draws, a scripted session
// through an injected source, and the log it writes.

#include "BlindLog.h"
#include "BlindTest.h"
#include "PsiThreshold.h"
#include "RiffBuilder.h"
#include "ThresholdLog.h"
#include "SoundFixture.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Version = BlindTest::Version;
using Choice = BlindTest::Choice;

// Takes the lowest digit off first and inserts it at the front. The counts reach 2^100, past what
// std::to_string and 64-bit types can hold. The do-while runs once even for zero, which gives "0"
// and not an empty string.
std::string decimal(BlindTest::Count c) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
    c /= 10;
  } while (c != 0);
  return s;
}

struct Tail {
  int n;
  int k;
  const char* count;  // of the 2^n equally likely answer sets, those with k or more right
  int needed;         // fewest right of n for p <= 0.05
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a row in its messages;
// without it a Tail would be shown as raw bytes.
void PrintTo(const Tail& t, std::ostream* os) { *os << t.n << ", " << t.k; }

class ExactTail : public ::testing::TestWithParam<Tail> {};

TEST_P(ExactTail, CountsPValueAndNeededAreExact) {
  const Tail& t = GetParam();
  EXPECT_EQ(decimal(BlindTest::tailCount(t.n, t.k)), t.count);
  // count / 2^n is exact in a double for every count below 2^53.
  const double exact = std::ldexp(std::stod(t.count), -t.n);
  // Fewer than 16 digits means below 10^15, which is under 2^53, so std::stod takes the count
  // exactly and ldexp only shifts the exponent: plain equality must hold. Longer counts may be
  // rounded on the way, and the comparison after this one allows a few units in the last place.
  if (std::string(t.count).size() < 16) {
    EXPECT_EQ(BlindTest::pValue(t.n, t.k), exact);
  }
  EXPECT_DOUBLE_EQ(BlindTest::pValue(t.n, t.k), exact);
  EXPECT_EQ(BlindTest::neededForSignificance(t.n), t.needed);
  EXPECT_EQ(BlindTest::significant(t.n, t.k), t.k >= t.needed);
}

// Worked for 12 of 16: 1820 + 560 + 120 + 16 + 1 = 2517 answer sets have 12 or more right, and
// 2517 / 65536 = 0.038. In ten trials 8 right would give 56 / 1024 = 0.055, just too much, hence
// the 9.
INSTANTIATE_TEST_SUITE_P(Table, ExactTail,
                         ::testing::Values(Tail{16, 12, "2517", 12}, Tail{16, 14, "137", 12}, Tail{10, 9, "11", 9},
                                           Tail{20, 15, "21700", 15}, Tail{20, 10, "616666", 15},
                                           Tail{16, 16, "1", 12},
                                           // just short of the line: p = 0.058
                                           Tail{20, 14, "60460", 15},
                                           // the largest test: every answer set, and the 128-bit sums
                                           Tail{100, 0, "1267650600228229401496703205376", 59},
                                           Tail{100, 59, "56173451826236460148973937800", 59},
                                           Tail{100, 58, "84432260697399034315342398200", 59},
                                           Tail{5, 5, "1", 5}));

struct Said {
  int n;
  int k;
  const char* sentence;
};

class Sentence : public ::testing::TestWithParam<Said> {};

TEST_P(Sentence, SaysPAndWhetherItIsLikelyGuessing) {
  EXPECT_EQ(BlindTest::sentence(GetParam().n, GetParam().k).toStdString(), GetParam().sentence);
}

// p is given to two significant digits: 616666 / 2^20 = 0.588 reads 0.59, and 1 / 2^16 reads
// 1.5e-05. 0.058 is just over the line and must not be called unlikely guessing. With 0 right p is
// 1, as every answer set has 0 or more right.
INSTANTIATE_TEST_SUITE_P(Table, Sentence,
                         ::testing::Values(Said{16, 12, "p = 0.038: you are unlikely to be guessing"},
                                           Said{20, 10, "p = 0.59: no evidence that you hear a difference"},
                                           Said{20, 14, "p = 0.058: no evidence that you hear a difference"},
                                           Said{16, 16, "p = 1.5e-05: you are unlikely to be guessing"},
                                           Said{16, 0, "p = 1: no evidence that you hear a difference"}));

// One count isn't enough: a source that strictly alternated A and B would give exactly half B's,
// but 10000 changes between neighbours instead of about 5000.
TEST(BlindTestDraws, TheSystemSourceDrawsAAndBEachAboutHalfTheTime) {
  constexpr int kDraws = 10000;
  const BlindTest::Source source = BlindTest::systemSource();
  int b = 0;
  int changes = 0;
  Version last = source();
  for (int i = 0; i < kDraws; ++i) {
    const Version v = source();
    b += v == Version::B;
    changes += v != last;
    last = v;
  }
  // Binomial(10000, 1/2): sigma 50, so 5 sigma is 250; a fair source leaves
  // this bound about once in 1.7 million runs.
  EXPECT_NEAR(b, kDraws / 2, 250);
  // Independent draws change between neighbours half the time too.
  EXPECT_NEAR(changes, kDraws / 2, 250);
}

// Plays back a script of X's, and fails the test if more are drawn.
struct Script {
  std::deque<Version> xs;
  // The returned function holds a pointer to this Script, which must therefore outlive the test
  // that draws from it. EXPECT is used because ASSERT returns without a value, which a lambda that
  // returns a Version can't do.
  BlindTest::Source source() {
    return [this] {
      EXPECT_FALSE(xs.empty()) << "more trials were drawn than the script holds";
      // front() on an empty deque is undefined, so after noting the failure the session goes on
      // with an A.
      if (xs.empty()) return Version::A;
      const Version v = xs.front();
      xs.pop_front();
      return v;
    };
  }
};

// GoogleTest makes a new fixture for each test, so script and flag don't carry over. As members
// they outlive the BlindTest that a test makes on its stack with pointers to them.
class Session : public ::testing::Test {
 protected:
  // The flag starts at true, the 16-bit side, so that a session which fails to set it to A at its
  // start is noticed.
  void SetUp() override { flag.store(true); }
  Script script;
  std::atomic<bool> flag{false};
};

// The script holds exactly five X's: a sixth draw fails in the source, and a missing one shows in
// the last check, that the script is empty.
TEST_F(Session, FixesTheTrialCountAtStartAndTakesNoAnswerAfterTheLast) {
  script.xs = {Version::A, Version::B, Version::B, Version::A, Version::B};
  BlindTest test(script.source(), &flag);
  EXPECT_EQ(test.trials(), 16);
  // A count out of range is brought to the nearest allowed one, from 5 to 100, and still accepted:
  // 3 becomes 5, 1000 becomes 100. After the start the same call returns false and changes
  // nothing.
  EXPECT_TRUE(test.setTrials(3));
  EXPECT_EQ(test.trials(), 5);
  EXPECT_TRUE(test.setTrials(1000));
  EXPECT_EQ(test.trials(), 100);
  EXPECT_TRUE(test.setTrials(5));
  EXPECT_FALSE(test.answer(Version::A)) << "an answer before the start";
  ASSERT_TRUE(test.start());
  EXPECT_FALSE(test.setTrials(10));
  EXPECT_FALSE(test.setPractice(true));
  EXPECT_EQ(test.trials(), 5);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(test.current(), i);
    EXPECT_EQ(test.resultText().toStdString(), "Trial " + std::to_string(i) + " of 5");
    EXPECT_TRUE(test.answer(Version::B));
  }
  EXPECT_EQ(test.state(), BlindTest::State::finished);
  EXPECT_FALSE(test.answer(Version::B));
  EXPECT_FALSE(test.select(Choice::B));
  EXPECT_EQ(test.answered(), 5);
  // B is answered five times and X was B in trials 2, 3 and 5, hence 3. The answer sets with 3 or
  // more right are 10 + 5 + 1 = 16 of 32, so p = 0.50. Four right would give 6 / 32 = 0.19, so it
  // takes all five.
  EXPECT_EQ(test.correct(), 3);
  EXPECT_EQ(test.resultText().toStdString(),
            "3 of 5 correct\np = 0.50: no evidence that you hear a difference\n"
            "5 of 5 correct would be needed for p ≤ 0.05");
  EXPECT_TRUE(script.xs.empty());
}

TEST_F(Session, SelectionSetsTheRenderersFlagToWhatXIs) {
  // Two X's serve a test of five trials because just two are opened here; drawing the whole row at
  // the start would run the script dry and fail.
  script.xs = {Version::B, Version::A};
  BlindTest test(script.source(), &flag);
  test.setTrials(5);
  EXPECT_FALSE(test.select(Choice::B)) << "no trial is open before the start";
  ASSERT_TRUE(test.start());
  EXPECT_FALSE(flag.load()) << "a trial starts on A";
  const struct {
    Choice c;
    bool sixteen;
  } firstTrial[] = {{Choice::X, true}, {Choice::A, false}, {Choice::B, true}, {Choice::X, true}, {Choice::A, false}};
  // X is B in this trial, so choosing X must set the flag just as choosing B does.
  for (const auto& step : firstTrial) {
    ASSERT_TRUE(test.select(step.c));
    EXPECT_EQ(flag.load(), step.sixteen);
    EXPECT_EQ(test.selection(), step.c);
  }
  test.select(Choice::B);
  ASSERT_TRUE(test.answer(Version::B));
  EXPECT_FALSE(flag.load()) << "the next trial starts on A again";
  // The counts are in the order A, B, X. The table chose A twice, B once and X twice, and the
  // select after it chose B once more. The A that a trial starts on isn't counted as a play.
  EXPECT_EQ(test.results()[0].plays, (std::array<int, 3>{2, 2, 2}));
  test.select(Choice::X);
  EXPECT_FALSE(flag.load()) << "the second X is A";
  EXPECT_EQ(test.open().plays, (std::array<int, 3>{0, 0, 1}));
}

// A practice run reaches the finished state like a scored one, but logged() is false and the
// result text has neither a p-value nor a needed score.
TEST_F(Session, PracticeIsNeverScoredOrLogged) {
  script.xs = {Version::A, Version::A, Version::A, Version::A, Version::A};
  BlindTest test(script.source(), &flag);
  test.setTrials(5);
  test.setPractice(true);
  ASSERT_TRUE(test.start());
  for (int i = 0; i < 5; ++i) test.answer(Version::A);
  EXPECT_EQ(test.state(), BlindTest::State::finished);
  EXPECT_FALSE(test.logged());
  EXPECT_EQ(test.resultText().toStdString(), "Practice: 5 of 5 correct (not scored).");
}

TEST_F(Session, ClosedEarlyTellsHowFarItGotAndGivesNoPValue) {
  script.xs = {Version::A, Version::B, Version::A};
  BlindTest test(script.source(), &flag);
  ASSERT_TRUE(test.start());
  test.answer(Version::A);
  test.answer(Version::B);
  test.closeEarly();
  EXPECT_EQ(test.state(), BlindTest::State::closedEarly);
  EXPECT_FALSE(test.answer(Version::A));
  EXPECT_EQ(test.resultText().toStdString(), "Closed early after 2 of 16 trials: no p-value.");
  EXPECT_TRUE(test.logged()) << "an abandoned attempt is logged too";
  const QString log = BlindLog::text(test, {});
  EXPECT_TRUE(log.contains(QStringLiteral("Closed early after 2 of 16 trials (2 correct so far): no p-value")))
      << log.toStdString();
  // The colon matters: the log does say "no p-value", and what must be absent is a line that gives
  // one.
  EXPECT_FALSE(log.contains(QStringLiteral("p-value:"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("p = "))) << log.toStdString();
}

// A note in the trial a close left open comes after the last answer, in
// either kind of test's log, so that nothing that happened goes unsaid.
TEST(EveryLog, KeepsANoteOfTheTrialLeftOpenAtTheClose) {
  auto xIsA = [] { return Version::A; };
  BlindTest fixed(xIsA, nullptr);
  PsiThreshold threshold(23, xIsA);
  const std::vector<std::pair<AbxTest*, std::function<QString()>>> kinds = {
      {&fixed, [&fixed] { return BlindLog::text(fixed, {}); }},
      {&threshold, [&threshold] { return ThresholdLog::text(threshold, {}, {}); }},
  };
  for (const auto& [test, logOf] : kinds) {
    ASSERT_TRUE(test->start());
    test->answer(Version::A);
    test->note(QStringLiteral("the output changed: s16le"));
    test->closeEarly();
    const QString log = logOf();
    // The pattern leaves no room between the two lines, so the note must follow trial 1's line
    // directly. It is numbered 2 because the answer to trial 1 had already opened the next.
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("\nTrial 1[^\n]*\nDuring trial 2: the output changed: s16le\n"))))
        << log.toStdString();
  }
}

// ISO 8601 local time with its UTC offset ("Z" at UTC), as a log must give it.
QString withOffset(const QDateTime& t) {
  // The offset is split as an absolute number with the sign put in front, since dividing a
  // negative one would give hours and minutes a minus each: -12600 s is 210 minutes, so 3 and 30,
  // written -03:30.
  const int offset = t.offsetFromUtc();
  if (offset == 0) return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
  const int minutes = std::abs(offset) / 60;
  return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The SHA-256 as an independent tool computes it.
std::string sha256sum(const std::string& path) {
  // The tool prints the 64 hex digits before the name, so 64 bytes are enough, and the zeroed 65th
  // ends the string. The quotes keep a name with a space in one argument. A failed or short read
  // gives an empty string.
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  if (!p) return {};
  char hex[65] = {};
  const size_t n = std::fread(hex, 1, 64, p);
  pclose(p);
  return n == 64 ? std::string(hex) : std::string();
}

TEST_F(Session, LogsWhatWasTestedOnWhatAndTheResult) {
  QCoreApplication::setApplicationVersion(QStringLiteral("7.8.9"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const riff::Bytes bytes = riff::file(
      {riff::fmt(1, 2, 48000, 24), riff::chunk("data", riff::samples24({0x123456, -0x123456, 0x000001, 0x7FFFFF}))});
  const std::string path = QDir(dir.path()).filePath(QStringLiteral("take one.wav")).toStdString();
  ASSERT_TRUE(riff::writeFile(path, bytes));
  const std::string hash = sha256sum(path);
  ASSERT_EQ(hash.size(), 64u);
  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(sound);

  script.xs = {Version::A, Version::B, Version::B, Version::A, Version::B};
  BlindTest test(script.source(), &flag);
  test.setTrials(5);
  ASSERT_TRUE(test.start());
  const Version answers[] = {Version::A, Version::B, Version::A, Version::A, Version::B};
  for (int i = 0; i < 5; ++i) {
    // Trial i, counted from 0, plays A i times, B once and X 2i times, and hears 1500 i ms. For i
    // = 2 that is A 2, B 1, X 4 and 3.0 s: three different numbers, so a mixed-up order would
    // show.
    for (int a = 0; a < i; ++a) test.select(Choice::A);
    test.select(Choice::B);
    for (int x = 0; x < 2 * i; ++x) test.select(Choice::X);
    test.heard(1500 * i);
    test.heard(-5);  // nothing heard can't be less than nothing
    if (i == 2) test.note(QStringLiteral("the output changed: Output: bit-exact to Other DAC (s32le, 44100 Hz)"));
    test.answer(answers[i]);
  }
  test.heard(1000);  // after the last answer: no trial to count it in
  BlindLog::Facts facts =
      BlindLog::factsOf(QByteArray::fromStdString(path), *sound, QStringLiteral("disk"), QStringLiteral("default"));
  facts.outputDetails = QStringList{QStringLiteral("Output: bit-exact to Studio DAC (s32le, 48000 Hz)"),
                                    QStringLiteral("Our stream → server → sink → device:"),
                                    QStringLiteral("  • Sink Studio DAC: s32le, 48000 Hz, volume 100 %")};
  // The folder "logs" hasn't been made, so write() has to create it.
  const QString written = BlindLog::write(dir.filePath(QStringLiteral("logs")), test, facts);
  ASSERT_FALSE(written.isEmpty());
  QFile file(written);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString log = QString::fromUtf8(file.readAll());
  const QStringList lines = log.split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), "Velmora 7.8.9 blind ABX test: full resolution (A) against 16 bits, truncated (B)");
  ASSERT_TRUE(lines[1].startsWith(QLatin1String("Date: "))) << lines[1].toStdString();
  const QDateTime date = QDateTime::fromString(lines[1].mid(6), Qt::ISODateWithMs);
  EXPECT_LE(std::abs(date.msecsTo(test.results()[0].started)), 1000) << lines[1].toStdString();
  for (const char* line : {"File: take one.wav", "Format: 48000 Hz, 24 bits, 2 channels", "B: 16 bits, truncated",
                           "Output: driver disk, device default", "Trials: 5"}) {
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line << "\n" << log.toStdString();
  }
  EXPECT_TRUE(lines.contains(QString::fromStdString("Size: " + std::to_string(bytes.size()) + " bytes")));
  EXPECT_TRUE(lines.contains(QString::fromStdString("SHA-256: " + hash))) << log.toStdString();
  const char* trialLines[] = {
      "X was A, answered A (correct); played A 0, B 1, X 0; heard 0.0 s",
      "X was B, answered B (correct); played A 1, B 1, X 2; heard 1.5 s",
      "X was B, answered A (wrong); played A 2, B 1, X 4; heard 3.0 s",
      "X was A, answered A (correct); played A 3, B 1, X 6; heard 4.5 s",
      "X was B, answered B (correct); played A 4, B 1, X 8; heard 6.0 s",
  };
  for (int i = 0; i < 5; ++i) {
    const QString prefix = QStringLiteral("Trial %1 of 5, started %2: ")
                               .arg(i + 1)
                               .arg(withOffset(test.results()[static_cast<size_t>(i)].started));
    EXPECT_TRUE(lines.contains(prefix + QLatin1String(trialLines[i]))) << i << "\n" << log.toStdString();
  }
  // The verdict the test ran under, and a change noted just before the answer of its trial.
  const int details = static_cast<int>(lines.indexOf(QStringLiteral("Output: bit-exact to Studio DAC (s32le, 48000 Hz)")));
  // indexOf() gives -1 for a missing line, so the test must stop here before lines[details + 2] is
  // read.
  ASSERT_GT(details, 0) << log.toStdString();
  EXPECT_EQ(lines[details + 2], QStringLiteral("  • Sink Studio DAC: s32le, 48000 Hz, volume 100 %"));
  const int note = static_cast<int>(lines.indexOf(
      QStringLiteral("During trial 3: the output changed: Output: bit-exact to Other DAC (s32le, 44100 Hz)")));
  ASSERT_GT(note, 0) << log.toStdString();
  EXPECT_TRUE(lines[note + 1].startsWith(QStringLiteral("Trial 3 of 5"))) << log.toStdString();
  // Four right: the third X was B and was answered A. 5 + 1 = 6 of the 2^5 = 32 answer sets do as
  // well or better, so p = 0.1875, shown as 0.19.
  for (const char* line : {"Result: 4 of 5 correct", "p-value: 0.19 = 6 / 2^5",
                           "p = 0.19: no evidence that you hear a difference", "Needed for p <= 0.05: 5 of 5"}) {
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line << "\n" << log.toStdString();
  }
}

// One log per attempt, named blind-test-YYYYMMDD-HHMMSS.txt by its start and
// then -2, -3 for more tests begun in that second: none overwrites another.
TEST_F(Session, TestsBegunInTheSameSecondEachKeepTheirWholeLogUnderTheirOwnName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  BlindLog::Facts facts;
  facts.version = QStringLiteral("7.8.9");
  facts.fileName = QStringLiteral("take.wav");
  facts.sampleRate = 44100;
  facts.bits = 24;
  facts.channels = 2;
  facts.driver = QStringLiteral("disk");
  facts.device = QStringLiteral("default");
  // A start takes microseconds, so three in a row nearly always share a
  // second; they are begun again when a second boundary fell between them.
  std::vector<std::unique_ptr<BlindTest>> tests;
  auto oneSecond = [&] {
    return tests.front()->begun().toSecsSinceEpoch() == tests.back()->begun().toSecsSinceEpoch();
  };
  // empty() is asked first because oneSecond() reads front() and back(), which need at least one
  // test. Ten tries bound the loop, and the ASSERT after it reports if none succeeded.
  for (int attempt = 0; attempt < 10 && (tests.empty() || !oneSecond()); ++attempt) {
    tests.clear();
    // Refilled for each try, as an earlier one used some up. Three starts and the six answers
    // further down draw at most nine X's.
    script.xs = std::deque<Version>(20, Version::A);
    for (int t = 0; t < 3; ++t) {
      tests.push_back(std::make_unique<BlindTest>(script.source(), &flag));
      tests.back()->setTrials(5);
      ASSERT_TRUE(tests.back()->start());
    }
  }
  ASSERT_TRUE(oneSecond());
  const QString stem = QStringLiteral("blind-test-") + tests.front()->begun().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QStringList names{stem + QStringLiteral(".txt"), stem + QStringLiteral("-2.txt"), stem + QStringLiteral("-3.txt")};
  // Each a different attempt: the first stops after one answer, the next after two, the last after three.
  for (int t = 0; t < 3; ++t) {
    for (int a = 0; a <= t; ++a) ASSERT_TRUE(tests[static_cast<size_t>(t)]->answer(Version::A));
    tests[static_cast<size_t>(t)]->closeEarly();
    // The order of writing decides the names: the first log finds its name free, the next two find
    // it taken and count on from -2.
    EXPECT_EQ(BlindLog::write(dir.path(), *tests[static_cast<size_t>(t)], facts).toStdString(),
              dir.filePath(names[t]).toStdString());
  }
  std::vector<std::string> listed;
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) listed.push_back(name.toStdString());
  std::vector<std::string> expected;
  for (const QString& name : names) expected.push_back(name.toStdString());
  // In name order "-" comes before ".", so the file without a number is listed last. Sorting the
  // expected names puts them in the same order as the folder's.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  for (int t = 0; t < 3; ++t) {
    QFile file(dir.filePath(names[t]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << names[t].toStdString();
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_EQ(log.toStdString(), BlindLog::text(*tests[static_cast<size_t>(t)], facts).toStdString()) << names[t].toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Closed early after %1 of 5 trials").arg(t + 1))) << log.toStdString();
  }
}

TEST(BlindTestFacts, HashAndNameAFileWhoseNameIsNotUtf8) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const riff::Bytes bytes =
      riff::file({riff::fmt(1, 1, 44100, 24), riff::chunk("data", riff::samples24({0x000001, 0x123456}))});
  // Built from bytes, because 0xFF is not valid UTF-8 in any position and wouldn't survive a trip
  // through QString.
  const std::string path = QFile::encodeName(dir.path()).toStdString() + "/take \xFF.wav";
  ASSERT_TRUE(riff::writeFile(path, bytes));
  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(sound);
  const BlindLog::Facts facts =
      BlindLog::factsOf(QByteArray::fromStdString(path), *sound, QStringLiteral("disk"), QStringLiteral("default"));
  // The hash must be that of the file under its real bytes; a path rebuilt from the decoded name
  // would lead to no file.
  EXPECT_EQ(facts.sha256.toStdString(), sha256sum(path));
  EXPECT_EQ(facts.fileSize, static_cast<qint64>(bytes.size()));
  EXPECT_EQ(facts.fileName, QStringLiteral("take \uFFFD.wav"));
}

TEST(BlindTestSound, OnlyASoundWithBitsBelowTheTopSixteenCanBeTested) {
  const ReducedVersion sixteen;
  const struct {
    const char* name;
    riff::Bytes bytes;
    bool testable;
  } cases[] = {
      {"8-bit", riff::file({riff::fmt(1, 1, 8000, 8), riff::chunk("data", riff::samples8({1, 200, 255, 0}))}), false},
      {"16-bit", riff::file({riff::fmt(1, 2, 44100, 16), riff::chunk("data", riff::samples16({1, -1, 32767, -32768}))}),
       false},
      {"24-bit whose low bytes are all zero",
       riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", riff::samples24({0x123400, -0x123400, 0x7FFF00, 0}))}),
       false},
      {"24-bit with one low bit in its last value",
       riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", riff::samples24({0x123400, -0x123400, 0x7FFF00, 1}))}),
       true},
      {"32-bit with bits only in the low half",
       riff::file({riff::fmt(1, 1, 44100, 32), riff::chunk("data", riff::samples32({0x00000100}))}), true},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<wav> sound = riff::readSound(c.bytes);
    ASSERT_TRUE(sound) << c.name;
    // 0x123400 has eight zero bits at the bottom, so its top 16 bits hold it whole and A and B
    // would be the same. A single 1 in the last value is enough for a difference, so the bits in
    // use must come from the whole sound, not from the format's width.
    EXPECT_EQ(sixteen.reduces(sound->bitsInUse()), c.testable) << c.name;
  }
}

}  // namespace
