// SPDX-License-Identifier: MIT
// The output path: facts → verdicts as one table, the hw_params reader, and
// PulseWatch's answers when the sound server is missing or never answers.

#include "HwParams.h"
#include "PulseWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

PathStage stage(const std::string& name, const std::string& format, int rate, int volume = 100) {
  PathStage s;
  s.known = true;
  s.name = name;
  s.format = format;
  s.rate = rate;
  s.hasVolume = true;
  s.volumePercent = volume;
  s.volumeNorm = volume == 100;
  return s;
}

constexpr const char* kPipeWire = "PulseAudio (on PipeWire 0.3.65)";

// A stock PipeWire's settings, with its graph running at `rate`.
PipeWireClock clockAt(int rate, bool known = true) {
  PipeWireClock c;
  c.known = known;
  c.clockRate = 48000;
  c.allowedRates = {48000};
  c.driverRate = known ? rate : 0;
  c.driverName = "Dummy-Driver";
  return c;
}

struct Case {
  const char* name;
  std::string sinkFormat;
  int sinkRate = 44100;
  int fileBits = 24;
  int streamVolume = 100;
  int sinkVolume = 100;
  int otherStreams = 0;
  std::string server = "pulseaudio";
  float playerVolume = 1.0f;
  // Under PipeWire: the rate its graph runs our stream at (0: our own), and
  // whether its clock could be read at all.
  int graphRate = 0;
  bool clockKnown = true;
  int deviceRate = 0;  // a card behind the sink, s32 at this rate; 0: none
  // What must come out.
  PathFinding headline;
  bool warning;
  std::string textHas;
  // When given, every line of the verdict in order, not only the headline.
  std::vector<std::string> lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

OutputFacts factsOf(const Case& c) {
  OutputFacts f;
  f.known = true;
  f.driver = "pulseaudio";
  f.fileBits = c.fileBits;
  f.fileRate = 44100;
  f.playerVolume = c.playerVolume;
  f.serverName = c.server;
  f.serverVersion = "16.1";
  f.stream = stage("Velmora playback", "s32le", 44100, c.streamVolume);
  f.sink = stage("Studio DAC", c.sinkFormat, c.sinkRate, c.sinkVolume);
  f.otherStreams = c.otherStreams;
  if (isPipeWireServer(c.server)) f.pipeWire = clockAt(c.graphRate ? c.graphRate : 44100, c.clockKnown);
  if (c.deviceRate > 0) {
    f.hasDevice = true;
    f.device = stage("USB DAC (hw:1,0)", "S32_LE", c.deviceRate);
    f.device.hasVolume = false;
  }
  return f;
}

class VerdictTable : public ::testing::TestWithParam<Case> {};

TEST_P(VerdictTable, namesTheFindingThatMattersMostAndWarnsOnlyWhenSamplesChange) {
  const Case& c = GetParam();
  const PathVerdict v = judgeOutputPath(factsOf(c));
  EXPECT_EQ(v.headline().finding, c.headline) << v.headline().text;
  EXPECT_EQ(v.warning(), c.warning) << v.headline().text;
  EXPECT_NE(v.headline().text.find(c.textHas), std::string::npos) << v.headline().text;
  if (!c.lines.empty()) {
    std::vector<std::string> texts;
    for (const PathVerdict::Line& l : v.lines) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines);
  }
}

std::string resampledBy(int from, int to) {
  return "Output: the sound server resamples " + std::to_string(from) + " → " + std::to_string(to) +
         " Hz; the low bits are altered, though the 16-bit difference may still be heard";
}

Case make(const char* name, std::string format, PathFinding finding, bool warning, std::string textHas) {
  Case c;
  c.name = name;
  c.sinkFormat = std::move(format);
  c.headline = finding;
  c.warning = warning;
  c.textHas = std::move(textHas);
  return c;
}

std::vector<Case> cases() {
  using F = PathFinding;
  std::vector<Case> all;
  all.push_back(make("s16leSinkCutsA24BitFile", "s16le", F::SixteenBits, true, "default-sample-format = s32le"));
  all.push_back(make("s32leSinkAtTheSameRateIsBitExact", "s32le", F::BitExact, false,
                     "Output: bit-exact to Studio DAC (s32le, 44100 Hz)"));
  all.push_back(make("s24leSinkKeepsA24BitFile", "s24le", F::BitExact, false, "bit-exact"));
  all.push_back(make("s2432leSinkKeepsA24BitFile", "s24-32le", F::BitExact, false, "bit-exact"));
  all.push_back(make("float32SinkKeepsA24BitFile", "float32le", F::BitExact, false, "bit-exact"));
  Case c = make("s24leSinkCutsA32BitFileTo24Bits", "s24le", F::TwentyFourBits, false, "keeps 24 bits");
  c.fileBits = 32;
  all.push_back(c);
  c = make("float32SinkCutsA32BitFileTo24Bits", "float32le", F::TwentyFourBits, false, "lowest 8 bits");
  c.fileBits = 32;
  all.push_back(c);
  c = make("aSixteenBitFileOnAnS16leSinkLosesNothing", "s16le", F::BitExact, false, "(s16le, 44100 Hz)");
  c.fileBits = 16;
  all.push_back(c);
  c = make("aDifferentSinkRateIsResampled", "s32le", F::Resampled, true, "44100 → 48000 Hz");
  c.sinkRate = 48000;
  c.lines = {resampledBy(44100, 48000)};
  all.push_back(c);
  // Each stage's rate is compared with the one before it, not with ours.
  c = make("aCardAtTheSinksRateAddsNoSecondResampling", "s32le", F::Resampled, true, "44100 → 48000 Hz");
  c.sinkRate = 48000;
  c.deviceRate = 48000;
  c.lines = {resampledBy(44100, 48000)};
  all.push_back(c);
  c = make("aCardAtAnotherRateThanTheSinkIsResampledFromTheSinksRate", "s32le", F::Resampled, true,
           "44100 → 48000 Hz");
  c.sinkRate = 48000;
  c.deviceRate = 96000;
  c.lines = {resampledBy(44100, 48000), resampledBy(48000, 96000)};
  all.push_back(c);
  c = make("aSinkBelowNormScalesEverySample", "s32le", F::Volume, true, "Studio DAC is 50 %");
  c.sinkVolume = 50;
  all.push_back(c);
  c = make("aStreamBelowNormScalesEverySample", "s32le", F::Volume, true, "our stream's volume in the sound server is 70 %");
  c.streamVolume = 70;
  all.push_back(c);
  c = make("thePlayersOwnVolumeScalesEverySample", "s32le", F::Volume, true, "Velmora's volume is 50 %");
  c.playerVolume = 0.5f;
  all.push_back(c);
  c = make("aSecondStreamIsMixedIn", "s32le", F::Mixed, true, "mixed in on Studio DAC, which may change the samples");
  c.otherStreams = 1;
  all.push_back(c);
  c = make("pipeWireKeepsA24BitFile", "s32le", F::BitExact, false, "bit-exact");
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  all.push_back(c);
  c = make("pipeWireCutsA32BitFileTo24BitsInItsFloatGraph", "s32le", F::TwentyFourBits, false, "PipeWire keeps 24 bits");
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  c.fileBits = 32;
  all.push_back(c);
  c = make("the16BitCutOutranksResampling", "s16le", F::SixteenBits, true, "cuts every sample to 16 bits");
  c.sinkRate = 48000;
  all.push_back(c);
  all.push_back(make("aFormatNobodyKnowsLeavesThePathUnknown", "s20le", F::Unknown, false,
                     "Output: path unknown (driver pulseaudio)"));
  // PipeWire mixes at its graph's rate, whatever the sink's nominal rate.
  c = make("pipeWiresClockAtAnotherRateResamplesOurStream", "s32le", F::Resampled, true,
           "Output: PipeWire resamples 44100 → 48000 Hz (its clock); the low bits are altered, though the 16-bit "
           "difference may still be heard");
  c.server = kPipeWire;
  c.graphRate = 48000;
  all.push_back(c);
  c = make("pipeWireRoundsTo16BitsSoTheSwitchStillMovesTheLowestBit", "s16le", F::SixteenBits, true,
           "Output: Studio DAC cuts every sample to 16 bits (rounded), so the switch changes at most the lowest "
           "bit: A and B are both 16-bit. Fix: choose a 24-bit output");
  c.server = kPipeWire;
  all.push_back(c);
  c = make("pulseAudioTruncatesTo16BitsSoTheSwitchCantChangeAnything", "s16le", F::SixteenBits, true,
           "Output: Studio DAC cuts every sample to 16 bits (s16le), so the 16-bit switch can't change what you "
           "hear. Fix: set default-sample-format");
  all.push_back(c);
  c = make("a16BitSinkBehindPipeWiresResamplingNamesBoth", "s16le", F::SixteenBits, true,
           "(rounded), so the switch changes at most the lowest bit: A and B are both 16-bit; the sound is also "
           "resampled 44100 → 48000 → 44100 Hz. Fix:");
  c.server = kPipeWire;
  c.graphRate = 48000;
  all.push_back(c);
  c = make("aStreamMixedInUnderPipeWireMayChangeTheSamples", "s32le", F::Mixed, true,
           "Output: other sounds (1) are mixed in on Studio DAC, which may change the samples");
  c.server = kPipeWire;
  c.otherStreams = 1;
  all.push_back(c);
  c = make("pipeWiresClockUnreadLeavesThePathUnknownNeverBitExact", "s32le", F::Unknown, false,
           "Output: path unknown (PipeWire's clock can't be read)");
  c.server = kPipeWire;
  c.clockKnown = false;
  all.push_back(c);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Facts, VerdictTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Verdict, listsEveryStageFromOurStreamToTheDevice) {
  Case c = make("", "s32le", PathFinding::BitExact, false, "");
  OutputFacts f = factsOf(c);
  f.hasDevice = true;
  f.device = stage("USB DAC (hw:1,0)", "S24_3LE", 44100);
  f.device.hasVolume = false;
  const PathVerdict v = judgeOutputPath(f);
  ASSERT_EQ(v.stages.size(), 4u);
  EXPECT_EQ(v.stages[0], "Our stream: s32le, 44100 Hz, volume 100 %, Velmora's volume 100 %");
  EXPECT_EQ(v.stages[1], "Server: PulseAudio 16.1, mixes in the sink's format");
  EXPECT_EQ(v.stages[2], "Sink Studio DAC: s32le, 44100 Hz, volume 100 %");
  EXPECT_EQ(v.stages[3], "Device USB DAC (hw:1,0): S24_3LE, 44100 Hz");
  EXPECT_EQ(v.headline().text, "Output: bit-exact to USB DAC (hw:1,0) (S24_3LE, 44100 Hz)");
}

TEST(Verdict, aCardWhoseFormatCantBeReadLeavesThePathUnknown) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.hasDevice = true;
  f.device.name = "hw:0,0";
  const PathVerdict v = judgeOutputPath(f);
  EXPECT_EQ(v.headline().finding, PathFinding::Unknown);
  EXPECT_NE(v.stages.front().find("card behind Studio DAC can't be read"), std::string::npos) << v.stages.front();
}

TEST(Verdict, aDeviceAt16BitsBehindAFullSinkIsTheCut) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.hasDevice = true;
  f.device = stage("hw:0,0", "S16_LE", 44100);
  const PathVerdict v = judgeOutputPath(f);
  EXPECT_EQ(v.headline().finding, PathFinding::SixteenBits);
  EXPECT_NE(v.headline().text.find("hw:0,0"), std::string::npos);
}

TEST(Verdict, aSixteenBitCardUnderPipeWireIsFixedByAnotherOutputNotByTheServersSettings) {
  OutputFacts f = factsOf(make("", "float32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  f.pipeWire = clockAt(44100);
  f.hasDevice = true;
  f.device = stage("Laptop (hw:0,0)", "S16_LE", 44100);
  const std::string text = judgeOutputPath(f).headline().text;
  EXPECT_NE(text.find("Laptop (hw:0,0) cuts every sample to 16 bits (rounded)"), std::string::npos) << text;
  EXPECT_NE(text.find("choose a 24-bit output in Playback → Output device"), std::string::npos) << text;
  EXPECT_EQ(text.find("daemon.conf"), std::string::npos) << text;
}

TEST(Verdict, unknownFactsNameTheDriverAndGiveNoOtherVerdict) {
  OutputFacts f;
  f.driver = "disk";
  const PathVerdict v = judgeOutputPath(f);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.headline().text, "Output: path unknown (driver disk)");
  EXPECT_FALSE(v.warning());
}

TEST(Verdict, pipeWiresClockIsOneResamplingStageComparedWithTheStageBeforeIt) {
  // 44.1 kHz into a 48 kHz graph and a 48 kHz sink: one resampling, not two.
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  f.sink.rate = 48000;
  f.pipeWire = clockAt(48000);
  PathVerdict v = judgeOutputPath(f);
  std::vector<std::string> texts;
  for (const auto& line : v.lines) texts.push_back(line.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Output: PipeWire resamples 44100 → 48000 Hz (its clock); the low bits "
                                            "are altered, though the 16-bit difference may still be heard"});
  // A 44.1 kHz sink behind it resamples again, from the graph's rate.
  f.sink.rate = 44100;
  v = judgeOutputPath(f);
  ASSERT_EQ(v.lines.size(), 2u);
  EXPECT_EQ(v.lines[1].text, "Output: PipeWire resamples 48000 → 44100 Hz for Studio DAC; the low bits are altered, "
                             "though the 16-bit difference may still be heard");
}

TEST(Verdict, pipeWiresResamplingOffersBothFixesWithTheRatesTheyNeed) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  f.pipeWire = clockAt(48000);
  f.pipeWire.allowedRates = {48000, 96000};
  const PathVerdict v = judgeOutputPath(f);
  EXPECT_EQ(v.pipeWireRate, 44100);
  EXPECT_NE(v.pipeWireFix.find("add 44100 to default.clock.allowed-rates"), std::string::npos) << v.pipeWireFix;
  EXPECT_NE(v.pipeWireFix.find("~/.config/pipewire/pipewire.conf.d/"), std::string::npos) << v.pipeWireFix;
  EXPECT_EQ(v.pipeWireDropIn, "context.properties = {\n    default.clock.allowed-rates = [ 44100 48000 96000 ] }\n");
  const auto stage = std::find_if(v.stages.begin(), v.stages.end(),
                                  [](const std::string& s) { return s.rfind("PipeWire's clock", 0) == 0; });
  ASSERT_NE(stage, v.stages.end());
  EXPECT_EQ(*stage, "PipeWire's clock: 48000 Hz (driver Dummy-Driver); clock.rate 48000, clock.allowed-rates "
                    "[ 48000 96000 ], clock.force-rate 0");

  // Once the clock runs at our rate, as forced by the action, nothing is offered.
  f.pipeWire = clockAt(44100);
  f.pipeWire.forceRate = 44100;
  f.pipeWire.forcedByUs = true;
  const PathVerdict matched = judgeOutputPath(f);
  EXPECT_EQ(matched.headline().finding, PathFinding::BitExact) << matched.headline().text;
  EXPECT_EQ(matched.pipeWireRate, 0);
  EXPECT_TRUE(matched.pipeWireFix.empty());
  // A PulseAudio server never gets PipeWire's fix.
  OutputFacts pulse = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  pulse.sink.rate = 48000;
  EXPECT_EQ(judgeOutputPath(pulse).pipeWireRate, 0);
}

TEST(HwParams, readsTheFormatAndRateOfAnOpenDevice) {
  const PathStage s = parseHwParams(
      "access: MMAP_INTERLEAVED\nformat: S24_3LE\nsubformat: STD\nchannels: 2\nrate: 96000 (96000/1)\n"
      "period_size: 1024\nbuffer_size: 4096\n");
  EXPECT_TRUE(s.known);
  EXPECT_EQ(s.format, "S24_3LE");
  EXPECT_EQ(s.rate, 96000);
  EXPECT_EQ(formatBits(s.format), 24);
}

TEST(HwParams, aClosedDeviceIsUnknown) { EXPECT_FALSE(parseHwParams("closed\n").known); }

TEST(HwParams, findsTheFileOfHwDevicesOnly) {
  EXPECT_EQ(hwParamsPath("hw:0,0"), "/proc/asound/card0/pcm0p/sub0/hw_params");
  EXPECT_EQ(hwParamsPath("hw:CARD=PCH,DEV=3"), "/proc/asound/PCH/pcm3p/sub0/hw_params");
  EXPECT_EQ(hwParamsPath("hw:1"), "/proc/asound/card1/pcm0p/sub0/hw_params");
  EXPECT_EQ(hwParamsPath("default"), "");
  EXPECT_EQ(hwParamsPath("plughw:0,0"), "");
  EXPECT_EQ(hwParamsPath("hw:../x,0"), "");
}

// ---- PulseWatch against servers that aren't there or never answer.

class OutputPathFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
  }
  void TearDown() override { unsetenv("PULSE_SERVER"); }

  // Watches a pulseaudio output; what it found, and the milliseconds that
  // watch() itself took and that the answer took.
  OutputFacts watchPulse(qint64& watchMs, qint64& answerMs) {
    PulseWatch path;
    bool got = false;
    OutputFacts facts;
    QObject::connect(&path, &PulseWatch::found, [&](const OutputFacts& f) {
      if (got) return;
      got = true;
      facts = f;
    });
    OutputTarget target;
    target.driver = "pulseaudio";
    target.fileBits = 24;
    target.fileRate = 44100;
    QElapsedTimer clock;
    clock.start();
    path.watch(target);
    watchMs = clock.elapsed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 5000));
    answerMs = clock.elapsed();
    return facts;
  }

  QTemporaryDir dir_;
};

TEST_F(OutputPathFailure, noServerGivesPathUnknownAtOnce) {
  setenv("PULSE_SERVER", ("unix:" + dir_.filePath("none").toStdString()).c_str(), 1);
  qint64 watchMs = 0, answerMs = 0;
  const OutputFacts f = watchPulse(watchMs, answerMs);
  EXPECT_FALSE(f.known);
  EXPECT_EQ(judgeOutputPath(f).headline().text, "Output: path unknown (driver pulseaudio)");
  EXPECT_LT(answerMs, PulseWatch::kTimeoutMs);
}

TEST_F(OutputPathFailure, aServerThatNeverAnswersTimesOutWithoutBlockingTheCaller) {
  const std::string socketPath = dir_.filePath("silent").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connections wait in the backlog, never accepted, never answered.
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
  qint64 watchMs = 0, answerMs = 0;
  const OutputFacts f = watchPulse(watchMs, answerMs);
  close(fd);
  EXPECT_FALSE(f.known);
  EXPECT_NE(f.unknownReason.find("did not answer"), std::string::npos) << f.unknownReason;
  EXPECT_LT(watchMs, 200);
  EXPECT_GE(answerMs, PulseWatch::kTimeoutMs - 50);
  EXPECT_LT(answerMs, PulseWatch::kTimeoutMs + 1000);
}

TEST_F(OutputPathFailure, anyOtherDriverIsUnknownWithItsName) {
  PulseWatch path;
  OutputFacts facts;
  QObject::connect(&path, &PulseWatch::found, [&](const OutputFacts& f) { facts = f; });
  OutputTarget target;
  target.driver = "disk";
  path.watch(target);
  EXPECT_EQ(judgeOutputPath(facts).headline().text, "Output: path unknown (driver disk)");
}

// ---- PipeWireWatch against a PipeWire that isn't there or never answers.

class PipeWireClockFailure : public OutputPathFailure {
 protected:
  void TearDown() override {
    unsetenv("PIPEWIRE_REMOTE");
    OutputPathFailure::TearDown();
  }

  PipeWireClock watchClock(PipeWireWatch& watch, qint64& watchMs, qint64& answerMs) {
    bool got = false;
    PipeWireClock clock;
    QObject::connect(&watch, &PipeWireWatch::found, [&](const PipeWireClock& c) {
      if (got) return;
      got = true;
      clock = c;
    });
    QElapsedTimer timer;
    timer.start();
    watch.watch("Velmora playback");
    watchMs = timer.elapsed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 5000));
    answerMs = timer.elapsed();
    return clock;
  }
};

TEST_F(PipeWireClockFailure, noPipeWireGivesAnUnreadClockAtOnceAndNoRateCanBeForced) {
  setenv("PIPEWIRE_REMOTE", dir_.filePath("none").toStdString().c_str(), 1);
  PipeWireWatch watch;
  qint64 watchMs = 0, answerMs = 0;
  const PipeWireClock c = watchClock(watch, watchMs, answerMs);
  EXPECT_FALSE(c.known);
  EXPECT_NE(c.unknownReason.find("can't be reached"), std::string::npos) << c.unknownReason;
  EXPECT_LT(answerMs, PipeWireWatch::kTimeoutMs);
  EXPECT_FALSE(watch.forceRate(44100));
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  f.pipeWire = c;
  EXPECT_EQ(judgeOutputPath(f).headline().text, "Output: path unknown (PipeWire's clock can't be read)");
}

TEST_F(PipeWireClockFailure, aPipeWireThatNeverAnswersTimesOutWithoutBlockingTheCaller) {
  const std::string socketPath = dir_.filePath("silent-pipewire").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("PIPEWIRE_REMOTE", socketPath.c_str(), 1);
  qint64 watchMs = 0, answerMs = 0;
  PipeWireClock c;
  {
    PipeWireWatch watch;
    c = watchClock(watch, watchMs, answerMs);
  }
  close(fd);
  EXPECT_FALSE(c.known);
  EXPECT_NE(c.unknownReason.find("did not tell"), std::string::npos) << c.unknownReason;
  EXPECT_LT(watchMs, 200);
  EXPECT_GE(answerMs, PipeWireWatch::kTimeoutMs - 50);
  EXPECT_LT(answerMs, PipeWireWatch::kTimeoutMs + 1000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
