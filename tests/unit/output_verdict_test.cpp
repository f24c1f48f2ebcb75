// SPDX-License-Identifier: MIT
// The output verdict: facts → verdicts as one table, the verdict as data, and
// the hw_params reader.

#include "HwParams.h"
#include "OutputTexts.h"
#include "OutputVerdict.h"
#include "PathFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using pathfacts::clockAt;
using pathfacts::kPipeWire;
using pathfacts::stage;

// One row of the table: the facts to judge and what must come out. The defaults describe a path
// that changes nothing, a 24-bit file at 44100 Hz with all volumes at 100 % and nobody else
// playing, so a row sets only what it is about. The headline has no default and must be set, which
// make() does.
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
  // A part of the headline's text, not the whole; rows that care about the full wording fill
  // `lines` as well.
  std::string textHas;
  // When given, every line of the verdict in order, not only the headline.
  std::vector<std::string> lines;
};

// GoogleTest finds this by the argument's type and prints the row's name on a failure instead of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Turns a row into facts. Our stream stays s32le at 44100 Hz whatever the file is: a 16-bit file
// travels in 32-bit samples, and only fileBits tells the judge how many of them matter.
OutputFacts factsOf(const Case& c) {
  OutputFacts f = pathfacts::pulseFacts(c.sinkFormat, c.sinkRate);
  f.fileBits = c.fileBits;
  f.playerVolume = c.playerVolume;
  f.serverName = c.server;
  f.stream = stage("Velmora playback", "s32le", 44100, c.streamVolume);
  f.sink = stage("Studio DAC", c.sinkFormat, c.sinkRate, c.sinkVolume);
  f.otherStreams = c.otherStreams;
  // The clock is filled in only for a PipeWire server. A graphRate of 0 becomes 44100, the
  // stream's own rate, so a PipeWire row resamples nothing at the graph unless it asks for it.
  if (isPipeWireServer(c.server)) f.pipeWire = clockAt(c.graphRate ? c.graphRate : 44100, c.clockKnown);
  if (c.deviceRate > 0) {
    f.hasDevice = true;
    f.device = stage("USB DAC (hw:1,0)", "S32_LE", c.deviceRate);
    // The card has no volume of its own to report; with hasVolume off there is none to be judged
    // or listed for it.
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
  // Comparing all the lines also catches a finding too many, such as a second resampling, which a
  // look at the headline alone would miss.
  if (!c.lines.empty()) {
    std::vector<std::string> texts;
    for (const PathVerdict::Line& l : v.lines) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines);
  }
}

// The wording for the default switch, 16 bits, on a file that uses more than 16; other versions
// and shallower files get other words, which the SwitchSentences table checks.
std::string resampledBy(int from, int to) {
  return "Output: the sound server resamples " + std::to_string(from) + " → " + std::to_string(to) +
         " Hz; the low bits are altered, though the 16-bit difference may still be heard";
}

// Fills the five members that every row needs and leaves the rest at their defaults. Callers
// change the returned row before adding it.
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
  // Each row that needs more than make() gives starts by assigning a fresh one to `c`, so no
  // setting leaks into the next. Keep that order when adding rows: assign, change, push_back
  // copies it.
  std::vector<Case> all;
  all.push_back(make("s16leSinkCutsA24BitFile", "s16le", F::SixteenBits, true, "default-sample-format = s32le"));
  all.push_back(make("s32leSinkAtTheSameRateIsBitExact", "s32le", F::BitExact, false,
                     "Output: bit-exact to Studio DAC (s32le, 44100 Hz)"));
  all.push_back(make("s24leSinkKeepsA24BitFile", "s24le", F::BitExact, false, "bit-exact"));
  all.push_back(make("s2432leSinkKeepsA24BitFile", "s24-32le", F::BitExact, false, "bit-exact"));
  // A float32 has 24 significant bits, so each 24-bit sample fits in it exactly.
  all.push_back(make("float32SinkKeepsA24BitFile", "float32le", F::BitExact, false, "bit-exact"));
  // 32 bits into 24 lose the lowest 8. That is a finding but no warning, since the 16-bit switch
  // works on bits that all survive.
  Case c = make("s24leSinkCutsA32BitFileTo24Bits", "s24le", F::TwentyFourBits, false, "keeps 24 bits");
  c.fileBits = 32;
  all.push_back(c);
  c = make("float32SinkCutsA32BitFileTo24Bits", "float32le", F::TwentyFourBits, false, "lowest 8 bits");
  c.fileBits = 32;
  all.push_back(c);
  // The same sink that cuts a 24-bit file keeps every bit of a 16-bit one: the file's depth
  // decides, not the sink's format alone.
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
  // Both steps must be told, each from the rate before it: 44100 → 48000 at the sink, then 48000 →
  // 96000 at the card. Compared with our rate, the second would wrongly read 44100 → 96000.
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
  // The sink is s32le, yet 8 bits are lost: PipeWire's graph carries float32, whose 24 significant
  // bits are the narrowest point on the way.
  c = make("pipeWireCutsA32BitFileTo24BitsInItsFloatGraph", "s32le", F::TwentyFourBits, false, "PipeWire keeps 24 bits");
  c.server = "PulseAudio (on PipeWire 0.3.65)";
  c.fileBits = 32;
  all.push_back(c);
  // Two findings apply here, the cut and 44100 → 48000 Hz. The cut must come first, since the
  // headline is what the user reads.
  c = make("the16BitCutOutranksResampling", "s16le", F::SixteenBits, true, "cuts every sample to 16 bits");
  c.sinkRate = 48000;
  all.push_back(c);
  // A format without a known depth can't be judged either way, so the verdict must be unknown,
  // neither bit-exact nor a warning.
  all.push_back(make("aFormatNobodyKnowsLeavesThePathUnknown", "s20le", F::Unknown, false,
                     "Output: path unknown (driver pulseaudio)"));
  // PipeWire mixes at its graph's rate, whatever the sink's nominal rate.
  c = make("pipeWiresClockAtAnotherRateResamplesOurStream", "s32le", F::Resampled, true,
           "Output: PipeWire resamples 44100 → 48000 Hz (its clock); the low bits are altered, though the 16-bit "
           "difference may still be heard");
  // The sink stays at 44100 Hz, so the graph's rate alone brings on this headline. The way back
  // from 48000 to the sink is a further line that this row leaves unchecked.
  c.server = kPipeWire;
  c.graphRate = 48000;
  all.push_back(c);
  c = make("pipeWireRoundsTo16BitsSoTheSwitchStillMovesTheLowestBit", "s16le", F::SixteenBits, true,
           "Output: Studio DAC cuts every sample to 16 bits (rounded), so the switch changes at most the lowest "
           "bit: A and B are both 16-bit. Fix: choose a 24-bit output");
  // Rounding is what leaves a difference. Take the 24-bit sample 255: A rounds 255/256 up to 1,
  // while B, already truncated to 0, stays 0. A sink that truncates, as in the next row, makes 0
  // of both.
  c.server = kPipeWire;
  all.push_back(c);
  c = make("pulseAudioTruncatesTo16BitsSoTheSwitchCantChangeAnything", "s16le", F::SixteenBits, true,
           "Output: Studio DAC cuts every sample to 16 bits (s16le), so the 16-bit switch can't change what you "
           "hear. Fix: set default-sample-format");
  all.push_back(c);
  c = make("a16BitSinkBehindPipeWiresResamplingNamesBoth", "s16le", F::SixteenBits, true,
           "(rounded), so the switch changes at most the lowest bit: A and B are both 16-bit; the sound is also "
           "resampled 44100 → 48000 → 44100 Hz. Fix:");
  // The rates go through the whole chain, stream 44100, graph 48000, sink 44100, so the text names
  // all three. They join the headline about the cut because the fix for the cut comes first.
  c.server = kPipeWire;
  c.graphRate = 48000;
  all.push_back(c);
  c = make("aStreamMixedInUnderPipeWireMayChangeTheSamples", "s32le", F::Mixed, true,
           "Output: other sounds (1) are mixed in on Studio DAC, which may change the samples");
  c.server = kPipeWire;
  c.otherStreams = 1;
  all.push_back(c);
  // A sink with no card that stays at its rate while the graph runs at ours
  // (the Dummy Output after "Match PipeWire's rate", or after the drop-in):
  // the verdict says neither of PipeWire's fixes moves it, and what else to do.
  const std::string kept = "Output: PipeWire resamples 44100 → 48000 Hz for Studio DAC; the low bits are altered, "
                           "though the 16-bit difference may still be heard";
  c = make("aSinkKeepingItsOwnRateBesideAGraphAtOursNeedsAnotherOutput", "float32le", F::Resampled, true, kept);
  // graphRate is left at 0, so the graph runs at our 44100 Hz while the sink stays at 48000.
  // Forcing the rate has nothing left to achieve, hence the advice to choose another output.
  c.server = kPipeWire;
  c.sinkRate = 48000;
  c.lines = {kept + ". Studio DAC keeps 48000 Hz while PipeWire's clock runs at 44100 Hz: it has a rate of its own, "
                    "which neither a forced rate nor default.clock.allowed-rates changes. Fix: choose a sound card, "
                    "or a sink at 44100 Hz, in Playback → Output device"};
  all.push_back(c);
  // While the clock still resamples, forcing our rate may move such a sink
  // with the graph: only the clock's resampling and its fixes are told.
  c = make("aSinkAtAnotherRateBehindPipeWiresResamplingIsOneMoreStage", "float32le", F::Resampled, true,
           "(its clock)");
  // Three rates differ here: stream 44100, graph 48000, sink 96000. Each step gets its own line,
  // and neither line may carry the advice of the row above.
  c.server = kPipeWire;
  c.graphRate = 48000;
  c.sinkRate = 96000;
  c.lines = {"Output: PipeWire resamples 44100 → 48000 Hz (its clock); the low bits are altered, though the 16-bit "
             "difference may still be heard",
             "Output: PipeWire resamples 48000 → 96000 Hz for Studio DAC; the low bits are altered, though the "
             "16-bit difference may still be heard"};
  all.push_back(c);
  // With the clock read, this s32le sink would be bit-exact; without it a resampling can't be
  // ruled out, so nothing better than unknown may be said.
  c = make("pipeWiresClockUnreadLeavesThePathUnknownNeverBitExact", "s32le", F::Unknown, false,
           "Output: path unknown (PipeWire's clock can't be read)");
  c.server = kPipeWire;
  c.clockKnown = false;
  all.push_back(c);
  return all;
}

// GoogleTest makes the rows' names part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Facts, VerdictTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The switch's sentences: the bits the path keeps × the version B is × the
// bits the file uses. Each says what the switch does to this file on this path.
struct Switching {
  const char* name;
  std::string sinkFormat;
  // What the switch plays as B: the bits it keeps and whether it dithers. A is the file at full
  // resolution.
  SwitchVersion version;
  int fileBits = 24;
  // A 24-bit file may carry only 16 bits and zeros below them; an s16le sink then loses nothing.
  // Likewise a 32-bit file that uses 28 loses 28 - 24 = 4 bits on an s24le sink, not 8.
  int bitsInUse = 0;  // 0: all of fileBits
  int sinkRate = 44100;
  bool pipeWire = false;
  PathFinding headline;
  std::string says;
  // Guards against sentences that contradict each other, such as "still changes what you hear"
  // beside "can't change what you hear".
  std::string neverSays;  // "" for none
  // A rate step is a difference of its own: a 16-bit file with B at 32000 Hz still changes at the
  // switch, though truncating it to 16 bits changes nothing.
  int reducedRate = 0;    // B's own rate; 0: the file's
};

void PrintTo(const Switching& c, std::ostream* os) { *os << c.name; }

class SwitchSentences : public ::testing::TestWithParam<Switching> {};

TEST_P(SwitchSentences, reasonWithTheChosenVersionAndTheBitsInUse) {
  const Switching& c = GetParam();
  OutputFacts f = pathfacts::pulseFacts(c.sinkFormat, c.sinkRate);
  f.fileBits = c.fileBits;
  f.bitsInUse = c.bitsInUse;
  f.version = c.version;
  f.reducedRate = c.reducedRate;
  // The graph runs at the stream's own 44100 Hz, so PipeWire brings in its rounding to 16 bits but
  // no resampling.
  if (c.pipeWire) {
    f.serverName = kPipeWire;
    f.pipeWire = clockAt(44100);
  }
  const PathVerdict v = judgeOutputPath(f);
  // All lines are joined, so `says` may stand in any of them, while `neverSays` must be missing
  // from every one.
  std::string all;
  for (const PathVerdict::Line& l : v.lines) all += l.text + "\n";
  EXPECT_EQ(v.headline().finding, c.headline) << all;
  EXPECT_NE(all.find(c.says), std::string::npos) << all;
  if (!c.neverSays.empty()) {
    EXPECT_EQ(all.find(c.neverSays), std::string::npos) << all;
  }
  EXPECT_EQ(v.data.version, c.version);
}

// The first number is the bits B keeps, the second whether it is dithered. Dither matters on a
// 16-bit sink: truncated, B equals what the sink makes of A; dithered, the two may differ in the
// lowest bit.
constexpr SwitchVersion kTruncated12{12, false};
constexpr SwitchVersion kTruncated16{16, false};
constexpr SwitchVersion kDithered16{16, true};
constexpr SwitchVersion kTruncated20{20, false};
constexpr const char* kCantChange = "switch can't change what you hear";
constexpr const char* kStillHeard = "difference may still be heard";

// The rule behind the rows: the switch is heard only where B differs from A within the bits the
// path keeps. On a truncating s16le sink, B at 12 bits still differs from A in 4 bits; at 16 or 20
// bits both end up the same. On a u8 sink even 12 bits are beyond what is left. Resampling keeps
// the difference unless the file has no bits below those of B, in which case the switch does
// nothing anyway.
INSTANTIATE_TEST_SUITE_P(
    KeptBitsByVersionByBitsInUse, SwitchSentences,
    ::testing::Values(
        Switching{"twelveBitsTruncatedOnS16StillChangeWhatYouHear", "s16le", kTruncated12, 24, 0, 44100, false,
                  PathFinding::SixteenBits,
                  "Output: Studio DAC cuts every sample to 16 bits (s16le), so A reaches you at 16 bits, not at full "
                  "resolution; the 12-bit switch still changes what you hear. Fix: set default-sample-format",
                  kCantChange},
        Switching{"sixteenBitsTruncatedOnS16CantChangeAnything", "s16le", kTruncated16, 24, 0, 44100, false,
                  PathFinding::SixteenBits, "(s16le), so the 16-bit switch can't change what you hear", ""},
        Switching{"sixteenBitsDitheredOnS16ChangeAtMostTheLowestBit", "s16le", kDithered16, 24, 0, 44100, false,
                  PathFinding::SixteenBits, "so the switch changes at most the lowest bit: A and B are both 16-bit",
                  kCantChange},
        Switching{"twentyBitsTruncatedOnS16CantChangeAnything", "s16le", kTruncated20, 24, 0, 44100, false,
                  PathFinding::SixteenBits, "so the 20-bit switch can't change what you hear", ""},
        Switching{"twelveBitsOnAnU8SinkCantChangeAnything", "u8", kTruncated12, 24, 0, 44100, false,
                  PathFinding::SixteenBits, "cuts every sample to 8 bits (u8), so the 12-bit switch can't change", ""},
        Switching{"twelveBitsOnS16UnderPipeWireStillChangeWhatYouHear", "s16le", kTruncated12, 24, 0, 44100, true,
                  PathFinding::SixteenBits, "16 bits (rounded), so A reaches you at 16 bits", "at most the lowest bit"},
        Switching{"aPadded24BitFileOnS16LosesNothing", "s16le", kTruncated16, 24, 16, 44100, false,
                  PathFinding::BitExact, "Output: bit-exact to Studio DAC (s16le, 44100 Hz)", kCantChange},
        Switching{"aPadded24BitFileAtTwelveBitsOnS16LosesNothing", "s16le", kTruncated12, 24, 16, 44100, false,
                  PathFinding::BitExact, "bit-exact", ""},
        Switching{"a16BitFileResampledSaysTheSwitchChangesNothing", "s32le", kTruncated16, 16, 0, 48000, false,
                  PathFinding::Resampled,
                  "resamples 44100 → 48000 Hz; the low bits are altered; this file has no bits below 16, so the "
                  "switch changes nothing here anyway",
                  kStillHeard},
        Switching{"aPadded24BitFileResampledSaysTheSwitchChangesNothing", "s32le", kDithered16, 24, 16, 48000, false,
                  PathFinding::Resampled, "this file has no bits below 16", kStillHeard},
        Switching{"a24BitFileResampledKeepsTheSixteenBitDifference", "s32le", kTruncated16, 24, 0, 48000, false,
                  PathFinding::Resampled, "though the 16-bit difference may still be heard", "changes nothing"},
        Switching{"aFourteenBitFileResampledKeepsTheTwelveBitDifference", "s32le", kTruncated12, 24, 14, 48000, false,
                  PathFinding::Resampled, "though the 12-bit difference may still be heard", "16-bit"},
        Switching{"aVersionAtItsOwnRateChangesEvenA16BitFile", "s32le", kTruncated16, 16, 0, 48000, false,
                  PathFinding::Resampled, "though the 16-bit 32000 Hz difference may still be heard",
                  "changes nothing", 32000},
        Switching{"aVersionAtItsOwnRateOnS16StillChangesWhatYouHear", "s16le", kTruncated16, 24, 0, 44100, false,
                  PathFinding::SixteenBits, "the 16-bit 32000 Hz switch still changes what you hear", kCantChange,
                  32000},
        Switching{"a24BitSinkLeavesTheTwelveBitSwitchWorking", "s24le", kTruncated12, 32, 0, 44100, false,
                  PathFinding::TwentyFourBits,
                  "keeps 24 bits (s24le): the lowest 8 bits of this 32-bit file are lost; the 12-bit switch still works",
                  ""},
        Switching{"a24BitSinkCountsOnlyTheBitsInUse", "s24le", kTruncated16, 32, 28, 44100, false,
                  PathFinding::TwentyFourBits, "the lowest 4 bits of the 28 this file uses are lost", ""},
        Switching{"a24BitSinkLosesNothingOfA32BitFileUsing24", "s24le", kTruncated16, 32, 24, 44100, false,
                  PathFinding::BitExact, "bit-exact", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The device's own stage: what PipeWire's ALSA node negotiated with it, or
// what the device itself says on the direct path.
struct DeviceCase {
  const char* name;
  int fileBits;
  std::string deviceFormat;
  int deviceRate;
  std::string server;  // "" for the direct path
  // Only used under PipeWire; the rows of the direct path give 0.
  int graphRate;
  // Why the direct path plays nothing; it becomes the headline word for word.
  std::string refusal;
  PathFinding headline;
  std::string text;  // the whole headline
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

// Starts from PulseAudio's facts with an s32le sink and then rewrites them for one of two worlds:
// the direct path, where there is no server at all, or PipeWire with a device node behind the
// sink.
OutputFacts deviceFacts(const DeviceCase& c) {
  OutputFacts f = pathfacts::pulseFacts("s32le");
  f.fileBits = c.fileBits;
  f.hasDevice = true;
  f.device = stage("dev", c.deviceFormat, c.deviceRate);
  f.device.hasVolume = false;
  // On the direct path the server and the sink must be emptied, or the facts taken over from
  // pulseFacts would be judged as stages that don't exist. The stream takes the device's format
  // and rate, as nothing stands between them to convert it.
  if (c.server.empty()) {
    f.driver = "alsa-direct";
    f.serverName.clear();
    f.serverVersion.clear();
    f.sink = PathStage{};
    f.stream = stage("Velmora playback", c.deviceFormat, c.deviceRate);
    f.stream.hasVolume = false;
    f.direct = true;
    f.refusal = c.refusal;
    f.deviceSource = DeviceSource::hwParams;
  } else {
    f.serverName = c.server;
    f.pipeWire = clockAt(c.graphRate);
    // The source decides how the device's line ends in the output details; the name goes into that
    // text as PipeWire's node.
    f.deviceSource = DeviceSource::pipeWireNode;
    f.deviceSourceName = "dev";
  }
  return f;
}

class DeviceStage : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceStage, saysWhatReachesTheDeviceInItsOwnFormat) {
  const DeviceCase& c = GetParam();
  const PathVerdict v = judgeOutputPath(deviceFacts(c));
  EXPECT_EQ(v.headline().finding, c.headline) << v.headline().text;
  // The whole text is compared, unlike in the tables above, so each change of wording must be made
  // here too.
  EXPECT_EQ(v.headline().text, c.text);
}

const std::string kAlteredWords = "; the low bits are altered, though the 16-bit difference may still be heard";

// The server's version changes the numbers: of a 32-bit file, PipeWire 0.3.65 keeps 24 bits and
// loses 8, 1.4.2 keeps 25 and loses 7. The s32le sink is the same in every PipeWire row, so a
// 16-bit or 48000 Hz finding can only come from the device's own stage.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceStage,
    ::testing::Values(
        DeviceCase{"aPacked24BitDeviceUnderPipeWire", 24, "S24_3LE", 44100, kPipeWire, 44100, "", PathFinding::BitExact,
                   "Output: bit-exact to the device: S24_3LE, 44100 Hz"},
        DeviceCase{"aThirtyTwoBitFileLosesWhatPipeWire0365Cuts", 32, "S32_LE", 44100, kPipeWire, 44100, "",
                   PathFinding::TwentyFourBits,
                   "Output: PipeWire keeps 24 bits of this 32-bit file (float32, as PipeWire 0.3.65 converts it): the "
                   "lowest 8 bits are lost; the 16-bit switch still works"},
        DeviceCase{"pipeWire14KeepsOneBitMore", 32, "S32_LE", 44100, "PulseAudio (on PipeWire 1.4.2)", 44100, "",
                   PathFinding::TwentyFourBits,
                   "Output: PipeWire keeps 25 bits of this 32-bit file (float32, as PipeWire 1.4.2 converts it): the "
                   "lowest 7 bits are lost; the 16-bit switch still works"},
        DeviceCase{"aSixteenBitDeviceBehindA32BitSink", 24, "S16_LE", 44100, kPipeWire, 44100, "",
                   PathFinding::SixteenBits,
                   "Output: dev cuts every sample to 16 bits (rounded), so the switch changes at most the lowest bit: "
                   "A and B are both 16-bit. Fix: choose a 24-bit output in Playback → Output device"},
        DeviceCase{"aDeviceAtAnotherRateThanTheGraph", 24, "S24_3LE", 48000, kPipeWire, 44100, "",
                   PathFinding::Resampled,
                   "Output: the ALSA stage resamples 44100 → 48000 Hz for dev (PipeWire's graph runs at 44100 Hz)" +
                       kAlteredWords},
        DeviceCase{"theDirectPathInTheDevicesFormat", 24, "S32_LE", 44100, "", 0, "", PathFinding::BitExact,
                   "Output: bit-exact to the device: S32_LE, 44100 Hz"},
        DeviceCase{"theDirectPathRefusing", 24, "", 0, "", 0,
                   "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits", PathFinding::Refused,
                   "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same device format is told with a different source each time. The device is the last stage
// in both, so back() finds it although the number of stages differs.
TEST(Verdict, outputDetailsNameWhereTheDevicesFactsCameFrom) {
  const DeviceCase node{"", 24, "S24_3LE", 44100, kPipeWire, 44100, "", PathFinding::BitExact, ""};
  EXPECT_EQ(judgeOutputPath(deviceFacts(node)).stages.back(),
            "Device dev: S24_3LE, 44100 Hz (as PipeWire negotiated it: the Format of its node dev)");
  const DeviceCase direct{"", 24, "S24_3LE", 44100, "", 0, "", PathFinding::BitExact, ""};
  EXPECT_EQ(judgeOutputPath(deviceFacts(direct)).stages.back(),
            "Device dev: S24_3LE, 44100 Hz (the device's own hw_params: snd_pcm_hw_params_current)");
}

// B made at 44.1 kHz ("as a CD") differs from A above 22.05 kHz: a path that
// resamples a 96 kHz stream down to 44.1 kHz takes that difference away itself.
TEST(Verdict, aPathDownToTheRateOfBSaysItTakesAwayBsRateStep) {
  struct Row {
    int sinkRate;
    int reducedRate;
    bool said;
  };
  // The line is due when the path's lowest rate is no higher than B's. At 44100 Hz nothing above
  // 22.05 kHz gets through, so a B at 48000, which drops only what is above 24 kHz, adds nothing.
  // A 48000 Hz path still carries sound that a B at 44100 lacks. With 0, B has no rate step to
  // take away.
  for (const Row& r : {Row{44100, 44100, true}, Row{44100, 48000, true}, Row{48000, 44100, false},
                       Row{96000, 44100, false}, Row{44100, 0, false}}) {
    // Built by hand, since factsOf() ties the stream to 44100 Hz and this needs one at 96000.
    OutputFacts f;
    f.known = true;
    f.driver = "pulseaudio";
    f.fileBits = 24;
    f.fileRate = 96000;
    f.reducedRate = r.reducedRate;
    f.serverName = "pulseaudio";
    f.stream = stage("Velmora playback", "s32le", 96000, 100);
    f.sink = stage("Studio DAC", "s32le", r.sinkRate, 100);
    const PathVerdict v = judgeOutputPath(f);
    bool said = false;
    for (const PathVerdict::Line& line : v.lines) {
      // Looks for the exact sentence among all lines, because the resampling itself is a finding
      // too and may stand before it.
      said |= line.text == "Output: the sound is resampled down to " + std::to_string(r.sinkRate) +
                               " Hz on its way, which takes away all that B's step to " +
                               std::to_string(r.reducedRate) + " Hz does";
    }
    EXPECT_EQ(said, r.said) << r.sinkRate << " Hz sink, B at " << r.reducedRate;
    // The lowest rate on the way is the smaller of the stream's 96000 and the sink's: 48000 for
    // the 48000 Hz sink, and 96000 where nothing is resampled.
    EXPECT_EQ(v.data.lowestRate, std::min(96000, r.sinkRate));
  }
}

TEST(Verdict, listsEveryStageFromOurStreamToTheDevice) {
  Case c = make("", "s32le", PathFinding::BitExact, false, "");
  OutputFacts f = factsOf(c);
  f.hasDevice = true;
  f.device = stage("USB DAC (hw:1,0)", "S24_3LE", 44100);
  f.device.hasVolume = false;
  const PathVerdict v = judgeOutputPath(f);
  // The server counts as a stage of its own between stream and sink, so a path with a card has
  // four. With hasVolume off, the card's line ends after its rate.
  ASSERT_EQ(v.stages.size(), 4u);
  EXPECT_EQ(v.stages[0], "Our stream: s32le, 44100 Hz, volume 100 %, Velmora's volume 100 %");
  EXPECT_EQ(v.stages[1], "Server: PulseAudio 16.1, mixes in the sink's format");
  EXPECT_EQ(v.stages[2], "Sink Studio DAC: s32le, 44100 Hz, volume 100 %");
  EXPECT_EQ(v.stages[3], "Device USB DAC (hw:1,0): S24_3LE, 44100 Hz");
  EXPECT_EQ(v.headline().text, "Output: bit-exact to USB DAC (hw:1,0) (S24_3LE, 44100 Hz)");
}

TEST(Verdict, aCardWhoseFormatCantBeReadLeavesThePathUnknown) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  // Only the name is set, so the card has neither a format nor a rate. The sink alone would be
  // bit-exact, but what lies behind it is not known, and the verdict must not pass over that.
  f.hasDevice = true;
  f.device.name = "hw:0,0";
  const PathVerdict v = judgeOutputPath(f);
  EXPECT_EQ(v.headline().finding, PathFinding::Unknown);
  EXPECT_NE(v.stages.front().find("card behind Studio DAC can't be read"), std::string::npos) << v.stages.front();
}

TEST(Verdict, aDeviceAt16BitsBehindAFullSinkIsTheCut) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.hasDevice = true;
  // The sink is s32le and keeps everything; the cut happens one stage later, so the text must name
  // the card and not the sink.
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
  // daemon.conf is PulseAudio's file; advice to edit it would do nothing for a card driven by
  // PipeWire.
  EXPECT_EQ(text.find("daemon.conf"), std::string::npos) << text;
}

TEST(Verdict, unknownFactsNameTheDriverAndGiveNoOtherVerdict) {
  // Nothing but the driver is set, which stands for a path that was never looked into. One line
  // must come out: further findings would be drawn from empty stages.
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
  // Stream 44100, graph 48000, sink 48000: the first step changes the rate, the second doesn't.
  // Comparing the sink with our stream instead would report the same conversion twice.
  f.sink.rate = 48000;
  f.pipeWire = clockAt(48000);
  PathVerdict v = judgeOutputPath(f);
  std::vector<std::string> texts;
  for (const auto& line : v.lines) texts.push_back(line.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Output: PipeWire resamples 44100 → 48000 Hz (its clock); the low bits "
                                            "are altered, though the 16-bit difference may still be heard"});
  // A 44.1 kHz sink behind it resamples again, from the graph's rate.
  f.sink.rate = 44100;
  // Now the sink differs from the graph's 48000, so a second line appears, although sink and
  // stream agree at 44100: going there and back alters the samples twice.
  v = judgeOutputPath(f);
  ASSERT_EQ(v.lines.size(), 2u);
  EXPECT_EQ(v.lines[1].text, "Output: PipeWire resamples 48000 → 44100 Hz for Studio DAC; the low bits are altered, "
                             "though the 16-bit difference may still be heard");
}

TEST(Verdict, pipeWiresResamplingOffersBothFixesWithTheRatesTheyNeed) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  f.pipeWire = clockAt(48000);
  // Our 44100 is missing from the list, which is why the advice is to add it.
  f.pipeWire.allowedRates = {48000, 96000};
  const PathVerdict v = judgeOutputPath(f);
  // The rate that the offered action would force; 0 means there is nothing to offer.
  EXPECT_EQ(v.pipeWireRate, 44100);
  EXPECT_NE(v.pipeWireFix.find("add 44100 to default.clock.allowed-rates"), std::string::npos) << v.pipeWireFix;
  EXPECT_NE(v.pipeWireFix.find("~/.config/pipewire/pipewire.conf.d/"), std::string::npos) << v.pipeWireFix;
  // Ours joins the rates already allowed, in rising order: 48000 and 96000 become 44100, 48000 and
  // 96000. Dropping the old ones would take them away from other programs.
  EXPECT_EQ(v.pipeWireDropIn, "context.properties = {\n    default.clock.allowed-rates = [ 44100 48000 96000 ] }\n");
  // Searches by the start of the text, since rfind with position 0 matches only there; the test
  // then doesn't depend on where the clock stands among the stages.
  const auto stage = std::find_if(v.stages.begin(), v.stages.end(),
                                  [](const std::string& s) { return s.rfind("PipeWire's clock", 0) == 0; });
  ASSERT_NE(stage, v.stages.end());
  EXPECT_EQ(*stage, "PipeWire's clock: 48000 Hz (driver Dummy-Driver); clock.rate 48000, clock.allowed-rates "
                    "[ 48000 96000 ], clock.force-rate 0");

  // Once the clock runs at our rate, as forced by the action, nothing is offered.
  f.pipeWire = clockAt(44100);
  // As the facts look after the action: the driver runs at 44100, the setting says so, and the
  // force is marked as ours. The offer must go away, or it would ask for what is already done.
  f.pipeWire.forceRate = 44100;
  f.pipeWire.forcedByUs = true;
  const PathVerdict matched = judgeOutputPath(f);
  EXPECT_EQ(matched.headline().finding, PathFinding::BitExact) << matched.headline().text;
  EXPECT_EQ(matched.pipeWireRate, 0);
  EXPECT_TRUE(matched.pipeWireFix.empty());
  // A PulseAudio server never gets PipeWire's fix.
  OutputFacts pulse = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  // A PulseAudio sink at 48000 Hz resamples as well, but PipeWire's settings have no say there, so
  // the rate stays 0.
  pulse.sink.rate = 48000;
  EXPECT_EQ(judgeOutputPath(pulse).pipeWireRate, 0);
}

// A card behind a PipeWire sink: the sink's nominal rate is no stage of its
// own, since the graph drives the card at its clock; the card's hw_params say
// what it gets.
TEST(Verdict, aCardsNominalSinkRateUnderPipeWireIsNoResamplingStage) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  // Were this nominal rate counted, the path would read 44100 → 48000 → 44100 → 48000, three
  // resamplings where only the first one happens.
  f.sink.rate = 44100;
  f.pipeWire = clockAt(48000);
  f.hasDevice = true;
  f.device = stage("USB DAC (hw:1,0)", "S32_LE", 48000);
  f.device.hasVolume = false;
  const PathVerdict v = judgeOutputPath(f);
  std::vector<std::string> texts;
  for (const auto& line : v.lines) texts.push_back(line.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Output: PipeWire resamples 44100 → 48000 Hz (its clock); the low bits "
                                            "are altered, though the 16-bit difference may still be heard"});
  // The lowest rate is that of our own stream, as the graph and the card both run at 48000.
  EXPECT_EQ(v.data.lowestRate, 44100);
  // Forced to our rate, the card at 44.1 kHz gets the samples as they are.
  f.pipeWire = clockAt(44100);
  f.device.rate = 44100;
  // The other way round: the sink now claims 48000 while graph and card run at 44100. The claim
  // must not spoil a bit-exact verdict.
  f.sink.rate = 48000;
  const PathVerdict forced = judgeOutputPath(f);
  EXPECT_EQ(forced.headline().finding, PathFinding::BitExact) << forced.headline().text;
}

// The drop-in replaces PipeWire's list of allowed rates: without one of its
// own, the graph's default rate must stay in it beside ours.
TEST(Verdict, theOfferedDropInKeepsPipeWiresDefaultRateWhereNoAllowedRatesAreSet) {
  OutputFacts f = factsOf(make("", "s32le", PathFinding::BitExact, false, ""));
  f.serverName = kPipeWire;
  f.pipeWire = clockAt(48000);
  // With the list empty, the 48000 in the drop-in can only come from the clock's other facts.
  // Offering 44100 alone would leave the graph no other rate to run at.
  f.pipeWire.allowedRates.clear();
  const PathVerdict v = judgeOutputPath(f);
  EXPECT_EQ(v.pipeWireDropIn, "context.properties = {\n    default.clock.allowed-rates = [ 44100 48000 ] }\n");
}

// The rows, texts with what must be read from them, come from OutputTexts.h; here they are only
// compared.
class HwParamsTable : public ::testing::TestWithParam<outputtexts::HwParams> {};

TEST_P(HwParamsTable, readsTheFormatAndRateOfAnOpenDeviceAndNoRateItDoesntSay) {
  const outputtexts::HwParams& row = GetParam();
  const PathStage s = parseHwParams(row.text);
  EXPECT_EQ(s.known, row.known);
  EXPECT_EQ(s.format, row.format);
  EXPECT_EQ(s.rate, row.rate);
  // The depth is worked out from the parsed format, not from the text, so this also checks that
  // the reader's format names are ones formatBits understands.
  EXPECT_EQ(formatBits(s.format), row.bits);
}

INSTANTIATE_TEST_SUITE_P(Texts, HwParamsTable, ::testing::ValuesIn(outputtexts::hwParams()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HwParams, findsTheFileOfHwDevicesOnly) {
  for (const outputtexts::HwDevice& d : outputtexts::hwDevices()) EXPECT_EQ(hwParamsPath(d.device), d.path) << d.device;
}

}  // namespace

namespace {

// ---- The verdict as data.

struct Retold {
  // A verdict and the one after it. The equality of their data decides whether listeners are told
  // again, so `news` must be false where only the wording of a reason or a version differs.
  const char* name;
  OutputFacts before;
  OutputFacts after;
  bool news;  // whether the second verdict says something the first did not
};

void PrintTo(const Retold& r, std::ostream* os) { *os << r.name; }

std::vector<Retold> retellings() {
  std::vector<Retold> all;
  // Copies the first facts and lets `change` alter the copy, so a row shows only the difference.
  // The base facts stay as they were and serve several rows.
  auto add = [&all](const char* name, const OutputFacts& before, const std::function<void(OutputFacts&)>& change,
                    bool news) {
    OutputFacts after = before;
    change(after);
    all.push_back({name, before, after, news});
  };
  const OutputFacts pulse = pathfacts::pulseFacts("s32le");
  OutputFacts mixed = pulse;
  mixed.otherStreams = 1;
  OutputFacts pipeWire = pulse;
  pipeWire.serverName = kPipeWire;
  pipeWire.pipeWire = clockAt(48000);
  OutputFacts unknown;
  unknown.driver = "pulseaudio";
  unknown.unknownReason = "the sound server did not answer within 1000 ms";
  OutputFacts unread = pipeWire;
  // The clock could not be read, but the server and the sink are known: another kind of unknown
  // than `unknown`, where nothing but the driver is.
  unread.pipeWire = clockAt(0, false);
  unread.pipeWire.unknownReason = "PipeWire did not tell its clock within 1000 ms";

  add("theSameFactsAgain", pulse, [](OutputFacts&) {}, false);
  add("anotherServerVersion", pulse, [](OutputFacts& f) { f.serverVersion = "16.2"; }, false);
  // The reason differs, but the path is just as unknown as before. Counting it as news would
  // repeat the same message each time a retry fails in another way.
  add("anotherReasonWhyThePathIsUnknown", unknown,
      [](OutputFacts& f) { f.unknownReason = "the sound server is gone or was never there: Connection refused"; },
      false);
  add("anotherReasonWhyPipeWiresClockIsUnread", unread,
      [](OutputFacts& f) { f.pipeWire.unknownReason = "PipeWire can't be reached: No such file or directory"; },
      false);
  // Both verdicts are headed by an unknown path, yet they differ: first nothing could be learnt,
  // now only the clock is missing. The whole facts are replaced, not one member.
  add("pipeWiresClockUnreadAfterAPathUnknown", unknown, [&unread](OutputFacts& f) { f = unread; }, true);
  add("oneMoreStreamMixedIn", mixed, [](OutputFacts& f) { f.otherStreams = 2; }, true);
  add("theSinkTurnedDown", pulse, [](OutputFacts& f) { f.sink = stage("Studio DAC", "s32le", 44100, 50); }, true);
  add("velmorasVolumeFromFiftyToSixty", pulse, [](OutputFacts& f) { f.playerVolume = 0.6f; }, true);
  // Same format, rate and volume, so the judgement is the same; still news, because the text names
  // the sink.
  add("anotherSinkOfTheSameKind", pulse, [](OutputFacts& f) { f.sink.name = "Other DAC"; }, true);
  add("aPathThatIsFoundAtLast", unknown, [&pulse](OutputFacts& f) { f = pulse; }, true);
  // Only a stage says it, not a finding: still a change of the path.
  add("pipeWireAllowsAnotherRate", pipeWire, [](OutputFacts& f) { f.pipeWire.allowedRates = {44100, 48000}; }, true);
  add("pipeWiresClockForcedByVelmora", pipeWire, [](OutputFacts& f) { f.pipeWire.forcedByUs = true; }, true);
  return all;
}

// The underscore keeps the fixture apart from the type VerdictData and from the plain tests of
// that name below; GoogleTest refuses a suite that mixes TEST and TEST_P.
class VerdictData_ : public ::testing::TestWithParam<Retold> {};

TEST_P(VerdictData_, changesWhenTheVerdictSaysSomethingNewAndOnlyThen) {
  const Retold& r = GetParam();
  const PathVerdict before = judgeOutputPath(r.before);
  const PathVerdict after = judgeOutputPath(r.after);
  // Checks both directions: data that differ without news would bring needless messages, and equal
  // data with news would hide a change.
  EXPECT_EQ(before.data != after.data, r.news);
  if (r.news) return;
  // Equal data say the same findings.
  ASSERT_EQ(before.lines.size(), after.lines.size());
  for (size_t i = 0; i < before.lines.size(); ++i) EXPECT_EQ(before.lines[i].text, after.lines[i].text);
}

INSTANTIATE_TEST_SUITE_P(Retold, VerdictData_, ::testing::ValuesIn(retellings()),
                         [](const auto& info) { return std::string(info.param.name); });

// Paths made up from a fixed random start, across every fact the verdict reads.
std::vector<OutputFacts> madeUpPaths(int count) {
  // A fixed seed gives the same paths on each run, so a failure can be repeated. Adding, removing
  // or reordering a draw changes all the paths after it.
  std::mt19937 rng(29);
  // Returns a copy, not a reference: several callers pass a vector that is gone at the end of the
  // statement.
  auto pick = [&rng](const auto& choices) { return choices[rng() % choices.size()]; };
  const std::vector<std::string> formats{"s16le", "s32le", "float32le", "S24_3LE", "s20le"};
  const std::vector<std::string> names{"Studio DAC", "Other DAC"};
  const std::vector<int> rates{44100, 48000};
  auto stageOf = [&] {
    // The order in which these four arguments are drawn is left open by C++, so another compiler
    // may make other paths. The test must therefore not rely on one particular path.
    PathStage s = stage(pick(names), pick(formats), pick(rates), pick(std::vector<int>{100, 50}));
    // About one stage in six is unknown, so that verdicts on incomplete paths turn up too without
    // outnumbering the others.
    s.known = rng() % 6 != 0;
    s.hasVolume = rng() % 2;
    // The last draw happens only where the stage's volume is at its norm, and then clears it one
    // time in three.
    s.volumeNorm = s.volumeNorm && rng() % 3 != 0;
    return s;
  };
  std::vector<OutputFacts> all;
  for (int i = 0; i < count; ++i) {
    OutputFacts f = pathfacts::pulseFacts("s32le");
    f.known = rng() % 6 != 0;
    f.unknownReason = pick(std::vector<std::string>{"", "the sound server did not answer within 1000 ms"});
    f.driver = pick(std::vector<std::string>{"pulseaudio", "alsa"});
    f.fileBits = pick(std::vector<int>{16, 24, 32});
    f.fileRate = pick(rates);
    f.playerVolume = pick(std::vector<float>{1.0f, 0.5f});
    f.serverName = pick(std::vector<std::string>{"pulseaudio", kPipeWire, ""});
    f.serverVersion = pick(std::vector<std::string>{"16.1", "17.0"});
    f.stream = stageOf();
    f.sink = stageOf();
    f.hasDevice = rng() % 2;
    // Filled in even when hasDevice is false, just as the clock below is filled in whatever the
    // server is: facts that don't apply must not make two equal verdicts say different things.
    f.device = stageOf();
    f.otherStreams = static_cast<int>(rng() % 2);
    f.pipeWire = clockAt(pick(rates), rng() % 4 != 0);
    f.pipeWire.forcedByUs = rng() % 2;
    all.push_back(f);
  }
  return all;
}

TEST(VerdictData, twoVerdictsWithEqualDataAlwaysSayTheSameFindings) {
  std::vector<PathVerdict> verdicts;
  // 1500 paths give 1500 × 1499 / 2 = 1,124,250 pairs. Each path is judged once beforehand, so the
  // loops only compare.
  for (const OutputFacts& f : madeUpPaths(1500)) verdicts.push_back(judgeOutputPath(f));
  int equalPairs = 0;
  for (size_t a = 0; a < verdicts.size(); ++a) {
    for (size_t b = a + 1; b < verdicts.size(); ++b) {
      // Pairs with different data prove nothing here; whether a difference is worth telling is
      // checked by the table of retellings.
      if (verdicts[a].data != verdicts[b].data) continue;
      ++equalPairs;
      std::vector<std::string> said, retold;
      for (const PathVerdict::Line& l : verdicts[a].lines) said.push_back(l.text);
      for (const PathVerdict::Line& l : verdicts[b].lines) retold.push_back(l.text);
      ASSERT_EQ(said, retold) << "verdicts " << a << " and " << b;
      // The offered fix is shown to the user as well but is no line of the verdict, so it needs
      // its own comparison.
      ASSERT_EQ(verdicts[a].pipeWireFix, verdicts[b].pipeWireFix);
    }
  }
  // Paths that differ only in words are among them.
  EXPECT_GT(equalPairs, 100);
}

// The kinds in the order of the path, so that one comparison checks both which stages there are
// and their order.
std::vector<VerdictStage::Kind> kindsOf(const VerdictData& d) {
  std::vector<VerdictStage::Kind> kinds;
  for (const VerdictStage& s : d.stages) kinds.push_back(s.kind);
  return kinds;
}

std::vector<int> bitsOf(const VerdictData& d) {
  std::vector<int> bits;
  for (const VerdictStage& s : d.stages) bits.push_back(s.bits);
  return bits;
}

TEST(VerdictData, namesEachStageWithItsBitsTheBitsKeptAndWhetherBitExact) {
  using K = VerdictStage::Kind;
  VerdictData d = judgeOutputPath(pathfacts::pulseFacts("s16le")).data;
  EXPECT_EQ(kindsOf(d), (std::vector<K>{K::stream, K::server, K::sink}));
  // The server's 0 means that it sets no depth of its own, as PulseAudio mixes in the sink's
  // format. It must be left out of the minimum: 32 and 16 give 16 kept bits, not 0.
  EXPECT_EQ(bitsOf(d), (std::vector<int>{32, 0, 16}));
  EXPECT_EQ(d.keptBits, 16);
  EXPECT_FALSE(d.bitExact);
  ASSERT_EQ(d.findings.size(), 1u);
  EXPECT_EQ(d.findings[0].finding, PathFinding::SixteenBits);
  EXPECT_TRUE(d.findings[0].warning);

  OutputFacts pipeWire = pathfacts::pulseFacts("s32le");
  pipeWire.serverName = kPipeWire;
  pipeWire.pipeWire = clockAt(44100);
  pipeWire.hasDevice = true;
  pipeWire.device = stage("USB DAC (hw:1,0)", "S32_LE", 44100);
  d = judgeOutputPath(pipeWire).data;
  EXPECT_EQ(kindsOf(d), (std::vector<K>{K::stream, K::server, K::sink, K::device}));
  // Here the server does count: PipeWire's float32 graph holds 24 bits, the least of 32, 24, 32
  // and 32. The path is bit-exact all the same, because the file uses no more than that.
  EXPECT_EQ(bitsOf(d), (std::vector<int>{32, 24, 32, 32}));
  EXPECT_EQ(d.stages[1].reported.format, "float32");
  EXPECT_EQ(d.clock.driverRate, 44100);
  EXPECT_EQ(d.keptBits, 24);
  EXPECT_TRUE(d.bitExact);

  OutputFacts unknown;
  unknown.driver = "disk";
  d = judgeOutputPath(unknown).data;
  // An unknown path lists no stages and keeps 0 bits, which here means not known. The driver is
  // still carried along, since the headline names it.
  EXPECT_TRUE(d.stages.empty());
  EXPECT_EQ(d.keptBits, 0);
  EXPECT_FALSE(d.bitExact);
  EXPECT_EQ(d.driver, "disk");
}

TEST(PipeWireClock, readsRatesAsTheSettingsMetadataShowsThem) {
  for (const outputtexts::Rates& r : outputtexts::allowedRates()) {
    // A row's text may be null, for a setting that has no value, so the readers must accept that;
    // the message replaces it because a null pointer can't be printed as text.
    EXPECT_EQ(pipeWireRates(r.text), r.rates) << (r.text ? r.text : "no value");
  }
  for (const outputtexts::Rate& r : outputtexts::clockRates()) {
    EXPECT_EQ(pipeWireRate(r.text), r.rate) << (r.text ? r.text : "no value");
  }
}

}  // namespace

// Which stream's graph rate is judged: PipeWire lists every client's streams,
// and ours may linger from the file before.
struct StreamsCase {
  // The streams as listed, each with its node id, the process it belongs to and its name, and the
  // id that must be chosen.
  const char* name;
  std::vector<StreamNodeFacts> streams;
  uint32_t ours;
};

void PrintTo(const StreamsCase& c, std::ostream* os) { *os << c.name; }

class OurStreamTable : public ::testing::TestWithParam<StreamsCase> {};

TEST_P(OurStreamTable, isTheNewestOfThisProcessNamedByUs) {
  const StreamsCase& c = GetParam();
  // "4242" plays the part of our own process id. It is passed in as text, so the choice can be
  // tested without a running PipeWire.
  EXPECT_EQ(ourStreamNode(c.streams, "4242", "Velmora playback"), c.ours);
}

// The largest id stands for "none of these is ours", since 0 could be taken for a real node.
constexpr uint32_t kNoStream = UINT32_MAX;
// The process comes first, then the name, then the highest id. Node 60 of process 777 is passed
// over though it is newer and bears our name; 41 with the name beats 57 without it; and where none
// of ours has a name, 57 wins over 41. The order of the list makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Streams, OurStreamTable,
    ::testing::Values(
        StreamsCase{"theOnlyOneOfOurs", {{41, "4242", "Velmora playback"}}, 41},
        StreamsCase{"theNewerOfOursWhileTheFileBeforesLingers",
                    {{41, "4242", "Velmora playback"}, {57, "4242", "Velmora playback"}},
                    57},
        StreamsCase{"theNewerOfOursListedFirst",
                    {{57, "4242", "Velmora playback"}, {41, "4242", "Velmora playback"}},
                    57},
        StreamsCase{"oursBesideAnotherProgramsNewerStreamOfTheSameName",
                    {{41, "4242", "Velmora playback"}, {60, "777", "Velmora playback"}},
                    41},
        StreamsCase{"oursBesideAnotherProgramsNewerStream", {{41, "4242", "Velmora playback"}, {60, "777", "pacat"}}, 41},
        StreamsCase{"noneOfOursAmongOtherPrograms", {{60, "777", "Velmora playback"}, {61, "778", ""}}, kNoStream},
        StreamsCase{"oursWithTheNameOverOursWithout", {{41, "4242", "Velmora playback"}, {57, "4242", ""}}, 41},
        StreamsCase{"oursWithoutTheNameWhereNoneCameThrough", {{41, "4242", ""}, {57, "4242", ""}}, 57}),
    [](const ::testing::TestParamInfo<StreamsCase>& i) { return std::string(i.param.name); });
