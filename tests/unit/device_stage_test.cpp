// SPDX-License-Identifier: MIT
// The device stage apart from any device: the direct path's choice of a
// format and its words, PipeWire's format names as ALSA's, and the test
// signal with the comparison of a capture against it.

#include "DirectDevice.h"
#include "PipeWireDevice.h"
#include "TestSignal.h"
#include "TempDir.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: the width of the file's samples and the format names a device offers, in
// ALSA's spelling, with the answer expected from chooseDirectFormat. GoogleTest makes the name a
// part of the test's name, so it must be unique in the table and hold only letters, digits and
// underscores.
struct FormatCase {
  const char* name;
  int fileBits;
  std::vector<std::string> offered;
  const char* chosen;  // "" for none
};

class DirectFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DirectFormat, takesTheNarrowestFormatThatHoldsEveryBitOfTheFileAndNoneThatDropsOne) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(chooseDirectFormat(c.fileBits, c.offered), c.chosen);
}

// With a 24-bit file and S16_LE, S24_3LE and S32_LE on offer, S16_LE would lose 8 bits and S32_LE
// is wider than needed, so S24_3LE wins. A width that no offer holds gives the empty string.
// FLOAT_LE is refused even for 24 bits, since samples would have to be converted.
INSTANTIATE_TEST_SUITE_P(
    Devices, DirectFormat,
    ::testing::Values(FormatCase{"a24BitFileOnAPacked24BitDac", 24, {"S16_LE", "S24_3LE", "S32_LE"}, "S24_3LE"},
                      FormatCase{"a24BitFileOnA32BitOnlyDac", 24, {"S32_LE"}, "S32_LE"},
                      FormatCase{"a24BitFileIn24Of32", 24, {"S16_LE", "S24_LE"}, "S24_LE"},
                      FormatCase{"a24BitFileOnA16BitDac", 24, {"S16_LE"}, ""},
                      FormatCase{"a32BitFileOnA24BitDac", 32, {"S24_3LE", "S24_LE"}, ""},
                      FormatCase{"a32BitFileOnA32BitDac", 32, {"S16_LE", "S32_LE"}, "S32_LE"},
                      FormatCase{"a16BitFileOnA16BitDac", 16, {"S16_LE", "S32_LE"}, "S16_LE"},
                      FormatCase{"floatIsAConversion", 24, {"FLOAT_LE"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirectWords, aRefusalNamesWhatTheDeviceTakesAndThatNothingPlays) {
  // The list's wording depends on its length: one name stands alone, and of three the last is
  // joined by "or" and the others by a comma.
  EXPECT_EQ(formatRefusal("hw:1,0", {"S16_LE"}), "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits");
  EXPECT_EQ(formatRefusal("hw:1,0", {"U8", "S16_LE", "S24_3LE"}),
            "hw:1,0 takes U8, S16_LE or S24_3LE only: nothing is played, to keep the file's bits");
  EXPECT_EQ(rateRefusal("hw:1,0", {44100, 48000}, 96000),
            "hw:1,0 takes 44100 or 48000 Hz only: nothing is played, to keep the file's 96000 Hz");
}

TEST(DirectWords, aBusyDeviceNamesTheServerThatHoldsItAndHowToFreeIt) {
  const std::string pw = busyText("hw:0,0", "pipewire");
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // these words; the rest of the message stays free to change.
  EXPECT_EQ(pw.rfind("hw:0,0 is busy: PipeWire holds it, so nothing is played.", 0), 0u) << pw;
  EXPECT_NE(pw.find("systemctl --user stop pipewire.socket"), std::string::npos) << pw;
  const std::string pulse = busyText("hw:0,0", "pulseaudio");
  EXPECT_NE(pulse.find("PulseAudio holds it"), std::string::npos) << pulse;
  EXPECT_NE(pulse.find("systemctl --user stop pulseaudio.socket pulseaudio"), std::string::npos) << pulse;
  EXPECT_EQ(busyText("hw:0,0", "").rfind("hw:0,0 is busy: another program holds it, so nothing is played.", 0), 0u);
  // A PCM of plugins tells no holder: a server that runs is only likely.
  EXPECT_EQ(busyText("dac", "", "pipewire").rfind("dac is busy: another program holds it (PipeWire runs now, and may "
                                                  "be the one), so nothing is played.", 0),
            0u);
}

TEST(PipeWireFormats, spasNamesBecomeAlsasWithThePacked24BitFormatKeptApart) {
  // SPA and ALSA give similar names to different layouts: SPA's S24LE is packed in three bytes,
  // while ALSA's S24_LE sits in four. Matching them by spelling would give the wrong frame size.
  EXPECT_EQ(alsaFormatOfSpa("S24LE"), "S24_3LE");
  EXPECT_EQ(alsaFormatOfSpa("S24_32LE"), "S24_LE");
  EXPECT_EQ(alsaFormatOfSpa("S32LE"), "S32_LE");
  EXPECT_EQ(alsaFormatOfSpa("S16LE"), "S16_LE");
  EXPECT_EQ(alsaFormatOfSpa("F32LE"), "FLOAT_LE");
  // Planar float has no counterpart here and gives the empty string.
  EXPECT_EQ(alsaFormatOfSpa("F32P"), "");
}

// A 24-bit signal, and captures made of it by hand.
std::vector<int32_t> signal24() {
  TestSignal s;
  s.bits = 24;
  s.rate = 1000;
  s.seconds = 2;
  s.key = 7;
  // 1000 frames a second for 2 seconds with two channels make 4000 interleaved values.
  return s.values();
}

std::vector<int32_t> delayed(std::vector<int32_t> v, size_t silentFrames) {
  // A frame is two values, so 123 silent frames put 246 zeros in front and the channels keep their
  // places.
  v.insert(v.begin(), 2 * silentFrames, 0);
  return v;
}

TEST(TestSignalFrames, areIndependentAndUseEveryBitOfTheirWidthButNoMore) {
  const std::vector<int32_t> v = signal24();
  ASSERT_EQ(v.size(), 4000u);
  uint32_t all = 0;
  size_t repeats = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    all |= static_cast<uint32_t>(v[i]);
    // Samples sit in the upper 24 bits of each 32-bit value, which leaves the low byte zero.
    EXPECT_EQ(static_cast<uint32_t>(v[i]) & 0xFFu, 0u);
    // Two places back is the same channel in the frame before.
    if (i >= 2 && v[i] == v[i - 2]) ++repeats;
  }
  // A bit that stayed zero in all 4000 values would be missing from this OR.
  EXPECT_EQ(all, 0xFFFFFF00u);
  EXPECT_LT(repeats, 2u);
}

TEST(TestSignalFile, readsBackAsTheSameValues) {
  wavtest::TempDir dir;
  TestSignal s;
  s.bits = 24;
  s.rate = 44100;
  s.seconds = 1;
  s.key = 3;
  const std::string path = dir.file("signal.wav");
  std::string error;
  ASSERT_TRUE(s.write(path, error)) << error;
  WavProblem problem;
  std::unique_ptr<wav> w = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->bitsPerSample, 24);
  EXPECT_EQ(w->playRate, 44100);
  const std::vector<int32_t> v = s.values();
  // Checked before std::equal, which takes the length from the first range alone and would read
  // past a shorter playData.
  ASSERT_EQ(static_cast<size_t>(w->playFrames) * 2, v.size());
  EXPECT_TRUE(std::equal(v.begin(), v.end(), w->playData.get()));
}

TEST(TestSignalFile, theConsolesComparisonFindsItsOwnSignalBitExactAndNoOther) {
  wavtest::TempDir dir;
  TestSignal s;
  s.seconds = 1;
  s.key = 5;
  std::string error;
  ASSERT_TRUE(s.write(dir.file("signal.wav"), error)) << error;
  // Only the key changes, so the second file differs in its samples but not in its format or
  // length.
  s.key = 6;
  ASSERT_TRUE(s.write(dir.file("other.wav"), error)) << error;
  std::string report;
  EXPECT_EQ(compareCaptureFiles(dir.file("signal.wav").c_str(), dir.file("signal.wav").c_str(), report), 0);
  EXPECT_EQ(report, "bit-exact: 44100 of 44100 frames");
  // The report must start with the new finding, so each call replaces the text of the one before.
  EXPECT_EQ(compareCaptureFiles(dir.file("signal.wav").c_str(), dir.file("other.wav").c_str(), report), 1);
  EXPECT_EQ(report.rfind("the signal is not in the capture", 0), 0u) << report;
  // A file that can't be read also returns 1; the report then starts with its path.
  EXPECT_EQ(compareCaptureFiles(dir.file("signal.wav").c_str(), dir.file("none.wav").c_str(), report), 1);
  EXPECT_EQ(report.rfind(dir.file("none.wav") + ": ", 0), 0u) << report;
}

struct CaptureCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything. Each builds its
  // capture from the signal it is given and leaves that signal as it was for the comparison.
  std::vector<int32_t> (*make)(const std::vector<int32_t>&);
  CaptureComparison::Finding finding;
};

class Capture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, isLinedUpWithTheSignalAndJudgedFrameByFrame) {
  const std::vector<int32_t> signal = signal24();
  const CaptureComparison c = compareCapture(signal, GetParam().make(signal));
  EXPECT_EQ(c.finding, GetParam().finding) << c.text();
}

using F = CaptureComparison::Finding;
// The delays of 123 and 5 frames make the comparison find where the signal starts, the second time
// with damaged samples. The capture that ends early has 1000 of the 2000 frames, all of them
// right, and still counts as altered.
INSTANTIATE_TEST_SUITE_P(
    Changes, Capture,
    ::testing::Values(
        CaptureCase{"asSent", [](const std::vector<int32_t>& s) { return delayed(s, 123); }, F::bitExact},
        CaptureCase{"lowByteCleared",
                    [](const std::vector<int32_t>& s) {
                      std::vector<int32_t> v = s;
                      // Clears the lowest 8 of the 24 bits: 0x12345600 becomes 0x12340000, as
                      // after a path of 16 bits.
                      for (int32_t& x : v) x = static_cast<int32_t>(static_cast<uint32_t>(x) & 0xFFFF0000u);
                      return delayed(v, 5);
                    },
                    F::sixteenBits},
        CaptureCase{"oneFrameChanged",
                    [](const std::vector<int32_t>& s) {
                      std::vector<int32_t> v = s;
                      // Flips the lowest bit of a 24-bit sample, the first value of frame 750: the
                      // smallest change there can be at this width.
                      v[1500] ^= 0x100;
                      return v;
                    },
                    F::altered},
        CaptureCase{"scaled",
                    [](const std::vector<int32_t>& s) {
                      std::vector<int32_t> v = s;
                      for (int32_t& x : v) x = static_cast<int32_t>(x * 0.99);
                      return v;
                    },
                    F::notFound},
        CaptureCase{"endsEarly",
                    [](const std::vector<int32_t>& s) { return std::vector<int32_t>(s.begin(), s.begin() + 2000); },
                    F::altered}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
