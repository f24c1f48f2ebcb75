// SPDX-License-Identifier: MIT
// Whole playback path, file to device bytes: sox writes a WAV file, play_tool
// plays it through SEPlayer into SDL's disk driver, and the recorded stream is
// compared with sox's own reading of the file.

#include "CaptureMatch.h"
#include "PsiThreshold.h"
#include "ReducedVersion.h"
#include "RiffBuilder.h"
#include "ShellCommand.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using capture::Frames;

namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

struct Case {
  const char* name;
  int rate;
  int bits;
  int channels;
  double seconds;
  bool sixteen;               // switch on from the start
  uint64_t toggleAt = kNone;  // flipped exactly before this frame, on the audio thread
  uint64_t toggleAfter = kNone;  // flipped from the main thread once this many frames were rendered
  double volume = 1.0;
  // Paced like a real device, so the main thread can act while the sound plays.
  bool realTime = false;
  // Frames [loopFirst, loopEnd) looped, rendered for kLoopPasses and a part.
  uint64_t loopFirst = kNone;
  uint64_t loopEnd = kNone;
};

constexpr uint64_t kLoopPasses = 4;

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"TwentyFourBitStereoIsBitExact", 44100, 24, 2, 0.5, false},
    {"SwitchOnKeepsOnlyTheTopSixteenBits", 44100, 24, 2, 0.5, true},
    {"SwitchTurnedOnMidBufferActsFromThatFrame", 44100, 24, 2, 0.5, false, 10007},
    {"SwitchTurnedOffAtABufferEdgeActsFromThatFrame", 44100, 24, 2, 0.5, true, 2048},
    {"SwitchFlippedByTheMainThreadSplitsTheSoundOnce", 44100, 24, 2, 0.5, false, kNone, 4410, 1.0, true},
    {"VolumeOneKeepsEveryThirtyTwoBitValue", 44100, 32, 2, 0.5, false, kNone, kNone, 1.0},
    {"VolumeTenSaturatesInsteadOfWrapping", 44100, 24, 2, 0.5, false, kNone, kNone, 10.0},
    {"VolumePointThreeRoundsEveryThirtyTwoBitValueToTheNearest", 44100, 32, 2, 0.5, false, kNone, kNone, 0.3},
    {"MonoGoesToBothChannels", 48000, 16, 1, 0.5, false},
    {"EightBitMonoIsCentredOnZero", 22050, 8, 1, 0.5, false},
    {"NinetySixKilohertzIsBitExact", 96000, 24, 2, 0.5, true},
    // 3001 frames: the wraps fall at a different place in each 2048-frame buffer.
    {"LoopedRangeRepeatsBitForBitWithEveryWrapSeamless", 44100, 24, 2, 0.5, false, kNone, kNone, 1.0, false, 4410,
     7411},
    {"LoopedRangeWithTheSwitchOnRepeatsItsTopSixteenBits", 44100, 24, 2, 0.5, true, kNone, kNone, 1.0, false, 10000,
     10777},
};

using shell::exitStatus;
using shell::quoted;
using shell::slurp;

// What the volume stage must give: the exact product of each value and the
// float the output takes, rounded to the nearest integer, halves away from
// zero, saturated. A long double holds such a product exactly.
static_assert(std::numeric_limits<long double>::digits >= 31 + 24, "a 32-bit value times a float must be exact");
Frames scaled(Frames f, double volume) {
  const long double v = static_cast<float>(volume);
  for (int32_t& s : f) {
    s = static_cast<int32_t>(std::clamp(std::roundl(s * v), -2147483648.0L, 2147483647.0L));
  }
  return f;
}

// The same, truncated toward zero: a row at a fractional volume must differ.
Frames scaledTowardZero(Frames f, double volume) {
  const long double v = static_cast<float>(volume);
  for (int32_t& s : f) s = static_cast<int32_t>(std::clamp(std::truncl(s * v), -2147483648.0L, 2147483647.0L));
  return f;
}

// A sound written by sox, played by play_tool into SDL's disk driver.
class DiskFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    dir_ = temp_.path();
  }

  // Two tones, one per channel, at 0.9 of full scale: every low bit in use
  // and left distinct from right.
  void writeSound(const Case& c) {
    std::ostringstream cmd;
    cmd << "sox -n -r " << c.rate << " -b " << c.bits << " -c " << c.channels << " -e "
        << (c.bits == 8 ? "unsigned" : "signed") << " " << quoted(wavPath()) << " synth " << c.seconds
        << (c.channels == 1 ? " sine 440" : " sine 440 sine 554") << " vol 0.9";
    ASSERT_EQ(exitStatus(cmd.str()), 0) << cmd.str();
    const std::string ref = "sox " + quoted(wavPath()) + " -t raw -e signed -b 32 " + quoted(dir_ / "ref.raw");
    ASSERT_EQ(exitStatus(ref), 0) << ref;
    ASSERT_TRUE(capture::readInt32File((dir_ / "ref.raw").string(), reference_));
    ASSERT_FALSE(reference_.empty());
  }

  void play(const Case& c, const std::string& options = "") {
    std::ostringstream cmd;
    cmd << "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" << quoted(dir_ / "out.raw");
    // One millisecond per buffer instead of none: fast, yet the silence SDL
    // keeps writing until the stop can't grow without bound.
    if (!c.realTime) cmd << " SDL_DISKAUDIODELAY=1";
    cmd << " timeout 60 " << PLAY_TOOL << " " << quoted(wavPath()) << " --volume=" << c.volume
        << " --timeout-ms=20000";
    if (c.sixteen) cmd << " --sixteen";
    if (c.toggleAt != kNone) cmd << " --toggle-at=" << c.toggleAt;
    if (c.toggleAfter != kNone) cmd << " --toggle-after=" << c.toggleAfter;
    if (c.loopEnd != kNone) {
      cmd << " --loop=" << c.loopFirst << ":" << c.loopEnd
          << " --frames=" << kLoopPasses * (c.loopEnd - c.loopFirst) + (c.loopEnd - c.loopFirst) / 2;
    }
    cmd << options;
    cmd << " >" << quoted(dir_ / "log.txt") << " 2>&1";
    ASSERT_EQ(exitStatus(cmd.str()), 0) << cmd.str() << "\n" << slurp(dir_ / "log.txt");
    ASSERT_NE(slurp(dir_ / "log.txt").find("driver=disk"), std::string::npos) << slurp(dir_ / "log.txt");
    ASSERT_TRUE(capture::readInt32File((dir_ / "out.raw").string(), captured_));
  }

  fs::path wavPath() const { return dir_ / "sound.wav"; }

  wavtest::TempDir temp_;
  fs::path dir_;
  std::vector<int32_t> reference_;
  Frames captured_;
};

class DiskPlayback : public DiskFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(DiskPlayback, OutputMatchesTheSound) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(writeSound(c));
  ASSERT_NO_FATAL_FAILURE(play(c));

  const Frames sound = capture::stereoFrom(reference_, c.channels);
  const Frames full = scaled(sound, c.volume);
  const Frames truncated = scaled(capture::masked(sound), c.volume);
  if (c.volume > 1.0) {
    const auto clipped = std::count_if(full.begin(), full.end(), [](int32_t v) {
      return v == std::numeric_limits<int32_t>::max() || v == std::numeric_limits<int32_t>::min();
    });
    ASSERT_GT(clipped, 0) << "the sound must reach the limits";
    ASSERT_LT(static_cast<size_t>(clipped), full.size()) << "the sound must also stay inside them";
  }
  if (c.volume != std::trunc(c.volume)) {
    ASSERT_NE(full, scaledTowardZero(sound, c.volume)) << "the sound must show how the volume rounds";
  }
  const Frames& before = c.sixteen ? truncated : full;
  const Frames& after = c.toggleAt != kNone || c.toggleAfter != kNone ? (c.sixteen ? full : truncated) : before;
  if (&after != &before) {
    ASSERT_NE(before, after) << "the sound must show the switch";
  }

  if (c.loopEnd != kNone) {
    const Frames range(before.begin() + 2 * c.loopFirst, before.begin() + 2 * c.loopEnd);
    // The first sound must be the range's first frame, so this also shows that
    // Play with the loop on starts there. The silence before it is SDL's own
    // while the device is paused, and its length is the scheduler's.
    const capture::Match m = capture::matchRepeated(captured_, range, kLoopPasses);
    ASSERT_TRUE(m.ok) << m.why;
    return;
  }
  if (c.toggleAfter != kNone) {
    const capture::Match m = capture::matchSplit(captured_, before, after);
    ASSERT_TRUE(m.ok) << m.why;
    EXPECT_GE(m.boundary, c.toggleAfter) << "the switch acted before it was flipped";
    EXPECT_LT(m.boundary, capture::frameCount(before)) << "the switch never acted";
    return;
  }
  Frames expected = before;
  if (c.toggleAt != kNone) std::copy(after.begin() + 2 * c.toggleAt, after.end(), expected.begin() + 2 * c.toggleAt);
  const capture::Match m = capture::matchWhole(captured_, expected);
  EXPECT_TRUE(m.ok) << m.why;
}

INSTANTIATE_TEST_SUITE_P(Sounds, DiskPlayback, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Values whose products at 0.3 (the float 5033165 / 2^24) fall on a half, or
// a hair below one where a double's 53 bits would round the product up to it.
TEST_F(DiskFixture, FractionalVolumeRoundsTheExactProductHalvesAwayFromZero) {
  const std::vector<std::pair<int32_t, int32_t>> frames{
      {8388608, -8388608},        // 2516582.5 exactly
      {2147483643, -2147483643},  // 644245118.5 less 2^-24
      {5, -5},                    // 1.5
      {2, -2},                    // 0.6
      {1, -1},                    // 0.3
      {2147483647, -2147483648},  // 644245119.7, and -644245120 exactly
  };
  const Frames expected{2516583, -2516583, 644245118, -644245118, 2, -2, 1, -1, 0, 0, 644245120, -644245120};
  riff::Bytes data;
  for (const auto& [left, right] : frames) {
    riff::put32(data, static_cast<uint32_t>(left));
    riff::put32(data, static_cast<uint32_t>(right));
  }
  ASSERT_TRUE(riff::writeFile(wavPath().string(), riff::file({riff::fmt(1, 2, 44100, 32), riff::chunk("data", data)})));
  Case c{"crafted", 44100, 32, 2, 0, false};
  c.volume = 0.3;
  ASSERT_NO_FATAL_FAILURE(play(c));
  const capture::Match m = capture::matchWhole(captured_, expected);
  EXPECT_TRUE(m.ok) << m.why;
}

// A blind test's selections, made on the audio thread at exact frames.
struct Blind {
  const char* name;
  char x;                 // what X is: 'A' full resolution, 'B' 16 bits
  const char* selects;    // choice@frame, in order, as play_tool takes them
  const char* sixteenAt;  // the frames from which the output is at 16 bits
                          // and back, alternately; "" for full all through
};

void PrintTo(const Blind& b, std::ostream* os) { *os << b.name; }

class BlindDiskPlayback : public DiskFixture, public ::testing::WithParamInterface<Blind> {};

TEST_P(BlindDiskPlayback, XPlaysExactlyWhatItIsAndEverySwitchActsAtItsFrame) {
  const Blind& b = GetParam();
  const Case sound{b.name, 44100, 24, 2, 0.5, false};
  ASSERT_NO_FATAL_FAILURE(writeSound(sound));
  ASSERT_NO_FATAL_FAILURE(play(sound, std::string(" --blind-x=") + b.x + " --select=" + b.selects));

  const Frames full = capture::stereoFrom(reference_, 2);
  const Frames truncated = capture::masked(full);
  ASSERT_NE(full, truncated) << "the sound must show the difference";
  // Full up to the first listed frame, 16 bits up to the next, and so on.
  Frames expected = full;
  std::istringstream edges(b.sixteenAt);
  bool sixteen = false;
  size_t from = 0;
  size_t edge = 0;
  for (bool more = static_cast<bool>(edges >> edge);; more = static_cast<bool>(edges >> edge)) {
    const size_t to = more ? edge : capture::frameCount(full);
    if (sixteen) std::copy(truncated.begin() + 2 * from, truncated.begin() + 2 * to, expected.begin() + 2 * from);
    if (!more) break;
    from = to;
    sixteen = !sixteen;
  }
  // Frame for frame: a gap or a late switch would shift or change a frame.
  const capture::Match m = capture::matchWhole(captured_, expected);
  EXPECT_TRUE(m.ok) << m.why;
}

INSTANTIATE_TEST_SUITE_P(
    Selections, BlindDiskPlayback,
    ::testing::Values(Blind{"XIsBPlaysTheTopSixteenBits", 'B', "X@0", "0"},
                      Blind{"XIsAPlaysFullResolution", 'A', "X@0", ""},
                      // A, then X from frame 7001, then B from frame 15013.
                      Blind{"AThenXThenBWhenXIsB", 'B', "A@0,X@7001,B@15013", "7001"},
                      Blind{"AThenXThenBWhenXIsA", 'A', "A@0,X@7001,B@15013", "15013"},
                      Blind{"BackAndForthWithinOneBuffer", 'B', "X@3000,A@3001,X@3002,A@9000", "3000 3001 3002 9000"}),
    [](const ::testing::TestParamInfo<Blind>& info) { return std::string(info.param.name); });

// The reduced version as the renderer makes it, frame by frame from the
// sound's first: `versionAt(frame)` gives the word in force, and the
// generator starts from `key` as Play starts it.
template <typename VersionAt>
Frames reducedFrames(const Frames& full, int bitsInUse, uint64_t key, VersionAt versionAt) {
  Frames out = full;
  StereoNoise noise;
  noise.reset(key);
  for (size_t f = 0; f < capture::frameCount(full); ++f) {
    const uint32_t word = versionAt(f);
    if (ReducedVersion::bitsOf(word) >= bitsInUse) continue;
    out[2 * f] = reduceValue(full[2 * f], word, noise.left);
    out[2 * f + 1] = reduceValue(full[2 * f + 1], word, noise.right);
  }
  return out;
}

constexpr uint64_t kKey = 977;
const uint32_t kDither16 = ReducedVersion{16, ReducedVersion::Method::tpdf}.word();

// Method and depth changed on the audio thread at exact frames while the
// sound plays: the output is each version from its frame on, and nothing else.
TEST_F(DiskFixture, EachChangeOfMethodOrDepthLandsOnItsFrameAndNothingElseChanges) {
  const Case sound{"versions", 44100, 24, 2, 0.5, true};
  ASSERT_NO_FATAL_FAILURE(writeSound(sound));
  const struct {
    size_t frame;
    ReducedVersion version;
  } changes[] = {{0, {16, ReducedVersion::Method::truncate}},
                 {5003, {16, ReducedVersion::Method::tpdf}},
                 {9001, {12, ReducedVersion::Method::tpdf}},
                 {14011, {20, ReducedVersion::Method::truncate}},
                 {18007, {16, ReducedVersion::Method::truncate}}};
  std::string list;
  for (size_t i = 1; i < std::size(changes); ++i) {
    list += (i > 1 ? "," : "") + std::to_string(changes[i].frame) + "@" + changes[i].version.key().toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(play(sound, " --reduce=16/truncate --dither-key=" + std::to_string(kKey) + " --reduce-at=" + list));

  const Frames full = capture::stereoFrom(reference_, 2);
  const Frames expected = reducedFrames(full, 24, kKey, [&](size_t f) {
    uint32_t word = changes[0].version.word();
    for (const auto& c : changes) {
      if (f >= c.frame) word = c.version.word();
    }
    return word;
  });
  // A change one frame late would show: the frames can tell.
  for (size_t i = 1; i < std::size(changes); ++i) {
    const Frames late = reducedFrames(full, 24, kKey, [&](size_t f) {
      uint32_t word = changes[0].version.word();
      for (size_t j = 0; j < std::size(changes); ++j) {
        if (f >= changes[j].frame + (j == i ? 1 : 0)) word = changes[j].version.word();
      }
      return word;
    });
    ASSERT_NE(late, expected) << "change " << i;
  }
  ASSERT_NE(expected, capture::masked(full)) << "the sound must show the changes";
  const capture::Match m = capture::matchWhole(captured_, expected);
  EXPECT_TRUE(m.ok) << m.why;
}

// The blind test's B is the reduced version chosen: with 16 bits and dither
// chosen, X = B plays dithered, not truncated.
TEST_F(DiskFixture, BlindTestsXIsBPlaysTheChosenDitheredVersion) {
  const Case sound{"blindDither", 44100, 24, 2, 0.5, false};
  ASSERT_NO_FATAL_FAILURE(writeSound(sound));
  ASSERT_NO_FATAL_FAILURE(play(sound, " --blind-x=B --select=X@0 --reduce=16/tpdf --dither-key=" + std::to_string(kKey)));
  const Frames full = capture::stereoFrom(reference_, 2);
  const Frames dithered = reducedFrames(full, 24, kKey, [](size_t) { return kDither16; });
  ASSERT_NE(dithered, capture::masked(full));
  const capture::Match m = capture::matchWhole(captured_, dithered);
  EXPECT_TRUE(m.ok) << m.why;
  EXPECT_FALSE(capture::matchWhole(captured_, capture::masked(full)).ok) << "X = B played truncated";
}

// A scripted threshold test: each trial plays B and then X for 4410 frames,
// and the answers move N as the procedure says. Every frame of B (and of X
// when X is B) is exactly the reduced version at that trial's N, and X = A is
// full resolution.
class ThresholdDiskPlayback : public DiskFixture, public ::testing::WithParamInterface<ReducedVersion::Method> {};

TEST_P(ThresholdDiskPlayback, EachTrialsBIsTheReducedVersionAtThatTrialsDepth) {
  const ReducedVersion::Method method = GetParam();
  const Case sound{"threshold", 44100, 24, 2, 1.0, false};
  ASSERT_NO_FATAL_FAILURE(writeSound(sound));
  constexpr size_t kTrialFrames = 4410;
  // The depths the procedure gives these answers, found by driving it here.
  const std::string script = "RRRRWWRRW";
  std::vector<int> depths;
  {
    PsiThreshold rule(ReducedVersion::kMaxBits, [] { return AbxTest::Version::A; });
    rule.start();
    for (char answer : script) {
      depths.push_back(rule.depth());
      rule.answer(answer == 'R' ? AbxTest::Version::A : AbxTest::Version::B);
    }
    depths.push_back(rule.depth());
  }
  // Enough different depths that a B played at the wrong one shows.
  ASSERT_GE(std::set<int>(depths.begin(), depths.end()).size(), 4u);
  const std::string method_key = ReducedVersion{16, method}.key().toStdString();
  ASSERT_NO_FATAL_FAILURE(play(sound, " --reduce=" + method_key + " --dither-key=" + std::to_string(kKey) +
                                          " --threshold=" + script + " --trial-frames=" + std::to_string(kTrialFrames)));
  // The tool's own account of the trials agrees with the rule's.
  const std::string log = slurp(dir_ / "log.txt");
  for (size_t t = 0; t < std::size(depths); ++t) {
    const std::string line = "trial " + std::to_string(t + 1) + " depth " + std::to_string(depths[t]) + " x " +
                             (t % 2 == 0 ? "A" : "B") + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  }

  const Frames full = capture::stereoFrom(reference_, 2);
  ASSERT_EQ(capture::frameCount(full), std::size(depths) * kTrialFrames);
  // What plays at frame f: B for each trial's first half, X for its second
  // (the last trial is B throughout); full resolution as a word of 24 bits,
  // which reduces nothing.
  constexpr uint32_t kFull = 24;
  auto playing = [&](size_t f) {
    const size_t t = f / kTrialFrames;
    const bool xHalf = f % kTrialFrames >= kTrialFrames / 2 && t + 1 < std::size(depths);
    const bool reduced = !xHalf || t % 2 == 1;
    return reduced ? ReducedVersion{depths[t], method}.word() : kFull;
  };
  const Frames expected = reducedFrames(full, 24, kKey, playing);
  const capture::Match m = capture::matchWhole(captured_, expected);
  EXPECT_TRUE(m.ok) << m.why;

  // The same, said without the renderer's function: B lies on its trial's
  // N-bit grid (truncated: the top N bits exactly; dithered: within 1.5 of its
  // LSBs), and uses that grid's last bit somewhere, so it isn't coarser.
  const size_t lead = capture::detail::firstSound(captured_);
  ASSERT_GE(capture::frameCount(captured_), lead + capture::frameCount(full));
  for (size_t t = 0; t < std::size(depths); ++t) {
    const int n = depths[t];
    const uint32_t lowBits = ~0u >> n;
    uint32_t used = 0;
    for (size_t f = t * kTrialFrames; f < t * kTrialFrames + kTrialFrames / 2; ++f) {
      for (int c = 0; c < 2; ++c) {
        const int32_t in = full[2 * f + c];
        const int32_t out = captured_[2 * (lead + f) + c];
        used |= static_cast<uint32_t>(out);
        ASSERT_EQ(static_cast<uint32_t>(out) & lowBits, 0u) << "trial " << t + 1 << " frame " << f << " off the grid";
        if (method == ReducedVersion::Method::truncate) {
          ASSERT_EQ(static_cast<uint32_t>(out), static_cast<uint32_t>(in) & ~lowBits) << "trial " << t + 1;
        } else {
          const double lsb = std::ldexp(1.0, 32 - n);
          ASSERT_LT(std::fabs(static_cast<double>(out) - in), 1.5 * lsb) << "trial " << t + 1 << " frame " << f;
        }
      }
    }
    EXPECT_NE(used & (1u << (32 - n)), 0u) << "trial " << t + 1 << " never uses bit " << 32 - n;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ThresholdDiskPlayback,
                         ::testing::Values(ReducedVersion::Method::truncate, ReducedVersion::Method::tpdf),
                         [](const ::testing::TestParamInfo<ReducedVersion::Method>& info) {
                           return std::string(info.param == ReducedVersion::Method::tpdf ? "Dithered" : "Truncated");
                         });

// A 1 kHz tone at -100 dBFS, a third of a 16-bit LSB, as a listener would
// hear it at 16 bits: truncated it becomes a square-wave buzz of two values;
// dithered it survives in the noise, free of that distortion.
class QuietTone : public DiskFixture {
 protected:
  static constexpr int kRate = 44100;
  static constexpr int kFrames = kRate;  // one second
  static constexpr int kMarkerFrames = 16;
  // Full-scale frames before the tone: found in any version, they mark where it begins.
  static constexpr int32_t kMarker = 0x400000 - 1;

  void SetUp() override {
    DiskFixture::SetUp();
    const double amplitude = std::pow(10.0, -100.0 / 20) * 8388607.0;
    riff::Bytes data;
    for (int i = 0; i < kMarkerFrames; ++i) riff::put24(data, kMarker);
    for (int i = 0; i < kFrames; ++i) {
      tone_.push_back(amplitude * std::sin(2 * M_PI * 1000.0 * i / kRate));
      riff::put24(data, static_cast<int32_t>(std::lround(tone_.back())));
    }
    ASSERT_TRUE(riff::writeFile(wavPath().string(), riff::file({riff::fmt(1, 1, kRate, 24), riff::chunk("data", data)})));
  }

  // The left channel of the tone as played, in 16-bit LSBs.
  std::vector<double> played(const std::string& options) {
    play(Case{"tone", kRate, 24, 1, 1.0, false}, options);
    std::vector<double> out;
    size_t first = 0;
    while (first < capture::frameCount(captured_) && std::abs(captured_[2 * first]) < (1 << 29)) ++first;
    if (first + kMarkerFrames + kFrames > capture::frameCount(captured_)) return out;
    for (size_t f = first + kMarkerFrames; f < first + kMarkerFrames + kFrames; ++f) {
      out.push_back(captured_[2 * f] / 65536.0);
    }
    return out;
  }

  // The amplitude of the component at `hz`, in the signal's own unit.
  static double amplitudeAt(const std::vector<double>& x, double hz) {
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      re += x[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / kRate);
      im += x[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(x.size());
  }

  static double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ab = 0, aa = 0, bb = 0, ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      ma += a[i];
      mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      ab += (a[i] - ma) * (b[i] - mb);
      aa += (a[i] - ma) * (a[i] - ma);
      bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
  }

  std::vector<double> tone_;  // in 24-bit units
};

TEST_F(QuietTone, TruncatedBecomesABuzzDitheredTheToneSurvives) {
  const std::vector<double> truncated = played(" --sixteen --reduce=16/truncate");
  ASSERT_EQ(truncated.size(), static_cast<size_t>(kFrames)) << "the tone was not found in the capture";
  const std::vector<double> dithered = played(" --sixteen --reduce=16/tpdf");
  ASSERT_EQ(dithered.size(), static_cast<size_t>(kFrames)) << "the tone was not found in the capture";

  // The reference in 16-bit LSBs, and the dither's noise alone: what was
  // played less the tone.
  std::vector<double> reference;
  std::vector<double> noise;
  for (size_t i = 0; i < tone_.size(); ++i) {
    reference.push_back(std::lround(tone_[i]) / 256.0);
    noise.push_back(dithered[i] - reference.back());
  }
  const std::set<double> levels(truncated.begin(), truncated.end());
  const double buzz = amplitudeAt(truncated, 3000) / amplitudeAt(truncated, 1000);
  const double rTone = correlation(dithered, reference);
  const double rNoise = correlation(noise, reference);
  const double ditheredH3 = amplitudeAt(dithered, 3000) / amplitudeAt(dithered, 1000);
  std::printf("truncated: %zu levels, 3 kHz / 1 kHz %.3f; dithered: r with the tone %.3f, noise alone %.4f, "
              "1 kHz %.3f LSB (tone %.3f), 3 kHz / 1 kHz %.4f\n",
              levels.size(), buzz, rTone, rNoise, amplitudeAt(dithered, 1000), amplitudeAt(reference, 1000),
              ditheredH3);
  // Truncated: two values, a square wave whose third harmonic is a third of its fundamental.
  EXPECT_LE(levels.size(), 2u);
  EXPECT_GT(buzz, 0.2);
  // Dithered: the tone is there at its own level, and no harmonic of it.
  EXPECT_GT(rTone, 0.3);
  EXPECT_LT(std::abs(rNoise), 0.05);
  EXPECT_NEAR(amplitudeAt(dithered, 1000), amplitudeAt(reference, 1000), 0.05);
  EXPECT_LT(ditheredH3, 0.05);
}

}  // namespace
