// SPDX-License-Identifier: MIT
// What a file really holds, on files whose master is known: its real
// resolution, bandwidth, noise floor and what B changes.

#include "AnalysisFixture.h"
#include "SoundFixture.h"
#include "AnalysisText.h"
#include "BlindLog.h"
#include "SampleAnalysis.h"
#include "TempDir.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using fixture::Master;
using fixture::noise;
using fixture::silence;
using fixture::tone;

// Measures sounds whose content is known beforehand and compares the facts found with that
// knowledge. The first table writes each master to a file, lets sox resample it where the row says
// so, then loads and analyses it. The second table reads its masters from memory and checks only
// the level of B minus A for the version chosen. The remaining tests mostly fill in facts by hand
// and check the sentences, the blind test warning and the log lines made from them; the last one
// cancels an analysis.
constexpr ReducedVersion kDithered16{16, ReducedVersion::Method::tpdf};

struct Expected {
  // The master's own bits, not those of the file: a 16-bit master in a 24-bit file expects 16.
  int effectiveBits;
  // Half the master's sample rate, unless the master is band-limited. A 44100 Hz master resampled
  // to 96000 still expects 22050, not 48000.
  double bandwidthHz;
  // Empty where the analysis must not suspect a lower source rate; the test compares it exactly,
  // empty or not.
  std::optional<int> likelySourceRate;
  // The level of the quietest second that isn't digital silence, with the gain included: noise at
  // −40 dBFS with a gain of −0.5 dB expects −40.5.
  std::optional<double> floorDbfs;
  std::optional<double> gainDb = std::nullopt;  // checked where the master has one
};

struct Case {
  const char* name;
  Master master;
  Expected expected;
  // Made from the master by sox: "rate 96000" resamples it into 24 bits.
  const char* sox = nullptr;
};

// Every case's master: what it holds is known, so the facts are.
const Case kCases[] = {
    {"noise_24_bit", {48000, 2, 0, 0, 24, false, 0, {noise(3, -20)}}, {24, 24000, std::nullopt, -20.0}},
    {"master_16_padded", {48000, 2, 16, 0, 24, false, 0, {noise(3, -30)}}, {16, 24000, std::nullopt, -30.0, 0.0}},
    {"master_16_gain_minus_1", {48000, 2, 16, -1, 24, false, 0, {noise(3, -30)}}, {16, 24000, std::nullopt, -31.0, -1.0}},
    {"master_16_gain_minus_half", {44100, 2, 16, -0.5, 24, false, 0, {noise(3, -40)}},
     {16, 22050, std::nullopt, -40.5, -0.5}},
    {"master_16_gain_plus_half", {48000, 1, 16, 0.5, 24, false, 0, {noise(3, -30)}}, {16, 24000, std::nullopt, -29.5, 0.5}},
    {"master_16_gain_plus_1_5", {96000, 2, 16, 1.5, 24, false, 0, {noise(3, -30)}}, {16, 48000, std::nullopt, -28.5, 1.5}},
    {"master_20_padded", {48000, 2, 20, 0, 24, false, 0, {noise(3, -30)}}, {20, 24000, std::nullopt, -30.0, 0.0}},
    {"master_20_gain_minus_1", {48000, 2, 20, -1, 24, false, 0, {noise(3, -30)}}, {20, 24000, std::nullopt, -31.0, -1.0}},
    {"master_20_gain_plus_1_5", {48000, 2, 20, 1.5, 24, false, 0, {noise(3, -30)}}, {20, 24000, std::nullopt, -28.5, 1.5}},
    // The master's last two seconds hold only its dither: that is its floor.
    {"master_16_at_44_1_resampled_to_96",
     {44100, 2, 16, 0, 16, false, 0, {noise(3, -20), noise(2, -140)}},
     {16, 22050, 44100, -93.3},
     "rate 96000"},
    // No quiet second at all: only its dither under the cliff tells its bits.
    {"tone_of_16_bit_master_at_44_1_resampled_to_96", {44100, 1, 16, 0, 16, false, 0, {tone(4, -10)}},
     {16, 22050, 44100, -10.0},
     "rate 96000"},
    {"noise_band_limited_at_40_khz", {96000, 2, 0, 0, 24, false, 40000, {noise(3, -20)}},
     {24, 40000, std::nullopt, -20.0}},
    // Digital silence before the tone is silence, not the floor.
    {"silence_tone_then_quiet_noise", {96000, 2, 0, 0, 24, false, 0, {silence(1.5), tone(2, -20), noise(3, -80)}},
     {24, 48000, std::nullopt, -80.0}},
    {"float_holding_16_bit_master", {48000, 2, 16, 0, 24, true, 0, {noise(3, -30)}}, {16, 24000, std::nullopt, -30.0, 0.0}},
    {"float_holding_16_bit_master_with_gain", {48000, 2, 16, -0.5, 24, true, 0, {silence(1), noise(3, -30)}},
     {16, 24000, std::nullopt, -30.5, -0.5}},
};

// Each row of kCases becomes a test of its own, named after the row.
class FactsOfKnownMasters : public testing::TestWithParam<Case> {};

std::optional<AnalysisFacts> analyseFile(const std::string& path, WavProblem& problem) {
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  // An empty result can mean two things: the file didn't load, and then the problem tells why, or
  // the analysis itself gave no facts.
  if (!sound) return std::nullopt;
  return analyseSamples(SampleView::of(*sound), kDithered16);
}

TEST_P(FactsOfKnownMasters, AreWithinTheirTolerances) {
  const Case& c = GetParam();
  const wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Not const, because a row with a sox effect goes on with the resampled file instead of the
  // master.
  std::string path = dir.file("master.wav");
  ASSERT_TRUE(riff::writeFile(path, fixture::wavFile(c.master)));
  if (c.sox) {
    const std::string made = dir.file("made.wav");
    // The place of each part matters to sox: "-b 24" stands before the output name and so sets the
    // output's bits, and the effect comes after that name. The single quotes keep the shell from
    // splitting the paths.
    const std::string command = "sox '" + path + "' -b 24 '" + made + "' " + c.sox;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    path = made;
  }
  WavProblem problem;
  const std::optional<AnalysisFacts> f = analyseFile(path, problem);
  ASSERT_TRUE(f) << wavConsoleText(problem);
  const Expected& e = c.expected;
  // The trace adds the three sentences to each failure below, so one wrong number is seen next to
  // the other facts.
  SCOPED_TRACE(AnalysisText::resolution(*f).toStdString() + " / " + AnalysisText::bandwidth(*f).toStdString() + " / " +
               AnalysisText::noiseFloor(*f).toStdString());
  // One bit either way is allowed: 15 to 17 pass for a 16-bit master, which still keeps 16, 20 and
  // 24 apart.
  EXPECT_NEAR(f->resolution.effectiveBits, e.effectiveBits, 1);
  ASSERT_TRUE(f->bandwidth.hz);
  EXPECT_NEAR(*f->bandwidth.hz, e.bandwidthHz, 1500);
  EXPECT_EQ(f->bandwidth.likelySourceRate, e.likelySourceRate);
  // Both must have a floor or both must lack one; only then may the values below be read.
  ASSERT_EQ(f->noiseFloorDbfs.has_value(), e.floorDbfs.has_value());
  if (e.floorDbfs) {
    EXPECT_NEAR(*f->noiseFloorDbfs, *e.floorDbfs, 1.5);
  }
  if (e.gainDb) {
    ASSERT_TRUE(f->resolution.gainDb);
    // The tolerance is narrow enough to tell a gain of −0.5 dB from none, and it is checked only
    // where the row names a gain.
    EXPECT_NEAR(*f->resolution.gainDb, *e.gainDb, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FactsOfKnownMasters, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// B - A for the version chosen, measured on the samples as the switch makes B.
struct DifferenceCase {
  const char* name;
  Master master;
  ReducedVersion version;
  std::optional<double> dbfs;  // none: B is A
};

// The levels count a full-scale sine as 0 dBFS, which adds 3.0 dB to a mean square. A 16-bit step
// is 2^-15, or −90.3 dB; a quarter of its square takes off 6.0, giving −93.3, and a third takes
// off 4.8, giving −92.1. With only 4 bits cut, from 16 to 12, the mean square is 77.5/256 of a
// step squared, so −66.2 - 5.2 + 3.0 gives −68.4.
const DifferenceCase kDifferences[] = {
    // TPDF: a quarter of a step squared; truncation: the mean square of the
    // cut-off bits, offset included (a third of a step squared when they are many).
    {"tpdf_16_of_24_bit_noise", {48000, 2, 0, 0, 24, false, 0, {noise(2, -30)}}, kDithered16, -93.3},
    {"truncated_16_of_24_bit_noise", {48000, 2, 0, 0, 24, false, 0, {noise(2, -30)}},
     {16, ReducedVersion::Method::truncate}, -92.1},
    {"tpdf_20_of_24_bit_noise", {48000, 1, 0, 0, 24, false, 0, {noise(2, -30)}}, {20, ReducedVersion::Method::tpdf}, -117.4},
    // Its values still have low bits: B changes them, though they hold nothing.
    {"tpdf_16_of_16_bit_master_with_gain", {48000, 2, 16, -0.5, 24, false, 0, {noise(2, -30)}}, kDithered16, -93.3},
    {"tpdf_16_of_16_bit_master_padded", {48000, 2, 16, 0, 24, false, 0, {noise(2, -30)}}, kDithered16, std::nullopt},
    {"truncated_12_of_16_bit_master_padded", {48000, 2, 16, 0, 24, false, 0, {noise(2, -30)}},
     {12, ReducedVersion::Method::truncate}, -68.4},
};

class WhatBChanges : public testing::TestWithParam<DifferenceCase> {};

TEST_P(WhatBChanges, IsTheLevelOfBMinusAForTheChosenVersion) {
  const DifferenceCase& c = GetParam();
  WavProblem problem;
  // The file image is read straight from memory, so these rows need neither a temporary directory
  // nor sox.
  const std::unique_ptr<wav> sound = riff::readSound(fixture::wavFile(c.master), problem);
  ASSERT_TRUE(sound);
  const std::optional<AnalysisFacts> f = analyseSamples(SampleView::of(*sound), c.version);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->reducedVersion, c.version);
  // A padded 16-bit master has nothing below bit 16, so B equals A and there is no level to give;
  // the facts must then hold an empty value and not some very low number.
  ASSERT_EQ(f->reducedDifferenceDbfs.has_value(), c.dbfs.has_value());
  if (c.dbfs) {
    // Dither and truncation to 16 bits are 1.2 dB apart, so a tolerance of 0.3 dB notices when the
    // wrong method was measured.
    EXPECT_NEAR(*f->reducedDifferenceDbfs, *c.dbfs, 0.3);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, WhatBChanges, testing::ValuesIn(kDifferences),
                         [](const testing::TestParamInfo<DifferenceCase>& i) { return std::string(i.param.name); });

// Only the version and the two levels of the budget are set; a test that needs other facts adds
// them itself.
AnalysisFacts factsWith(std::optional<double> change, std::optional<double> floor) {
  AnalysisFacts f;
  f.reducedVersion = kDithered16;
  f.reducedDifferenceDbfs = change;
  f.noiseFloorDbfs = floor;
  return f;
}

TEST(AudibilityBudget, SaysInOneSentenceHowFarTheFloorIsFromWhatBChanges) {
  // The distance agrees with the rounded levels in the sentence: −93.3 and −71.2 read −93 and −71,
  // 22 dB apart, while −93.3 and −92.8 both read −93 and count as equally loud. An empty floor
  // means digital silence, and an empty change means that B is A.
  const struct {
    AnalysisFacts facts;
    const char* sentence;
  } cases[] = {
      {factsWith(-93.3, -71.2), "B changes the sound by noise at −93 dBFS; the quietest second of this recording is "
                                "at −71 dBFS, 22 dB louder"},
      {factsWith(-93.3, -101.4), "B changes the sound by noise at −93 dBFS; the quietest second of this recording is "
                                 "at −101 dBFS, 8 dB quieter"},
      {factsWith(-93.3, -92.8), "B changes the sound by noise at −93 dBFS; the quietest second of this recording is "
                                "at −93 dBFS, just as loud"},
      {factsWith(-93.3, std::nullopt), "B changes the sound by noise at −93 dBFS; this recording is digital silence "
                                       "throughout"},
      {factsWith(std::nullopt, -71.2), "B changes nothing: this file has no bits below 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnalysisText::budget(c.facts).toStdString(), c.sentence);
}

TEST(RealResolutionText, NamesTheMasterAndItsGain) {
  AnalysisFacts f;
  f.bitsPerSample = 24;
  f.resolution = {RealResolution::Kind::grid, 16, -0.5};
  EXPECT_EQ(AnalysisText::resolution(f).toStdString(),
            "24-bit file; about 16 bits of real resolution: a 16-bit master with a gain of −0.5 dB");
  // The kind chooses the wording: a grid is found by estimate and reads "about 16 bits", while
  // padding is stated outright, with the 24 - 16 = 8 low bits named.
  f.resolution = {RealResolution::Kind::padded, 16, 0.0};
  EXPECT_EQ(AnalysisText::resolution(f).toStdString(),
            "24-bit file; 16 bits of real resolution: a 16-bit master, its low 8 bits left 0");
  f.rate = 96000;
  // The bandwidth found comes first, then the likely source rate, and the sentence shows both in
  // kHz.
  f.bandwidth = {21900, 44100};
  EXPECT_EQ(AnalysisText::bandwidth(f).toStdString(), "no content above 21.9 kHz: probably made from a 44.1 kHz master");
}

TEST(BlindTestWarning, IsGivenOnlyForAFileWithNoMoreRealBitsThanB) {
  // The warning is due when the real bits don't exceed those of B: 16 against 16 and 15 against 16
  // warn, 16 against 12 doesn't. Silence is the exception, with 0 bits and no warning.
  const struct {
    RealResolution resolution;
    ReducedVersion version;
    bool warned;
  } cases[] = {
      {{RealResolution::Kind::grid, 16, -0.5}, kDithered16, true},
      {{RealResolution::Kind::noise, 15, std::nullopt}, kDithered16, true},
      {{RealResolution::Kind::full, 24, std::nullopt}, kDithered16, false},
      {{RealResolution::Kind::grid, 16, -0.5}, {12, ReducedVersion::Method::tpdf}, false},
      {{RealResolution::Kind::silence, 0, std::nullopt}, kDithered16, false},
  };
  for (const auto& c : cases) {
    AnalysisFacts f;
    f.resolution = c.resolution;
    f.reducedVersion = c.version;
    EXPECT_EQ(!AnalysisText::blindTestWarning(f).isEmpty(), c.warned) << c.resolution.effectiveBits;
  }
}

TEST(TestLogs, RecordWhatTheFileReallyHoldsOrThatItWasNotYetKnown) {
  AnalysisFacts f = factsWith(-93.3, -71.2);
  f.bitsPerSample = 24;
  f.resolution = {RealResolution::Kind::grid, 16, -0.5};
  BlindLog::Facts log;
  // The log takes finished lines of text, so the analysis has to be turned into words before it is
  // handed over.
  log.analysis = AnalysisText::logLines(f);
  const QString lines = BlindLog::factLines(log);
  for (const char* expected :
       {"Real resolution: 24-bit file; about 16 bits of real resolution: a 16-bit master with a gain of −0.5 dB\n",
        "Noise floor: −71.2 dBFS, the quietest second (at 0:00)\n", "What B changes: B (16 bits, TPDF dither) differs "
        "from A by −93.3 dBFS RMS\n", "Budget: B changes the sound by noise at −93 dBFS; the quietest second of this "
        "recording is at −71 dBFS, 22 dB louder\n"}) {
    // Each expected line is looked for by itself, so the order and other lines between them don't
    // matter. The texts hold a real minus sign, not a hyphen, hence the reading as UTF-8.
    EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\nin:\n" << lines.toStdString();
  }
  EXPECT_TRUE(BlindLog::factLines({}).contains(QStringLiteral("Analysis: not finished when the test ended\n")));
}

TEST(Analysis, CancelledBeforeItEndsGivesNoFacts) {
  const std::unique_ptr<wav> sound = riff::readSound(fixture::wavFile({48000, 2, 0, 0, 24, false, 0, {noise(2, -30)}}));
  ASSERT_TRUE(sound);
  // The flag is already set when the analysis starts, so the result doesn't depend on timing: a
  // cancelled run must give no facts at all, not partial ones.
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(analyseSamples(SampleView::of(*sound), kDithered16, &cancel));
}

}  // namespace
