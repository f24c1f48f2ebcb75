// SPDX-License-Identifier: MIT
// The reader over hand-built files: every refusal with its exact texts, and
// every accepted layout with its fields and converted values.

#include "ReducedVersion.h"
#include "RiffBuilder.h"
#include "wav.h"
#include "wav_cases.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

void expectOutcome(const WavCase& c, const std::unique_ptr<wav>& sound, const WavProblem& problem) {
  if (c.error != WavError::none) {
    EXPECT_FALSE(sound);
    EXPECT_EQ(problem.error, c.error);
    EXPECT_EQ(wavAlertText(problem), c.alert);
    EXPECT_EQ(wavConsoleText(problem), c.console);
    EXPECT_EQ(wavDetailText(problem), c.details);
    return;
  }
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_FALSE(problem);
  const WavFields& f = c.fields;
  EXPECT_EQ(sound->formatTag, f.formatTag);
  EXPECT_EQ(sound->channels, f.channels);
  EXPECT_EQ(sound->sampleRate, f.sampleRate);
  EXPECT_EQ(sound->playRate, f.playRate);
  EXPECT_EQ(sound->blockAlign, f.blockAlign);
  EXPECT_EQ(sound->bitsPerSample, f.bitsPerSample);
  EXPECT_EQ(sound->fileFrames, f.fileFrames);
  EXPECT_EQ(sound->playFrames, f.playFrames);
  EXPECT_TRUE(sound->hasFmt);
  EXPECT_TRUE(sound->hasData);
  EXPECT_EQ(sound->riffEnd, static_cast<int32_t>(c.bytes.size()));
  ASSERT_TRUE(sound->playData);
  const int32_t* values = sound->playData.get();
  EXPECT_EQ(std::vector<int32_t>(values, values + int64_t{sound->playFrames} * sound->channels), c.playData);
}

class HandBuiltFile : public ::testing::TestWithParam<WavCase> {};

TEST_P(HandBuiltFile, ReadsFromMemory) {
  const WavCase& c = GetParam();
  FILE* stream = riff::memoryStream(c.bytes);
  ASSERT_NE(stream, nullptr);
  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryRead(stream, problem);
  expectOutcome(c, sound, problem);
  // The stream stays the caller's, open and usable.
  EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
  std::fclose(stream);
}

TEST_P(HandBuiltFile, LoadsFromDiskAndClosesTheFile) {
  const WavCase& c = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file(c.name + ".wav");
  ASSERT_TRUE(riff::writeFile(path, c.bytes));
  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  expectOutcome(c, sound, problem);
  if (sound) {
    EXPECT_EQ(sound->fp, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HandBuiltFile, ::testing::ValuesIn(wavCases()),
                         [](const ::testing::TestParamInfo<WavCase>& info) { return info.param.name; });

TEST(WavLoad, MissingFileIsAFileReadError) {
  WavProblem problem;
  EXPECT_FALSE(wav::tryLoad("/nonexistent/velmora/none.wav", problem));
  EXPECT_EQ(problem.error, WavError::fileRead);
  EXPECT_EQ(wavAlertText(problem), "File Read Error.");
  EXPECT_EQ(wavConsoleText(problem), "File Read Error.");
}

// A stream over `bytes` whose reads fail from `failFrom` on, as a disk
// error would.
struct FailingBytes {
  riff::Bytes bytes;
  size_t failFrom;
  size_t at = 0;
};

FILE* failingStream(FailingBytes& source) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    auto* s = static_cast<FailingBytes*>(cookie);
    if (s->at >= s->failFrom) return -1;
    const size_t n = std::min(size, std::min(s->failFrom, s->bytes.size()) - s->at);
    std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
  };
  io.seek = [](void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<FailingBytes*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(s->at)
                                                                      : static_cast<off64_t>(s->bytes.size());
    s->at = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(s->at);
    return 0;
  };
  return fopencookie(&source, "rb", io);
}

TEST(WavLoad, AReadErrorInTheDataIsReportedNotPlayedAsSilence) {
  // The header reads; the data fails 1000 bytes in.
  FailingBytes source{riff::file({riff::fmt(1, 1, 44100, 16), riff::chunk("data", riff::Bytes(4000, 0x11))}),
                      44 + 1000};
  FILE* stream = failingStream(source);
  ASSERT_NE(stream, nullptr);
  WavProblem problem;
  EXPECT_FALSE(wav::tryRead(stream, problem));
  std::fclose(stream);
  EXPECT_EQ(problem.error, WavError::dataRead);
  EXPECT_EQ(wavAlertText(problem), "data read Error.");
  EXPECT_EQ(wavConsoleText(problem), "data read Error.");
}

// How many bits the values really use, found while they are read.
struct BitsCase {
  const char* name;
  riff::Bytes bytes;
  int bitsInUse;
  const char* text;  // as the window shows it beside the bits label
};

void PrintTo(const BitsCase& c, std::ostream* os) { *os << c.name; }

riff::Bytes withData(uint16_t channels, uint32_t rate, uint16_t bits, const riff::Bytes& data) {
  return riff::file({riff::fmt(1, channels, rate, bits), riff::chunk("data", data)});
}

const BitsCase kBitsCases[] = {
    {"TwentyFourBitFileHoldingSixteen", withData(2, 44100, 24, riff::samples24({0x123400, -0x123400, 0x7FFF00, -0x800000})),
     16, "16 in use: the low 8 bits are always 0"},
    {"FullTwentyFourBits", withData(2, 44100, 24, riff::samples24({0x123400, -0x123457, 0x7FFF00, 0})), 24,
     "all in use"},
    {"ThirtyTwoBitFileHoldingTwentyFour", withData(1, 48000, 32, riff::samples32({0x12345600, -0x100, INT32_MIN})), 24,
     "24 in use: the low 8 bits are always 0"},
    {"EightBits", withData(1, 8000, 8, riff::samples8({1, 200, 255, 0})), 8, "all in use"},
    {"EightBitFileHoldingSeven", withData(1, 8000, 8, riff::samples8({0, 200, 254, 128})), 7,
     "7 in use: the lowest bit is always 0"},
    {"Silence", withData(2, 44100, 24, riff::samples24({0, 0, 0, 0, 0, 0})), 0, "0 in use: the low 24 bits are always 0"},
    {"OneLoneSampleWithBitZeroSet", withData(2, 44100, 24, riff::samples24({0, 0, 0, 1, 0, 0})), 24, "all in use"},
    {"OneLoneSampleWithBitZeroSetInSixteenBits", withData(1, 44100, 16, riff::samples16({0, 0, 1, 0})), 16,
     "all in use"},
    // Every frame of a 192 kHz file is read, so the odd ones count too.
    {"EveryFrameCountsAt192Kilohertz",
     withData(1, 192000, 24, riff::samples24({0x123400, 0x000001, -0x654300, 0x000001})), 24, "all in use"},
};

class BitsInUse : public ::testing::TestWithParam<BitsCase> {};

TEST_P(BitsInUse, AreTheBitsDownToTheLowestOneAnyValueSets) {
  const BitsCase& c = GetParam();
  for (const bool fromDisk : {false, true}) {
    SCOPED_TRACE(fromDisk ? "from disk" : "from memory");
    WavProblem problem;
    std::unique_ptr<wav> sound;
    wavtest::TempDir dir;
    if (fromDisk) {
      ASSERT_TRUE(dir.ok());
      const std::string path = dir.file("bits.wav");
      ASSERT_TRUE(riff::writeFile(path, c.bytes));
      sound = wav::tryLoad(path.c_str(), problem);
    } else {
      FILE* stream = riff::memoryStream(c.bytes);
      ASSERT_NE(stream, nullptr);
      sound = wav::tryRead(stream, problem);
      std::fclose(stream);
    }
    ASSERT_TRUE(sound) << wavConsoleText(problem);
    EXPECT_EQ(sound->bitsInUse(), c.bitsInUse);
    EXPECT_EQ(bitsInUseText(sound->bitsInUse(), sound->bitsPerSample).toStdString(), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BitsInUse, ::testing::ValuesIn(kBitsCases),
                         [](const ::testing::TestParamInfo<BitsCase>& info) { return std::string(info.param.name); });

// A file long enough for the reader's threads to share it in slices: one
// value in each slice sets a bit of its own, so the figure is right only when
// every thread's findings are combined.
TEST(BitsInUseThreaded, CombinesTheFindingsOfEveryThread) {
  constexpr int kSliceFrames = 524288;  // 4 MiB of stereo values, as the reader cuts them
  constexpr int kSlices = 6;
  riff::Bytes data(static_cast<size_t>(kSliceFrames) * kSlices * 6, 0);
  uint32_t expected = 0;
  for (int k = 0; k < kSlices; ++k) {
    const int32_t sample = 1 << (k + 2);
    const size_t at = (static_cast<size_t>(k) * kSliceFrames + 1000 + static_cast<size_t>(k) * 77) * 6 + 3;
    for (int b = 0; b < 3; ++b) data[at + static_cast<size_t>(b)] = static_cast<uint8_t>(sample >> (8 * b));
    expected |= static_cast<uint32_t>(sample) << 8;
  }
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("long.wav");
  ASSERT_TRUE(riff::writeFile(path, withData(2, 44100, 24, data)));
  WavProblem problem;
  const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->usedBits, expected);
  EXPECT_EQ(sound->bitsInUse(), 22);
}

// Every row of the error table says its problem in a user's words too: a
// sentence of its own, not the exact text again, and what to do on a line of
// its own where there is something to do.
TEST(ErrorTable, EveryRowHasAPlainSentenceBesidesItsExactText) {
  for (int e = static_cast<int>(WavError::fileRead); e <= static_cast<int>(WavError::aiffNoSsnd); ++e) {
    const WavProblem problem{static_cast<WavError>(e)};
    const std::string plain = wavPlainText(problem);
    SCOPED_TRACE(wavAlertText(problem));
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.find(wavAlertText(problem)), std::string::npos);
    EXPECT_NE(plain.back(), '\n');
    EXPECT_LE(std::count(plain.begin(), plain.end(), '\n'), 1);
  }
  EXPECT_EQ(wavPlainText(WavProblem{WavError::none}), "");
}

TEST(ErrorTable, ATextFileIsToldItIsNoWavFile) {
  const std::string plain = wavPlainText(WavProblem{WavError::riffTag});
  EXPECT_EQ(plain.substr(0, plain.find('\n')), "This is not a WAV file: it doesn't begin with 'RIFF'");
}

}  // namespace
