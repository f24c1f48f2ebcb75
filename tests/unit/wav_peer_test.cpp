// SPDX-License-Identifier: MIT
// Files written by sox, and by ffmpeg to a pipe, must read the same through
// our reader as through libsndfile, whose int output is left-justified 32-bit
// as ours is.

#include "wav.h"
#include "wav_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An odd frame count: no format rounds it.
constexpr int kFrames = 1001;
// Megabytes of data, so that the reader splits it among threads; odd and
// prime, so that no slice boundary falls on a round number.
constexpr int kLongFrames = 1000003;

struct SoxFormat {
  int bits;
  int channels;
  int rate;
  int frames = kFrames;
};

void PrintTo(const SoxFormat& f, std::ostream* os) {
  *os << f.bits << " bits, " << f.channels << " ch, " << f.rate << ", " << f.frames << " frames";
}

class SoxFile : public ::testing::TestWithParam<SoxFormat> {};

TEST_P(SoxFile, ReadsLikeLibsndfile) {
  const SoxFormat f = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("peer.wav");
  // A different signal on each channel, full scale, no dither.
  const wavtest::Ran sox = wavtest::run(
      {"sox", "-D", "-r", std::to_string(f.rate), "-c", std::to_string(f.channels), "-n", "-b",
       std::to_string(f.bits), "-e", f.bits == 8 ? "unsigned-integer" : "signed-integer", path, "synth",
       std::to_string(f.frames) + "s", "whitenoise", "square", "300", "brownnoise", "sine", "440", "pinknoise",
       "sawtooth", "1000"},
      dir);
  ASSERT_EQ(sox.status, 0) << "sox is needed at run time: " << sox.err;

  SF_INFO info{};
  SNDFILE* peerFile = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(peerFile, nullptr) << sf_strerror(nullptr);
  std::vector<int> peer(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t peerFrames = sf_readf_int(peerFile, peer.data(), info.frames);
  sf_close(peerFile);
  ASSERT_EQ(peerFrames, f.frames);
  ASSERT_EQ(info.channels, f.channels);

  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->channels, f.channels);
  EXPECT_EQ(sound->sampleRate, f.rate);
  EXPECT_EQ(sound->bitsPerSample, f.bits);
  EXPECT_EQ(sound->fileFrames, f.frames);

  // Every frame, 192 kHz too: a lower rate is the resampler's to make.
  ASSERT_EQ(sound->playFrames, f.frames);
  const std::vector<int> expected = peer;
  const std::vector<int> ours(sound->playData.get(), sound->playData.get() + expected.size());
  const auto diff = std::mismatch(ours.begin(), ours.end(), expected.begin());
  EXPECT_TRUE(diff.first == ours.end()) << "first difference at value " << (diff.first - ours.begin()) << ": "
                                        << *diff.first << " instead of " << *diff.second;

  // The comparison means something only if the channels carry different signals.
  bool channelsDiffer = f.channels == 1;
  for (size_t i = 0; i + 1 < peer.size() && !channelsDiffer; i += f.channels) channelsDiffer = peer[i] != peer[i + 1];
  EXPECT_TRUE(channelsDiffer);
  EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [](int v) { return v != 0; }));
}

INSTANTIATE_TEST_SUITE_P(Grid, SoxFile,
                         ::testing::Values(SoxFormat{8, 1, 8000}, SoxFormat{8, 2, 22050}, SoxFormat{8, 6, 192000},
                                           SoxFormat{16, 1, 11025}, SoxFormat{16, 2, 44100},
                                           SoxFormat{16, 6, 96000}, SoxFormat{16, 2, 192000},
                                           SoxFormat{24, 1, 88200}, SoxFormat{24, 2, 96000},
                                           SoxFormat{24, 6, 48000}, SoxFormat{24, 1, 192000},
                                           SoxFormat{32, 1, 16000}, SoxFormat{32, 2, 192000},
                                           SoxFormat{32, 6, 32000}, SoxFormat{24, 2, 96000, kLongFrames},
                                           SoxFormat{16, 6, 192000, kLongFrames},
                                           SoxFormat{8, 2, 44100, kLongFrames}),
                         [](const ::testing::TestParamInfo<SoxFormat>& info) {
                           const SoxFormat& f = info.param;
                           return "Bits" + std::to_string(f.bits) + "Channels" + std::to_string(f.channels) + "At" +
                                  std::to_string(f.rate) + "Hz" +
                                  (f.frames == kFrames ? "" : std::to_string(f.frames) + "Frames");
                         });

// What ffmpeg writes to a pipe, which it can't seek back in to fill in the
// sizes: the RIFF and data sizes stay all ones.
struct PipeFormat {
  int bits;
  int channels;
  int rate;
};

void PrintTo(const PipeFormat& f, std::ostream* os) { *os << f.bits << " bits, " << f.channels << " ch, " << f.rate; }

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

class FfmpegPipeFile : public ::testing::TestWithParam<PipeFormat> {};

TEST_P(FfmpegPipeFile, ReadsToTheEndLikeLibsndfile) {
  const PipeFormat f = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("pipe.wav");
  // Different on each channel, with noise in the low bits.
  const std::string source = f.channels == 1 ? "0.8*sin(440*2*PI*t)+0.05*random(0)"
                                             : "0.9*sin(440*2*PI*t)|0.6*sin(661*2*PI*t)+0.05*random(0)";
  const std::string command = "ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=exprs=" + source +
                              ":s=" + std::to_string(f.rate) + ":d=0.3' -c:a pcm_s" + std::to_string(f.bits) +
                              "le -f wav pipe:1 > '" + path + "'";
  const wavtest::Ran ffmpeg = wavtest::run({"bash", "-c", command}, dir);
  ASSERT_EQ(ffmpeg.status, 0) << "ffmpeg is needed at run time: " << ffmpeg.err;

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 64u);
  // Really streamed: the RIFF size says nothing of the length.
  EXPECT_EQ(le32(bytes, 4), 0xFFFFFFFFu);
  const size_t dataAt = bytes.find("data");
  ASSERT_NE(dataAt, std::string::npos);
  EXPECT_EQ(le32(bytes, dataAt + 4), 0xFFFFFFFFu);

  SF_INFO info{};
  SNDFILE* peerFile = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(peerFile, nullptr) << sf_strerror(nullptr);
  std::vector<int> peer(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t peerFrames = sf_readf_int(peerFile, peer.data(), info.frames);
  sf_close(peerFile);
  ASSERT_GT(peerFrames, f.rate / 4);

  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->channels, f.channels);
  EXPECT_EQ(sound->sampleRate, f.rate);
  EXPECT_EQ(sound->bitsPerSample, f.bits);
  ASSERT_EQ(sound->playFrames, peerFrames);
  const std::vector<int> ours(sound->playData.get(), sound->playData.get() + peer.size());
  const auto diff = std::mismatch(ours.begin(), ours.end(), peer.begin());
  EXPECT_TRUE(diff.first == ours.end()) << "first difference at value " << (diff.first - ours.begin()) << ": "
                                        << *diff.first << " instead of " << *diff.second;
  // Low bits below 16 in the 24-bit files: the comparison covers all of each sample.
  if (f.bits == 24) {
    EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [](int v) { return (v & 0xFF00) != 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Pipe, FfmpegPipeFile,
                         ::testing::Values(PipeFormat{16, 2, 44100}, PipeFormat{24, 2, 96000},
                                           PipeFormat{16, 1, 48000}, PipeFormat{24, 1, 44100}),
                         [](const ::testing::TestParamInfo<PipeFormat>& info) {
                           const PipeFormat& f = info.param;
                           return "Bits" + std::to_string(f.bits) + "Channels" + std::to_string(f.channels) + "At" +
                                  std::to_string(f.rate) + "Hz";
                         });

}  // namespace
