// SPDX-License-Identifier: MIT
// B with a rate ("as a CD") and a hi-res file brought to its play rate, both
// made by RateConverter, measured on generated sounds.
#include "RateConverter.h"
#include "ReducedVersion.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 96000;
constexpr int64_t kFrames = 4 * kRate;
// Small segments, so that every result crosses several seams between workers.
constexpr int64_t kSeamFrames = 60000;

ReducedVersion cd() { return {16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate}; }
ReducedVersion dat() { return {16, ReducedVersion::Method::tpdf, ReducedVersion::kDatRate}; }
ReducedVersion rateOnly() { return {ReducedVersion::kFullDepth, ReducedVersion::Method::truncate, 44100}; }

RateConversion roundTrip(const std::vector<int32_t>& a, int channels, int32_t rate, const ReducedVersion& v) {
  RateConversion job;
  job.values = a.data();
  job.frames = static_cast<int64_t>(a.size()) / channels;
  job.channels = channels;
  job.rate = rate;
  job.toRate = v.rate;
  job.roundTrip = true;
  job.reduceWord = v.changesDepth() ? v.word() : 0;
  job.ditherKey = 0x5eed;
  job.workers = 4;
  job.segmentFrames = kSeamFrames;
  return job;
}

std::vector<int32_t> run(const RateConversion& job) {
  WorkProgress progress;
  SampleArray out;
  EXPECT_EQ(convertRate(job, out, progress), ConversionStatus::done);
  EXPECT_EQ(progress.done.load(), job.outputFrames());
  if (!out) return {};
  return {out.get(), out.get() + job.outputFrames() * job.channels};
}

struct BCase {
  std::string name;
  bool sweep;
  ReducedVersion version;
  // The most B - A may hold in 20 Hz - 18 kHz, in dBFS.
  double differenceCeiling;
};

class RateVersionB : public ::testing::TestWithParam<BCase> {};

TEST_P(RateVersionB, HoldsNothingAboveItsRateDiffersFromABelowOnlyByItsDitherAndLinesUpWithA) {
  const BCase& c = GetParam();
  const std::vector<int32_t> a =
      c.sweep ? spectrum::sweep24(kFrames, 2, kRate, 45000) : spectrum::noise24(kFrames, 2);
  const std::vector<int32_t> b = run(roundTrip(a, 2, kRate, c.version));
  ASSERT_EQ(b.size(), a.size());
  const double top = c.version.rate / 2.0 + 550;
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const std::vector<double> x = spectrum::channel(a.data(), kFrames, 2, ch);
    const std::vector<double> y = spectrum::channel(b.data(), kFrames, 2, ch);
    // The sound itself is there above the rate's band, so its absence in B says something.
    EXPECT_GT(spectrum::bandLevel(x, kRate, top, kRate / 2.0), -60);
    EXPECT_LT(spectrum::bandLevel(y, kRate, top, kRate / 2.0), -120);
    EXPECT_LT(spectrum::bandLevel(spectrum::difference(y, x), kRate, 20, 18000), c.differenceCeiling);
    EXPECT_EQ(spectrum::peakLag(x, y), 0);
  }
}

// 16-bit TPDF dither's noise in 20 Hz - 18 kHz at the lower rate, with a
// margin for the estimate's own scatter.
const double kCdNoise = spectrum::tpdfNoiseLevel(16, 44100, 20, 18000) + 0.3;
const double kDatNoise = spectrum::tpdfNoiseLevel(16, 48000, 20, 18000) + 0.3;

INSTANTIATE_TEST_SUITE_P(
    Cases, RateVersionB,
    ::testing::Values(BCase{"NoiseAsACd", false, cd(), kCdNoise}, BCase{"SweepAsACd", true, cd(), kCdNoise},
                      BCase{"NoiseAsADat", false, dat(), kDatNoise}, BCase{"SweepAsADat", true, dat(), kDatNoise},
                      // The rate alone changes: below the band B is A.
                      BCase{"NoiseAtTheCdRateAlone", false, rateOnly(), -140},
                      BCase{"SweepAtTheCdRateAlone", true, rateOnly(), -140}),
    [](const auto& info) { return info.param.name; });

TEST(RateVersionMaking, GivesTheSameBWhereverTheWorkersCutTheSound) {
  const std::vector<int32_t> a = spectrum::noise24(kFrames, 2, 7);
  RateConversion cut = roundTrip(a, 2, kRate, cd());
  RateConversion whole = cut;
  whole.workers = 1;
  whole.segmentFrames = kFrames;
  const std::vector<int32_t> b1 = run(cut);
  const std::vector<int32_t> b2 = run(whole);
  ASSERT_EQ(b1.size(), b2.size());
  int64_t differ = 0;
  int64_t largest = 0;
  for (size_t i = 0; i < b1.size(); ++i) {
    const int64_t d = std::llabs(int64_t{b1[i]} - b2[i]);
    differ += d != 0;
    largest = std::max(largest, d);
  }
  // One pass computes the seams' neighbourhood in other blocks of soxr's
  // FFT; only rounding in the last bits of 32 may differ.
  EXPECT_LT(largest, 1 << 8) << differ << " values differ";
}

TEST(RateVersionMaking, StopsWhenCancelledAndLeavesNoResult) {
  const std::vector<int32_t> a = spectrum::noise24(kFrames, 2);
  WorkProgress progress;
  progress.cancelled = true;
  SampleArray out;
  EXPECT_EQ(convertRate(roundTrip(a, 2, kRate, cd()), out, progress), ConversionStatus::cancelled);
  EXPECT_EQ(out, nullptr);
  EXPECT_LT(progress.fraction(), 1.0);
}

TEST(RateVersionMaking, KeepsAMonoSoundOneChannel) {
  const std::vector<int32_t> a = spectrum::noise24(kRate, 1);
  const std::vector<int32_t> b = run(roundTrip(a, 1, kRate, cd()));
  ASSERT_EQ(b.size(), a.size());
  const std::vector<double> x = spectrum::channel(a.data(), kRate, 1);
  const std::vector<double> y = spectrum::channel(b.data(), kRate, 1);
  EXPECT_LT(spectrum::bandLevel(y, kRate, 22600, kRate / 2.0), -120);
  EXPECT_EQ(spectrum::peakLag(x, y), 0);
}

struct HiResCase {
  std::string name;
  int32_t fileRate;
  int32_t playRate;
};

class HiResPlayRate : public ::testing::TestWithParam<HiResCase> {};

// An inaudible tone near the file's top and a 10 kHz one: played at the
// lower rate the first must vanish rather than fold down, the second stay as it was.
TEST_P(HiResPlayRate, FiltersWhatLiesAboveThePlayBandAndKeepsAToneBelowItAsItWas) {
  const HiResCase& c = GetParam();
  const double high = c.fileRate * 0.47;
  const int64_t frames = 2 * int64_t{c.fileRate};
  const std::vector<int32_t> a = spectrum::pcm24(frames, 2, [&](int64_t f, int) {
    const double t = static_cast<double>(f) / c.fileRate;
    return 0.5 * std::sin(2 * M_PI * high * t) + 0.25 * std::sin(2 * M_PI * 10000 * t);
  });
  RateConversion job;
  job.values = a.data();
  job.frames = frames;
  job.channels = 2;
  job.rate = c.fileRate;
  job.toRate = c.playRate;
  job.workers = 3;
  job.segmentFrames = c.fileRate / 3;
  const std::vector<int32_t> out = run(job);
  ASSERT_EQ(job.outputFrames(), 2 * int64_t{c.playRate});
  const std::vector<double> y = spectrum::channel(out.data(), job.outputFrames(), 2, 1);
  const double nyquist = c.playRate / 2.0;
  EXPECT_LT(spectrum::bandLevel(y, c.playRate, 0, 9800), -120);
  EXPECT_LT(spectrum::bandLevel(y, c.playRate, 10200, nyquist), -120);
  // Whole periods of 10 kHz in the middle second, away from the ends.
  const size_t from = static_cast<size_t>(c.playRate / 2);
  EXPECT_NEAR(spectrum::toneLevel(y, c.playRate, 10000, from, static_cast<size_t>(c.playRate)), 20 * std::log10(0.25),
              0.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, HiResPlayRate,
                         ::testing::Values(HiResCase{"From192To96Kilohertz", 192000, 96000},
                                           HiResCase{"From176To88Kilohertz", 176400, 88200},
                                           HiResCase{"From384To96Kilohertz", 384000, 96000},
                                           HiResCase{"From352To88Kilohertz", 352800, 88200}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
