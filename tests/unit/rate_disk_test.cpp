// SPDX-License-Identifier: MIT
// B with a rate and a 192 kHz file, proved from what reaches the device:
// play_tool plays a generated file through SEPlayer into SDL's disk driver,
// and the capture is matched frame for frame and measured.

#include "CaptureMatch.h"
#include "PlayRate.h"
#include "RateWorker.h"
#include "RiffBuilder.h"
#include "SoundFixture.h"
#include "Spectrum.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using capture::Frames;

constexpr int32_t kRate = 96000;
constexpr uint64_t kKey = 0xB0B;

int exitStatus(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Interleaved left-justified 24-bit values as a 24-bit WAV file.
riff::Bytes file24(const std::vector<int32_t>& values, int channels, int32_t rate) {
  riff::Bytes data;
  data.reserve(values.size() * 3);
  for (int32_t v : values) riff::put24(data, v >> 8);
  return riff::file({riff::fmt(1, static_cast<int16_t>(channels), rate, 24), riff::chunk("data", data)});
}

class RateCapture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // The file played by play_tool with `options`; the capture from the sound's first frame.
  void play(const riff::Bytes& bytes, const std::string& options) {
    const std::string wavPath = dir_.file("sound.wav");
    ASSERT_TRUE(riff::writeFile(wavPath, bytes));
    const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir_.file("out.raw") +
                            "' SDL_DISKAUDIODELAY=1 timeout 120 " PLAY_TOOL " '" + wavPath +
                            "' --timeout-ms=60000 --dither-key=" + std::to_string(kKey) + " " + options + " >'" +
                            dir_.file("log.txt") + "' 2>&1";
    ASSERT_EQ(exitStatus(cmd), 0) << cmd << "\n" << slurp(dir_.file("log.txt"));
    ASSERT_NE(slurp(dir_.file("log.txt")).find("driver=disk"), std::string::npos);
    ASSERT_TRUE(capture::readInt32File(dir_.file("out.raw"), captured_));
  }

  // The capture's frames matching `expected` whole, as doubles of one channel.
  std::vector<double> matched(const Frames& expected, int channel) {
    const capture::Match m = capture::matchWhole(captured_, expected);
    EXPECT_TRUE(m.ok) << m.why;
    const size_t frames = capture::frameCount(expected);
    if (!m.ok || capture::frameCount(captured_) < m.lead + frames) return {};
    return spectrum::channel(captured_.data() + 2 * m.lead, static_cast<int64_t>(frames), 2, channel);
  }

  wavtest::TempDir dir_;
  Frames captured_;
};

struct BCase {
  std::string name;
  bool sweep;
  const char* key;
  int32_t rate;
};

void PrintTo(const BCase& c, std::ostream* os) { *os << c.name; }

class RateVersionCapture : public RateCapture, public ::testing::WithParamInterface<BCase> {};

// The capture is B exactly as it is made, and B holds nothing above its
// rate's band, differs from A below only by 16-bit TPDF noise, and lines up with A.
TEST_P(RateVersionCapture, PlaysBAsMadeWithNothingAboveItsBandAndInTimeWithA) {
  const BCase& c = GetParam();
  const int64_t frames = 3 * int64_t{kRate};
  const std::vector<int32_t> a =
      c.sweep ? spectrum::sweep24(frames, 2, kRate, 45000) : spectrum::noise24(frames, 2, 3);
  const ReducedVersion v = *ReducedVersion::fromKey(QString::fromLatin1(c.key));
  WorkProgress progress;
  SampleArray b;
  ASSERT_EQ(convertRate(RateWorker::versionJob({a.data(), frames, 2, kRate}, v, kKey), b, progress),
            ConversionStatus::done);
  ASSERT_NO_FATAL_FAILURE(play(file24(a, 2, kRate), std::string("--sixteen --reduce=") + c.key));
  const Frames expected(b.get(), b.get() + 2 * frames);
  for (int ch = 0; ch < 2; ++ch) {
    const std::vector<double> y = matched(expected, ch);
    ASSERT_FALSE(y.empty());
    const std::vector<double> x = spectrum::channel(a.data(), frames, 2, ch);
    EXPECT_LT(spectrum::bandLevel(y, kRate, c.rate / 2.0 + 550, kRate / 2.0), -120);
    EXPECT_LT(spectrum::bandLevel(spectrum::difference(y, x), kRate, 20, 18000),
              spectrum::tpdfNoiseLevel(16, c.rate, 20, 18000) + 0.3);
    EXPECT_EQ(spectrum::peakLag(x, y), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sounds, RateVersionCapture,
                         ::testing::Values(BCase{"NoiseAsACd", false, "16/tpdf/44100", 44100},
                                           BCase{"SweepAsACd", true, "16/tpdf/44100", 44100},
                                           BCase{"NoiseAsADat", false, "16/tpdf/48000", 48000}),
                         [](const auto& info) { return info.param.name; });

// Flipped on the audio thread between two frames, the switch goes from A to
// the same frame of B: nothing lost, nothing repeated, as with the 16-bit one.
TEST_F(RateCapture, TheSwitchFlipsFromAToBAtOneFrame) {
  const int64_t frames = kRate;
  const std::vector<int32_t> a = spectrum::noise24(frames, 2, 5);
  const ReducedVersion v{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};
  WorkProgress progress;
  SampleArray b;
  ASSERT_EQ(convertRate(RateWorker::versionJob({a.data(), frames, 2, kRate}, v, kKey), b, progress),
            ConversionStatus::done);
  constexpr int64_t kAt = 30011;
  ASSERT_NO_FATAL_FAILURE(play(file24(a, 2, kRate), "--reduce=16/tpdf/44100 --toggle-at=" + std::to_string(kAt)));
  Frames expected(a.begin(), a.end());
  std::copy(b.get() + 2 * kAt, b.get() + 2 * frames, expected.begin() + 2 * kAt);
  ASSERT_NE(expected, Frames(a.begin(), a.end()));
  const capture::Match m = capture::matchWhole(captured_, expected);
  EXPECT_TRUE(m.ok) << m.why;
}

// A 192 kHz file on an output that runs at 96 kHz at most: a 90 kHz tone,
// which dropping frames would fold down to 6 kHz, leaves nothing; a 10 kHz
// tone keeps its level.
TEST_F(RateCapture, A192KilohertzFileAt96KilohertzLosesWhatLiesAboveAndKeepsWhatLiesBelow) {
  constexpr int32_t kFileRate = 192000;
  const int64_t frames = 2 * int64_t{kFileRate};
  const std::vector<int32_t> a = spectrum::pcm24(frames, 2, [](int64_t f, int) {
    const double t = static_cast<double>(f) / kFileRate;
    return 0.5 * std::sin(2 * M_PI * 90000 * t) + 0.25 * std::sin(2 * M_PI * 10000 * t);
  });
  const riff::Bytes bytes = file24(a, 2, kFileRate);
  std::unique_ptr<wav> sound = riff::readSound(bytes);
  ASSERT_TRUE(sound);
  WorkProgress progress;
  SampleArray lowered;
  ASSERT_EQ(convertRate(playrate::job(*sound, 96000), lowered, progress), ConversionStatus::done);
  ASSERT_NO_FATAL_FAILURE(play(bytes, "--output-top=96000"));
  ASSERT_NE(slurp(dir_.file("log.txt")).find("rate=96000"), std::string::npos);
  const Frames expected(lowered.get(), lowered.get() + 2 * (frames / 2));
  const std::vector<double> y = matched(expected, 0);
  ASSERT_FALSE(y.empty());
  EXPECT_LT(spectrum::bandLevel(y, 96000, 0, 9800), -120);
  EXPECT_LT(spectrum::bandLevel(y, 96000, 10200, 48000), -120);
  EXPECT_NEAR(spectrum::toneLevel(y, 96000, 10000, 48000, 96000), 20 * std::log10(0.25), 0.01);
}

// Where the output runs at 192 kHz, the file plays at its own rate, every value as it is.
TEST_F(RateCapture, A192KilohertzFilePlaysBitExactWhereTheOutputRunsAt192Kilohertz) {
  const std::vector<int32_t> a = spectrum::noise24(48000, 2, 9);
  ASSERT_NO_FATAL_FAILURE(play(file24(a, 2, 192000), "--output-top=192000"));
  ASSERT_NE(slurp(dir_.file("log.txt")).find("rate=192000"), std::string::npos);
  const capture::Match m = capture::matchWhole(captured_, Frames(a.begin(), a.end()));
  EXPECT_TRUE(m.ok) << m.why;
}

}  // namespace
