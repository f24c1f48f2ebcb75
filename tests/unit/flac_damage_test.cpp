// SPDX-License-Identifier: MIT
// A damaged FLAC file still loads, but never as if it were fine: the first
// frame that fails its check is named, counted from 0, with the time it
// starts at, and plays as silence; samples that decode but aren't the ones
// encoded show as an MD5 that differs. Short files take one decoder, long ones are
// cut into parts: both must find the same damage where it is.

#include "SoundFile.h"
#include "SoundPeers.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class Harm { frameByte, firstFrameByte, lastFrameByte, md5Byte, md5Zeroed, cutInFrame };

struct DamageCase {
  std::string name;
  Harm harm;
  int frames;
  double where = 0.5;  // which frame, as a share of them
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

constexpr int kMd5Offset = 4 + 4 + 18;  // "fLaC", the block header, STREAMINFO's fields before it

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<char>& bytes, size_t length) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
}

class DamagedFlac : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFlac, LoadsWithTheDamageNamedAndTheRestAsEncoded) {
  const DamageCase& c = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string good = dir.file("good.flac");
  ASSERT_EQ(wavtest::run({"sox", "-D", "-r", "96000", "-c", "2", "-n", "-b", "24", good, "synth",
                          std::to_string(c.frames) + "s", "whitenoise", "sine", "440"},
                         dir)
                .status,
            0);
  const peers::FlacDecode ref = peers::decodeFlac(good);
  ASSERT_TRUE(ref.ok && ref.md5Checked);
  const size_t frameCount = ref.frameSample.size();
  ASSERT_GT(frameCount, 3u);

  size_t frame = static_cast<size_t>(c.where * static_cast<double>(frameCount - 1));
  if (c.harm == Harm::firstFrameByte) frame = 0;
  if (c.harm == Harm::lastFrameByte) frame = frameCount - 1;
  std::vector<char> bytes = bytesOf(good);
  size_t length = bytes.size();
  const size_t middle = (ref.frameStart[frame] + ref.frameEnd[frame]) / 2;
  switch (c.harm) {
    case Harm::md5Byte: bytes[kMd5Offset + 5] ^= 0x01; break;
    case Harm::md5Zeroed: std::fill_n(bytes.begin() + kMd5Offset, 16, 0); break;
    case Harm::cutInFrame: length = middle; break;
    default: bytes[middle] ^= 0x10; break;
  }
  const std::string path = dir.file("harmed.flac");
  writeBytes(path, bytes, length);

  WavProblem problem;
  const std::unique_ptr<wav> sound = loadSound(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  const Integrity& found = sound->integrity;
  const int64_t first = static_cast<int64_t>(ref.frameSample[frame]);
  const int64_t end = frame + 1 < frameCount ? static_cast<int64_t>(ref.frameSample[frame + 1]) : c.frames;
  if (c.harm == Harm::md5Byte || c.harm == Harm::md5Zeroed) {
    EXPECT_EQ(found.kind, c.harm == Harm::md5Byte ? Integrity::Kind::md5Differs : Integrity::Kind::noMd5);
    EXPECT_EQ(damageStatusText(found), c.harm == Harm::md5Byte ? "Damaged: the MD5 differs: the decoded samples are "
                                                                 "not the ones encoded"
                                                               : "");
    if (c.harm == Harm::md5Zeroed) {
      EXPECT_EQ(integrityFactsLine(found), "FLAC: can't be verified: the file holds no MD5");
    }
  } else {
    EXPECT_EQ(found.kind, Integrity::Kind::damagedFrame);
    EXPECT_EQ(found.frame, static_cast<int64_t>(frame));
    EXPECT_EQ(found.firstSample, first);
    EXPECT_EQ(damageStatusText(found), "Damaged: frame " + std::to_string(frame) + " at " + clockText(first, 96000));
    EXPECT_TRUE(integrityFactsLine(found).empty());
  }
  // What decoded is what libFLAC decodes of the same bytes (which may lose a
  // good frame after a damaged one while it finds its way again), and the
  // damaged frame is silence of its own length.
  const std::vector<int32_t> harmed = peers::placed(peers::decodeFlac(path), static_cast<size_t>(c.frames), 2);
  ASSERT_EQ(sound->playFrames, c.frames);
  int64_t wrong = 0, loud = 0;
  for (int64_t i = 0; i < int64_t{c.frames} * 2; ++i) {
    wrong += sound->playData[i] != harmed[static_cast<size_t>(i)];
    loud += found.kind == Integrity::Kind::damagedFrame && i / 2 >= first && i / 2 < end && sound->playData[i] != 0;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(loud, 0);
  // Damage libFLAC doesn't see isn't there: the MD5 one plays as it decodes.
  if (c.harm == Harm::md5Byte || c.harm == Harm::md5Zeroed) {
    EXPECT_EQ(harmed, ref.values);
  }
}

// Short: one decoder. Long (more than 8 MiB): parts, with the damage in one of them.
constexpr int kShort = 96011;
constexpr int kLong = 3000017;

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFlac,
    ::testing::Values(DamageCase{"ShortFlippedByteInAFrame", Harm::frameByte, kShort},
                      DamageCase{"ShortFlippedByteInTheFirstFrame", Harm::firstFrameByte, kShort},
                      DamageCase{"ShortFlippedByteInTheLastFrame", Harm::lastFrameByte, kShort},
                      DamageCase{"ShortCutInAFrame", Harm::cutInFrame, kShort},
                      DamageCase{"ShortFlippedByteInTheMd5", Harm::md5Byte, kShort},
                      DamageCase{"ShortMd5AllZeros", Harm::md5Zeroed, kShort},
                      DamageCase{"LongFlippedByteInAnEarlyFrame", Harm::frameByte, kLong, 0.01},
                      DamageCase{"LongFlippedByteInAFrame", Harm::frameByte, kLong, 0.61},
                      DamageCase{"LongFlippedByteInTheLastFrame", Harm::lastFrameByte, kLong},
                      DamageCase{"LongCutInAFrame", Harm::cutInFrame, kLong, 0.8},
                      DamageCase{"LongFlippedByteInTheMd5", Harm::md5Byte, kLong},
                      DamageCase{"LongMd5AllZeros", Harm::md5Zeroed, kLong}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
