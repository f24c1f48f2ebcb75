// SPDX-License-Identifier: MIT
// The reader over hand-built files: every refusal with its exact texts, and
// every accepted layout with its fields and converted values.

#include "RiffBuilder.h"
#include "wav.h"
#include "wav_cases.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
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
  EXPECT_EQ(sound->frameStep, f.frameStep);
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

}  // namespace
