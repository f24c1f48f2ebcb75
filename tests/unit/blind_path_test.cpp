// SPDX-License-Identifier: MIT
// Whether a blind test may run on an output path: one table from the output
// facts, through the verdict the status bar shows, to the test's decision.

#include "BlindPath.h"
#include "OutputVerdict.h"

#include <gtest/gtest.h>

namespace {

using Decision = BlindPath::Decision;

PathStage stage(const std::string& name, const std::string& format, int rate) {
  PathStage s;
  s.known = true;
  s.name = name;
  s.format = format;
  s.rate = rate;
  s.hasVolume = true;
  return s;
}

struct Case {
  const char* name;
  bool known = true;
  std::string sinkFormat = "s32le";
  int sinkRate = 44100;
  int fileBits = 24;
  std::string server = "pulseaudio";
  int reducedBits = 16;
  int bitsInUse = 0;    // 0: all of fileBits
  int verdictBits = 0;  // the version the verdict was judged with; 0: reducedBits
  // A device behind the sink, as PipeWire's node reports it ("" for none),
  // or the direct path's refusal of the file.
  std::string deviceFormat;
  std::string refusal;
  Decision decision = Decision::allow;
  // A line the window shows, which is also one of the status bar's, or "".
  std::string lineHas;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

OutputFacts factsOf(const Case& c) {
  OutputFacts f;
  f.driver = "pulseaudio";
  f.fileBits = c.fileBits;
  f.bitsInUse = c.bitsInUse;
  f.fileRate = 44100;
  // The verdict is judged with the version the test plays, unless a row says otherwise.
  f.version.bits = c.verdictBits > 0 ? c.verdictBits : c.reducedBits;
  if (!c.known) {
    f.unknownReason = "the sound server did not answer within 1000 ms";
    return f;
  }
  f.known = true;
  f.serverName = c.server;
  f.serverVersion = "16.1";
  f.stream = stage("Velmora playback", "s32le", 44100);
  f.sink = stage("Studio DAC", c.sinkFormat, c.sinkRate);
  if (isPipeWireServer(c.server)) {
    // Its graph's clock, running at our rate.
    f.pipeWire.known = true;
    f.pipeWire.clockRate = 48000;
    f.pipeWire.allowedRates = {44100, 48000};
    f.pipeWire.driverRate = 44100;
  }
  if (!c.deviceFormat.empty()) {
    f.hasDevice = true;
    f.device = stage("dev-s16-44", c.deviceFormat, 44100);
    f.device.hasVolume = false;
    f.deviceSource = DeviceSource::pipeWireNode;
    f.deviceSourceName = "dev-s16-44";
  }
  if (!c.refusal.empty()) {
    f = OutputFacts{};
    f.known = true;
    f.driver = "alsa-direct";
    f.direct = true;
    f.refusal = c.refusal;
    f.fileBits = c.fileBits;
    f.hasDevice = true;
    f.device.name = "hw:1,0";
  }
  return f;
}

class PathRule : public ::testing::TestWithParam<Case> {};

TEST_P(PathRule, refusesOnlyAPathThatErasesTheDifferenceAndWarnsOfOneThatAltersIt) {
  const Case& c = GetParam();
  const PathVerdict verdict = judgeOutputPath(factsOf(c));
  const BlindPath p = judgeBlindPath(verdict, c.reducedBits);
  EXPECT_EQ(p.decision, c.decision) << p.text().toStdString();
  if (c.decision == Decision::allow) {
    EXPECT_TRUE(p.lines.isEmpty()) << p.text().toStdString();
    EXPECT_TRUE(p.text().isEmpty());
    return;
  }
  ASSERT_FALSE(p.lines.isEmpty());
  const std::string text = p.text().toStdString();
  EXPECT_NE(text.find(c.lineHas), std::string::npos) << text;
  // In the status bar's own words: every line the window gives for the path
  // starts with one of the verdict's lines, where both judge the same B.
  if (c.verdictBits > 0) return;
  for (const QString& line : p.lines) {
    bool fromVerdict = false;
    for (const PathVerdict::Line& l : verdict.lines) fromVerdict |= line.startsWith(QString::fromStdString(l.text));
    EXPECT_TRUE(fromVerdict) << line.toStdString();
  }
}

Case row(const char* name, Decision d, std::string lineHas) {
  Case c;
  c.name = name;
  c.decision = d;
  c.lineHas = std::move(lineHas);
  return c;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  Case c = row("an s16le sink refuses", Decision::refuse,
               "Output: Studio DAC cuts every sample to 16 bits (s16le), so the 16-bit switch can't change what you "
               "hear. Fix: set default-sample-format = s32le in daemon.conf");
  c.sinkFormat = "s16le";
  all.push_back(c);
  all.push_back(row("an s32le sink allows", Decision::allow, ""));
  c = row("an unknown path allows, with the warning", Decision::warn, "Output: path unknown (driver pulseaudio)");
  c.known = false;
  all.push_back(c);
  c = row("a resampled path allows, with the warning", Decision::warn, "44100 → 48000 Hz");
  c.sinkRate = 48000;
  all.push_back(c);
  c = row("a reduced version at 12 bits on an s16le sink allows", Decision::warn, "cuts every sample to 16 bits");
  c.sinkFormat = "s16le";
  c.reducedBits = 12;
  all.push_back(c);
  c = row("12 bits truncated on an s16le sink warns that A is cut, not that the switch changes nothing",
          Decision::warn, "so A reaches you at 16 bits, not at full resolution; the 12-bit switch still changes");
  c.sinkFormat = "s16le";
  c.reducedBits = 12;
  all.push_back(c);
  c = row("a padded 24-bit file at 12 bits on an s16le sink allows", Decision::allow, "");
  c.sinkFormat = "s16le";
  c.reducedBits = 12;
  c.bitsInUse = 16;
  all.push_back(c);
  // Such a file is refused for itself, with nothing below B's depth.
  c = row("a file with no bits below 16 is no reason to refuse its s16le path", Decision::allow, "");
  c.sinkFormat = "s16le";
  c.bitsInUse = 16;
  all.push_back(c);
  c = row("a threshold's top above the verdict's version refuses in its own words", Decision::refuse,
          "Output: the path keeps only 16 bits, no more than B's 20");
  c.sinkFormat = "s16le";
  c.reducedBits = 20;
  c.verdictBits = 12;
  all.push_back(c);
  c = row("a reduced version at 12 bits on a u8 sink refuses", Decision::refuse, "cuts every sample to 8 bits (u8)");
  c.sinkFormat = "u8";
  c.reducedBits = 12;
  all.push_back(c);
  c = row("a 24-bit file through PipeWire's float graph allows", Decision::allow, "");
  c.sinkFormat = "float32le";
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  all.push_back(c);
  // PipeWire rounds to 16 bits, so the switch still moves the lowest bit;
  // both positions are 16-bit all the same.
  c = row("an s16le sink under PipeWire refuses, though it rounds", Decision::refuse,
          "cuts every sample to 16 bits (rounded), so the switch changes at most the lowest bit");
  c.sinkFormat = "s16le";
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  all.push_back(c);
  // The device's stage counts like the others: its format, not the sink's.
  c = row("an S16_LE device behind a 32-bit sink refuses a 16-bit B", Decision::refuse,
          "Output: dev-s16-44 cuts every sample to 16 bits (rounded)");
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  c.deviceFormat = "S16_LE";
  all.push_back(c);
  c = row("an S24_3LE device behind a 32-bit sink allows", Decision::allow, "");
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  c.deviceFormat = "S24_3LE";
  all.push_back(c);
  c = row("a direct device that plays nothing refuses", Decision::refuse,
          "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits");
  c.refusal = "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits";
  all.push_back(c);
  c = row("a 32-bit file through a 24-bit sink allows, with the note", Decision::warn, "keeps 24 bits");
  c.sinkFormat = "s24le";
  c.fileBits = 32;
  all.push_back(c);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, PathRule, ::testing::ValuesIn(cases()));

TEST(PathRuleWords, AnOutputThatPlaysNothingSaysSoAndWhy) {
  Case c;
  c.refusal = "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits";
  const BlindPath p = judgeBlindPath(judgeOutputPath(factsOf(c)));
  EXPECT_EQ(p.text().toStdString(), "The test can't start: nothing is played on this output.\n" + c.refusal);
}

TEST(PathRuleWords, TheRefusalNamesTheReasonAndTheFix) {
  Case c;
  c.sinkFormat = "s16le";
  const BlindPath p = judgeBlindPath(judgeOutputPath(factsOf(c)));
  const std::string text = p.text().toStdString();
  EXPECT_EQ(text.rfind("The test can't start: A and B would leave the sound server identical.\nOutput: Studio DAC", 0), 0u)
      << text;
  EXPECT_NE(text.find("Fix: "), std::string::npos) << text;
}

// B at another rate ("as a CD"): a path that resamples to that rate or below
// takes the rate step away on its own.
struct RateCase {
  const char* name;
  ReducedVersion b;
  int sinkRate;
  Decision decision;
  std::string lineHas;  // "" for none
  bool erased;          // a line says the rate step is taken away
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RatePathRule : public ::testing::TestWithParam<RateCase> {};

TEST_P(RatePathRule, RefusesARateAloneThePathTakesAwayAndWarnsWhenTheDepthIsLeft) {
  const RateCase& c = GetParam();
  Case base;
  OutputFacts f = factsOf(base);
  f.fileRate = 96000;
  f.stream.rate = 96000;
  f.sink.rate = c.sinkRate;
  const BlindPath p = judgeBlindPath(judgeOutputPath(f), c.b, 96000);
  const std::string text = p.text().toStdString();
  EXPECT_EQ(p.decision, c.decision) << text;
  EXPECT_NE(text.find(c.lineHas), std::string::npos) << text;
  EXPECT_EQ(text.find("takes away all that B's step") != std::string::npos, c.erased) << text;
}

const ReducedVersion kAsCd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};
const ReducedVersion kCdRateAlone{ReducedVersion::kFullDepth, ReducedVersion::Method::truncate,
                                  ReducedVersion::kCdRate};
const ReducedVersion kDatRateAlone{ReducedVersion::kFullDepth, ReducedVersion::Method::truncate,
                                   ReducedVersion::kDatRate};

INSTANTIATE_TEST_SUITE_P(
    Table, RatePathRule,
    ::testing::Values(
        RateCase{"AsACdOnAPathAt96kHzRuns", kAsCd, 96000, Decision::allow, "", false},
        RateCase{"TheCdRateAloneOnAPathAt96kHzRuns", kCdRateAlone, 96000, Decision::allow, "", false},
        RateCase{"TheCdRateAloneOnAPathResamplingTo44kHzIsRefused", kCdRateAlone, 44100, Decision::refuse,
                 "The test can't start", true},
        RateCase{"AsACdOnAPathResamplingTo44kHzWarns", kAsCd, 44100, Decision::warn, "only B's depth", true},
        RateCase{"TheDatRateAloneOnAPathResamplingTo44kHzIsRefused", kDatRateAlone, 44100, Decision::refuse,
                 "resampled to 44100 Hz", true},
        // 48 kHz keeps all a CD's rate step takes away: only the resampling is warned of.
        RateCase{"TheCdRateAloneOnAPathAt48kHzWarnsOfTheResamplingAlone", kCdRateAlone, 48000, Decision::warn,
                 "96000 → 48000 Hz", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
