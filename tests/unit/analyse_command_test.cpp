// SPDX-License-Identifier: MIT
// `velmora --analyse [--json] FILE...` as the command line runs it.

#include "AnalyseCommand.h"
#include "AnalysisFixture.h"
#include "TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the analyse command inside the test process and checks its exit status, its standard output
// and its error text. The helper analyse() builds an argument list, hands the command two memory
// streams and returns what was written to them. The fixture makes one good file and one with a
// wrong tag for the tests that need them. The tests cover the JSON form, the text form, a version
// with its own sample rate, and arguments that must be refused.
constexpr ReducedVersion kDithered16{16, ReducedVersion::Method::tpdf};

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The arguments are taken by value because the program name is put in front of them as argv[0].
CommandRun analyse(std::vector<std::string> args, const ReducedVersion& version = kDithered16) {
  args.insert(args.begin(), "velmora");
  std::vector<const char*> argv;
  // These pointers lead into the strings of args, so args must not change from here until the
  // command returns. No null pointer ends the list; the count alone marks its end.
  for (const std::string& a : args) argv.push_back(a.c_str());
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0;
  size_t errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* err = open_memstream(&errText, &errSize);
  CommandRun run;
  run.status = AnalyseCommand::run(static_cast<int>(argv.size()), argv.data(), version, out, err);
  // open_memstream makes the text pointers and sizes valid only after a flush or close, so both
  // streams are closed before the texts are copied. The buffers come from malloc and are freed
  // here.
  std::fclose(out);
  std::fclose(err);
  run.out = outText;
  run.err = errText;
  std::free(outText);
  std::free(errText);
  return run;
}

// Empty parts are skipped, so the newline at the end adds no line, and blank lines are not counted
// either.
QStringList lines(const std::string& text) {
  return QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class AnalyseCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    // A 16-bit master lowered by 0.5 dB and stored in 24 bits: the file has 24 bits per sample but
    // only about 16 real ones.
    fixture::Master m{48000, 2, 16, -0.5, 24, false, 0, {fixture::noise(2, -30)}};
    good_ = dir_.file("gain.wav");
    ASSERT_TRUE(riff::writeFile(good_, fixture::wavFile(m)));
    bad_ = dir_.file("not a wave.wav");
    ASSERT_TRUE(riff::writeFile(bad_, riff::Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0}));
  }
  wavtest::TempDir dir_;
  std::string good_;
  std::string bad_;
};

TEST_F(AnalyseCommandTest, JsonGivesOneObjectPerFileWithExactlyItsKeysAndGoesOnAfterAFailure) {
  // The good file comes first and again last, after a missing file and one with a wrong tag. The
  // fourth line proves that the command goes on, while the status is still 1.
  const CommandRun run = analyse({"--analyse", "--json", good_, dir_.file("missing.wav"), bad_, good_});
  EXPECT_EQ(run.status, 1);
  const QStringList out = lines(run.out);
  ASSERT_EQ(out.size(), 4) << run.out;
  const QStringList factKeys = {"bandwidthHz",     "bitsInUse",      "bitsPerSample",  "effectiveBits",
                                "file",            "gainDb",         "likelySourceRate", "noiseFloorDbfs",
                                "reducedDifferenceDbfs", "reducedVersion"};
  for (const int i : {0, 3}) {
    const QJsonObject o = QJsonDocument::fromJson(out[i].toUtf8()).object();
    QStringList keys = o.keys();
    // Both lists are sorted, so only the set of keys counts: a key too many fails as surely as one
    // too few.
    keys.sort();
    QStringList expected = factKeys;
    expected.sort();
    EXPECT_EQ(keys, expected) << out[i].toStdString();
    EXPECT_EQ(o.value("file").toString().toStdString(), good_);
    EXPECT_EQ(o.value("bitsPerSample").toInt(), 24);
    EXPECT_EQ(o.value("effectiveBits").toInt(), 16);
    EXPECT_NEAR(o.value("gainDb").toDouble(), -0.5, 0.1);
    // An absent key would give an undefined value, for which isNull() is false, so the key has to
    // be there and hold null.
    EXPECT_TRUE(o.value("likelySourceRate").isNull());
    EXPECT_EQ(o.value("reducedVersion").toString(), "16/tpdf");
  }
  for (const int i : {1, 2}) {
    const QJsonObject o = QJsonDocument::fromJson(out[i].toUtf8()).object();
    QStringList keys = o.keys();
    EXPECT_EQ(keys, (QStringList{"error", "file"})) << out[i].toStdString();
  }
  EXPECT_EQ(QJsonDocument::fromJson(out[1].toUtf8()).object().value("error").toString().toStdString(),
            "File Read Error. No such file or directory");
  EXPECT_EQ(QJsonDocument::fromJson(out[2].toUtf8()).object().value("error").toString().toStdString(),
            "RIFF tag Error.");
}

TEST_F(AnalyseCommandTest, TextNamesEachFactAndEndsWithTheBudget) {
  const CommandRun run = analyse({"--analyse", good_});
  EXPECT_EQ(run.status, 0) << run.err;
  const QStringList out = lines(run.out);
  ASSERT_EQ(out.size(), 6) << run.out;
  EXPECT_EQ(out[0].toStdString(), good_);
  EXPECT_EQ(out[1].toStdString(),
            "  resolution: 24-bit file; about 16 bits of real resolution: a 16-bit master with a gain of −0.5 dB");
  EXPECT_TRUE(out[2].startsWith("  bandwidth: content up to 24 kHz")) << out[2].toStdString();
  EXPECT_TRUE(out[3].startsWith("  noise floor: −30.")) << out[3].toStdString();
  // The noise at −30 dBFS lowered by 0.5 dB lies near −30.5, which may round to either −30 or −31.
  // Each variant has its own distance: 93 - 30 = 63 or 93 - 31 = 62.
  EXPECT_TRUE(out[5].startsWith("  B changes the sound by noise at −93 dBFS; the quietest second of this recording is at "
                                "−30 dBFS, 63 dB louder") ||
              out[5].startsWith("  B changes the sound by noise at −93 dBFS; the quietest second of this recording is at "
                                "−31 dBFS, 62 dB louder"))
      << out[5].toStdString();
}

TEST_F(AnalyseCommandTest, ABWithARateIsMadeAsTheWindowMakesItAndMeasured) {
  // White noise to 48 kHz: B as a CD keeps it up to about 21 kHz, so B - A
  // is the 27 kHz above, 9/16 of its power.
  const std::string hiRes = dir_.file("noise96.wav");
  ASSERT_TRUE(riff::writeFile(hiRes, fixture::wavFile({96000, 2, 0, 0, 24, false, 0, {fixture::noise(2, -30)}})));
  const ReducedVersion cd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};
  const CommandRun run = analyse({"--analyse", "--json", hiRes}, cd);
  ASSERT_EQ(run.status, 0) << run.out;
  // The whole output can be parsed as one document only because a single FILE gives a single
  // object.
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
  EXPECT_EQ(o.value("reducedVersion").toString(), "16/tpdf/44100");
  ASSERT_TRUE(o.value("reducedDifferenceDbfs").isDouble()) << run.out;
  // 9/16 of the power is 10·log10(9/16), about −2.5 dB, so noise at −30 dBFS leaves a difference
  // at −32.5 dBFS.
  EXPECT_NEAR(o.value("reducedDifferenceDbfs").toDouble(), -32.5, 1.0);
}

TEST_F(AnalyseCommandTest, WrongArgumentsAreRefusedWithStatusOne) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--analyse"}, "velmora: --analyse needs at least one FILE\n"},
      {{"--analyse", "--json"}, "velmora: --analyse needs at least one FILE\n"},
      {{"--analyse", "--loud", "x.wav"}, "velmora: --analyse takes only --json and FILEs, not --loud\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = analyse(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  // After "--" a name that starts with '-' is a FILE.
  const CommandRun run = analyse({"--analyse", "--json", "--", "-x.wav"});
  // The status alone would not tell a refused option from an unreadable file. The one line on
  // standard output does, since the refused arguments above leave it empty.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines(run.out).size(), 1);
  EXPECT_TRUE(AnalyseCommand::requested(3, std::vector<const char*>{"velmora", "--json", "--analyse"}.data()));
  // The "--" ends the options, so the word after it is a file name and doesn't ask for an
  // analysis.
  EXPECT_FALSE(AnalyseCommand::requested(3, std::vector<const char*>{"velmora", "--", "--analyse"}.data()));
}

}  // namespace
