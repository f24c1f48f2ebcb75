// SPDX-License-Identifier: MIT
// Files the flac tool writes must load value for value as libFLAC's own
// decoder gives them, with their MD5 found to match, through the one door.

#include "AiffBuilder.h"
#include "SoundFile.h"
#include "SoundPeers.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kShortFrames = 20011;  // odd and prime: the last frame is short, a 192 kHz file loses one
// The 1x1 PNG a picture block carries.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D,
    0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct FlacCase {
  std::string name;
  int bits;
  int channels;
  int rate;
  int frames = kShortFrames;
  std::vector<std::string> options = {};  // for the flac tool
  bool parallel = false;                  // long enough to be cut into parts
};

void PrintTo(const FlacCase& c, std::ostream* os) { *os << c.name; }

// 20 bits has no sox writer: an AIFF of our own, which flac takes as 20-bit.
std::string write20BitSource(const wavtest::TempDir& dir, const FlacCase& c) {
  aiff::Bytes samples;
  uint64_t state = 0x2545F4914F6CDD1Du;  // a fixed random start
  for (int i = 0; i < c.frames * c.channels; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const uint32_t v = static_cast<uint32_t>(state >> 40) & 0xFFFFF0u;  // 20 bits, left-justified in 3 bytes
    for (int b = 2; b >= 0; --b) samples.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  const aiff::Bytes bytes = aiff::file(
      "AIFF", {aiff::comm(static_cast<int16_t>(c.channels), static_cast<uint32_t>(c.frames), 20,
                          aiff::extended(static_cast<uint32_t>(c.rate))),
               aiff::ssnd(samples)});
  const std::string path = dir.file("source.aiff");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// A different signal on each channel, full scale, with noise in the low bits.
std::string writeSource(const wavtest::TempDir& dir, const FlacCase& c) {
  if (c.bits == 20) return write20BitSource(dir, c);
  const std::string path = dir.file("source.wav");
  const wavtest::Ran sox = wavtest::run(
      {"sox", "-D", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-n", "-b", std::to_string(c.bits),
       "-e", c.bits == 8 ? "unsigned-integer" : "signed-integer", path, "synth", std::to_string(c.frames) + "s",
       "whitenoise", "sine", "440", "brownnoise", "square", "300", "pinknoise", "sawtooth", "1000"},
      dir);
  return sox.status == 0 ? path : std::string();
}

class FlacFile : public ::testing::TestWithParam<FlacCase> {};

TEST_P(FlacFile, LoadsAsLibflacDecodesItWithItsMd5Matching) {
  const FlacCase& c = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string source = writeSource(dir, c);
  ASSERT_FALSE(source.empty()) << "sox is needed at run time";
  std::ofstream(dir.file("cover.png"), std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // Named .wav: the door goes by the bytes.
  const std::string path = dir.file("encoded.wav");
  std::vector<std::string> flac = {"flac", "-s", "-f", "-o", path};
  for (const std::string& o : c.options) flac.push_back(o == "PICTURE" ? "--picture=" + dir.file("cover.png") : o);
  flac.push_back(source);
  const wavtest::Ran encoded = wavtest::run(flac, dir);
  ASSERT_EQ(encoded.status, 0) << "the flac tool is needed at run time: " << encoded.err;

  const peers::FlacDecode ref = peers::decodeFlac(path);
  ASSERT_TRUE(ref.ok && ref.md5Checked);
  ASSERT_EQ(ref.values.size(), static_cast<size_t>(c.frames) * static_cast<size_t>(c.channels));
  ASSERT_EQ(ref.bits, c.bits);

  WavProblem problem;
  const std::unique_ptr<wav> sound = loadSound(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->format, SoundFormat::flac);
  EXPECT_EQ(sound->channels, c.channels);
  EXPECT_EQ(sound->sampleRate, c.rate);
  EXPECT_EQ(sound->bitsPerSample, c.bits);
  EXPECT_EQ(sound->fileFrames, c.frames);
  EXPECT_EQ(sound->integrity.kind, Integrity::Kind::md5Matches);
  EXPECT_EQ(integrityFactsLine(sound->integrity), "FLAC: decoded bit-exact (its MD5 matches)");
  // Every frame at the file's own rate, as the WAV reader keeps them.
  const std::vector<int32_t>& expected = ref.values;
  ASSERT_EQ(static_cast<size_t>(sound->playFrames) * static_cast<size_t>(c.channels), expected.size());
  const std::vector<int32_t> ours(sound->playData.get(), sound->playData.get() + expected.size());
  const auto diff = std::mismatch(ours.begin(), ours.end(), expected.begin());
  EXPECT_TRUE(diff.first == ours.end()) << "first difference at value " << (diff.first - ours.begin());
  uint32_t used = 0;
  for (int32_t v : expected) used |= static_cast<uint32_t>(v);
  EXPECT_EQ(sound->usedBits, used);
  EXPECT_EQ(sound->bitsInUse(), c.bits);  // noise reaches the lowest bit
  if (c.parallel) {
    // One decoder per core, and the parts joined without a second decode.
    EXPECT_EQ(sound->decoderParts, static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u)));
  } else {
    EXPECT_EQ(sound->decoderParts, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlacFile,
    ::testing::Values(FlacCase{"Bits8Mono22050", 8, 1, 22050}, FlacCase{"Bits16Stereo44100", 16, 2, 44100},
                      FlacCase{"Bits16MonoNoSeekTable", 16, 1, 48000, kShortFrames, {"--no-seektable"}},
                      FlacCase{"Bits20Stereo44100", 20, 2, 44100}, FlacCase{"Bits24SixChannels96000", 24, 6, 96000},
                      FlacCase{"Bits24Stereo192000", 24, 2, 192000}, FlacCase{"Bits32Stereo88200", 32, 2, 88200},
                      FlacCase{"Bits16PaddingAndPicture", 16, 2, 44100, kShortFrames, {"--padding=65536", "PICTURE"}},
                      FlacCase{"Bits24LongWithSeekTable", 24, 2, 96000, 3000017, {}, true},
                      FlacCase{"Bits24LongNoSeekTable", 24, 2, 96000, 3000017, {"--no-seektable"}, true},
                      FlacCase{"Bits16LongSixChannels192000", 16, 6, 192000, 1500007, {"--no-seektable"}, true}),
    [](const ::testing::TestParamInfo<FlacCase>& info) { return info.param.name; });

TEST(FlacTags, TitleArtistAndAlbumComeFromTheVorbisComment) {
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const FlacCase c{"tags", 16, 2, 44100, 4410};
  const std::string source = writeSource(dir, c);
  const std::string path = dir.file("tagged.flac");
  // Field names are case-blind; the first of two values is the one shown.
  const wavtest::Ran encoded = wavtest::run({"flac", "-s", "-f", "-o", path, "-T", "title=Étude Nº 1", "-T",
                                             "ARTIST=A. Player", "-T", "ARTIST=Someone Else", "-T",
                                             "Album=Hi-Res Sampler", "-T", "GENRE=Test", source},
                                            dir);
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  WavProblem problem;
  const std::unique_ptr<wav> sound = loadSound(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->tags.title, "Étude Nº 1");
  EXPECT_EQ(sound->tags.artist, "A. Player");
  EXPECT_EQ(sound->tags.album, "Hi-Res Sampler");
}

}  // namespace
