// SPDX-License-Identifier: MIT
// FLAC and AIFF files play bit-exact, file to device bytes: the flac tool
// and sox write them, play_tool plays each through the one door and SEPlayer
// into SDL's disk driver, and the recording is compared with libFLAC's or
// libsndfile's reading of the file. Each is also played beside the same
// samples as a WAV file: whatever the player does with a rate, a FLAC or
// AIFF file of that rate must come out exactly as the WAV file does.

#include "AiffBuilder.h"
#include "CaptureMatch.h"
#include "SoundPeers.h"
#include "ShellCommand.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct DiskCase {
  const char* name;
  const char* kind;  // "flac" or "aiff"
  int bits;
  int channels;
  int rate;
  const char* options = "";  // for the flac tool
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

using shell::exitStatus;
using shell::quoted;
using shell::slurp;

class SoundOnDisk : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }

  // play_tool into the disk driver; the frames it recorded.
  capture::Frames play(const fs::path& file, const std::string& name) {
    const fs::path out = dir() / (name + ".raw"), log = dir() / (name + ".log");
    // One millisecond per buffer: fast, and SDL's silence until the stop stays short.
    const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=1 SDL_DISKAUDIOFILE=" + quoted(out) +
                            " timeout 60 " + PLAY_TOOL + " " + quoted(file) + " --timeout-ms=20000 >" + quoted(log) +
                            " 2>&1";
    capture::Frames captured;
    EXPECT_EQ(exitStatus(cmd), 0) << cmd << "\n" << slurp(log);
    EXPECT_NE(slurp(log).find("driver=disk"), std::string::npos) << slurp(log);
    EXPECT_TRUE(capture::readInt32File(out.string(), captured));
    return captured;
  }

  fs::path dir() const { return temp_.path(); }
  wavtest::TempDir temp_;
};

// The sound without the silence the output played before and after it.
capture::Frames soundOf(const capture::Frames& f) {
  size_t first = 0, end = capture::frameCount(f);
  while (first < end && capture::silentAt(f, first)) ++first;
  while (end > first && capture::silentAt(f, end - 1)) --end;
  return capture::Frames(f.begin() + static_cast<ptrdiff_t>(2 * first), f.begin() + static_cast<ptrdiff_t>(2 * end));
}

// 20 bits has no sox writer: an AIFF file of our own, noise from a fixed random start.
void write20Bits(const fs::path& path, int channels, int rate) {
  aiff::Bytes samples;
  uint64_t state = 0x9E3779B97F4A7C15u;
  const int frames = rate * 3 / 10;
  for (int i = 0; i < frames * channels; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const uint32_t v = static_cast<uint32_t>(state >> 40) & 0xFFFFF0u;
    for (int b = 2; b >= 0; --b) samples.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  const aiff::Bytes bytes = aiff::file(
      "AIFF", {aiff::comm(static_cast<int16_t>(channels), static_cast<uint32_t>(frames), 20,
                          aiff::extended(static_cast<uint32_t>(rate))),
               aiff::ssnd(samples)});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_P(SoundOnDisk, PlaysBitExactAndAsTheSameSamplesInAWavFile) {
  const DiskCase& c = GetParam();
  const bool flac = std::string(c.kind) == "flac";
  const fs::path source = dir() / (c.bits == 20 ? "source.aiff" : "source.wav");
  if (c.bits == 20) {
    write20Bits(source, c.channels, c.rate);
  } else {
    // Two tones and noise in the low bits, different on each channel.
    std::ostringstream sox;
    sox << "sox -D -r " << c.rate << " -c " << c.channels << " -n -b " << c.bits << " -e signed-integer "
        << quoted(source) << " synth 0.3 sine 440 sine 554 whitenoise sine 300 sine 800 whitenoise vol 0.5";
    ASSERT_EQ(exitStatus(sox.str()), 0) << sox.str();
  }
  const fs::path file = dir() / (flac ? "sound.flac" : "sound.aiff");
  const fs::path wavFile = dir() / "same.wav";
  // The WAV file of the same samples: libFLAC's own, or libsndfile's by sox.
  const std::string encode =
      flac ? "flac -s -f " + std::string(c.options) + " -o " + quoted(file) + " " + quoted(source) +
                 " && flac -s -f -d -o " + quoted(wavFile) + " " + quoted(file)
           : "sox " + quoted(source) + " -t aiff " + quoted(file) + " && sox " + quoted(file) + " " + quoted(wavFile);
  ASSERT_EQ(exitStatus(encode), 0) << encode;

  std::vector<int32_t> values;
  if (flac) {
    const peers::FlacDecode ref = peers::decodeFlac(file.string());
    ASSERT_TRUE(ref.ok && ref.md5Checked);
    ASSERT_EQ(ref.bits, c.bits);
    values = ref.values;
  } else {
    const peers::SndfileDecode ref = peers::decodeSndfile(file.string());
    ASSERT_TRUE(ref.ok);
    values = ref.values;
  }
  const capture::Frames captured = play(file, "sound");
  const capture::Frames asWav = play(wavFile, "wav");
  // Up to 96 kHz the recording is the file's own samples, every bit of them.
  if (c.rate <= 96000) {
    const capture::Match m = capture::matchWhole(captured, capture::stereoFrom(values, c.channels));
    EXPECT_TRUE(m.ok) << m.why;
  }
  // At any rate, what the WAV file plays, frame for frame.
  const capture::Frames wavSound = soundOf(asWav);
  ASSERT_GT(capture::frameCount(wavSound), static_cast<size_t>(c.rate / 10));
  const capture::Match m = capture::matchWhole(captured, wavSound);
  EXPECT_TRUE(m.ok) << m.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundOnDisk,
    ::testing::Values(DiskCase{"Flac16StereoAt44100", "flac", 16, 2, 44100},
                      DiskCase{"Flac16MonoNoSeekTable", "flac", 16, 1, 48000, "--no-seektable"},
                      DiskCase{"Flac20StereoAt44100", "flac", 20, 2, 44100},
                      DiskCase{"Flac24SixChannelsAt96000", "flac", 24, 6, 96000},
                      DiskCase{"Flac24StereoAt192000", "flac", 24, 2, 192000},
                      DiskCase{"Flac32StereoAt88200", "flac", 32, 2, 88200},
                      DiskCase{"Flac16WithPaddingAndATag", "flac", 16, 2, 44100, "--padding=65536 -T TITLE=t"},
                      DiskCase{"Aiff16StereoAt44100", "aiff", 16, 2, 44100},
                      DiskCase{"Aiff24MonoAt96000", "aiff", 24, 1, 96000}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

}  // namespace
