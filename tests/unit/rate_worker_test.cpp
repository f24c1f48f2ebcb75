// SPDX-License-Identifier: MIT
// A rate conversion off the window's thread: reported once, for the job
// started last; a cancelled one reports nothing. And a hi-res file read
// whole, brought down to its play rate by such a job.
#include "PlayRate.h"
#include "RateWorker.h"
#include "SoundFixture.h"
#include "Spectrum.h"
#include "wav.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

constexpr int32_t kRate = 96000;
const ReducedVersion kCd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};
const ReducedVersion kDat{16, ReducedVersion::Method::tpdf, ReducedVersion::kDatRate};

struct Fixture {
  std::vector<int32_t> a = spectrum::noise24(20 * int64_t{kRate}, 2);
  RateWorker worker;
  QSignalSpy finished{&worker, &RateWorker::finished};
  QSignalSpy failed{&worker, &RateWorker::failed};
  RateConversion job(const ReducedVersion& v) const {
    return RateWorker::versionJob({a.data(), static_cast<int64_t>(a.size() / 2), 2, kRate}, v, 1);
  }
};

TEST(RateWorker, ReportsTheJobStartedLastOnceAndHandsItsValuesOver) {
  Fixture f;
  f.worker.start(f.job(kDat));
  f.worker.start(f.job(kCd));
  ASSERT_TRUE(f.finished.wait(60000));
  // Nothing more is coming: the DAT's making was ended by the CD's.
  EXPECT_FALSE(f.finished.wait(300));
  EXPECT_EQ(f.finished.size(), 1);
  EXPECT_FALSE(f.worker.busy());
  SampleArray b = f.worker.take();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(f.worker.take(), nullptr);
  // The values are the CD's B, as one call of the converter makes it.
  WorkProgress progress;
  SampleArray expected;
  ASSERT_EQ(convertRate(f.job(kCd), expected, progress), ConversionStatus::done);
  EXPECT_TRUE(std::equal(b.get(), b.get() + f.a.size(), expected.get()));
  EXPECT_EQ(f.failed.size(), 0);
}

TEST(RateWorker, ACancelledJobReportsNothing) {
  Fixture f;
  f.worker.start(f.job(kCd));
  EXPECT_TRUE(f.worker.busy());
  f.worker.cancel();
  EXPECT_FALSE(f.worker.busy());
  EXPECT_FALSE(f.finished.wait(500));
  EXPECT_EQ(f.failed.size(), 0);
  EXPECT_EQ(f.worker.take(), nullptr);
}

TEST(PlayRate, AFileAboveTheOutputsTopPlaysAtAHalfOrAQuarterAndSaysItIsFiltered) {
  struct Row {
    int32_t file;
    int32_t top;
    int32_t plays;
    const char* text;
  };
  for (const Row& r : {Row{192000, 96000, 96000, "192 kHz file, played at 96 kHz (filtered by Velmora)"},
                       Row{176400, 96000, 88200, "176.4 kHz file, played at 88.2 kHz (filtered by Velmora)"},
                       Row{384000, 96000, 96000, "384 kHz file, played at 96 kHz (filtered by Velmora)"},
                       Row{352800, 192000, 176400, "352.8 kHz file, played at 176.4 kHz (filtered by Velmora)"},
                       Row{192000, 192000, 192000, ""}, Row{96000, 48000, 96000, ""}}) {
    EXPECT_EQ(playrate::playRateFor(r.file, r.top), r.plays) << r.file;
    EXPECT_EQ(playrate::filteredText(r.file, r.plays).toStdString(), r.text);
  }
}

// A PipeWire graph that allows or is forced to 192 kHz runs a 192 kHz file as it is.
TEST(PlayRate, TheOutputsTopIsPipeWiresForcedOrHighestAllowedRate) {
  PipeWireClock clock;
  EXPECT_EQ(playrate::outputTop(clock), 96000);
  clock.known = true;
  clock.allowedRates = {44100, 48000};
  EXPECT_EQ(playrate::outputTop(clock), 96000);
  clock.allowedRates = {44100, 48000, 96000, 192000};
  EXPECT_EQ(playrate::outputTop(clock), 192000);
  clock.forceRate = 176400;
  EXPECT_EQ(playrate::outputTop(clock), 176400);
}

// Read whole, then filtered down: what the reader gave is replaced by the
// filtered values, and the bits in use follow them.
TEST(PlayRate, ASoundTakesTheFilteredValuesInPlaceOfItsOwn) {
  const int frames = 19200;
  riff::Bytes data;
  for (int i = 0; i < frames; ++i) {
    const int32_t v = static_cast<int32_t>(std::lround(0x3FFF00 * std::sin(2 * M_PI * 1000.0 * i / 192000))) & ~0xFF;
    riff::put24(data, v);
  }
  std::unique_ptr<wav> sound = riff::readSound(riff::file({riff::fmt(1, 1, 192000, 24), riff::chunk("data", data)}));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->playFrames, frames);
  EXPECT_EQ(sound->bitsInUse(), 16);
  RateWorker worker;
  QSignalSpy finished(&worker, &RateWorker::finished);
  worker.start(playrate::job(*sound, 96000));
  ASSERT_TRUE(finished.wait(60000));
  playrate::adopt(*sound, worker.take(), 96000);
  EXPECT_EQ(sound->playRate, 96000);
  EXPECT_EQ(sound->sampleRate, 192000);
  EXPECT_EQ(sound->playFrames, frames / 2);
  // Filtered values use every bit.
  EXPECT_EQ(sound->bitsInUse(), 32);
  const std::vector<double> y = spectrum::channel(sound->playData.get(), frames / 2, 1);
  EXPECT_NEAR(spectrum::toneLevel(y, 96000, 1000, 2400, 4800), 20 * std::log10(0x3FFF00 / 8388608.0), 0.01);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
