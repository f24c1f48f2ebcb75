// The reader over hand-built files: every refusal with its exact texts, and
// every accepted layout with its fields and converted values.

#include "RiffBuilder.h"
#include "wav.h"
#include "wav_cases.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks one read against its table row. A fatal assertion here leaves only this helper, so the
// calling test runs on and must still cope with a null sound.
void expectOutcome(const WavCase& c, const std::unique_ptr<wav>& sound, const WavProblem& problem) {
  if (c.error != WavError::none) {
    EXPECT_FALSE(sound);
    EXPECT_EQ(problem.error, c.error);
    EXPECT_EQ(wavAlertText(problem), c.alert);
    EXPECT_EQ(wavConsoleText(problem), c.console);
    // A refused file yields no object, so the field checks below would dereference null.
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
  // Ties the RIFF end to the byte count, so an accepted row can't carry extra bytes past it.
  EXPECT_EQ(sound->riffEnd, static_cast<int32_t>(c.bytes.size()));
  ASSERT_TRUE(sound->playData);
  const int32_t* values = sound->playData.get();
  // playData holds one value per channel per frame: 3 stereo frames give 6 values. Widening first
  // keeps the product out of 32-bit arithmetic.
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
  // tryRead leaves the stream open whether it accepts or refuses the bytes, so the test closes it
  // in both cases.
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
  // Rows that expect a refusal get here with a null sound.
  if (sound) {
    EXPECT_EQ(sound->fp, nullptr);
  }
}

// The row name becomes part of the test name, so googletest needs it unique and made of ASCII
// letters, digits or underscores; it also names the file on disk.
INSTANTIATE_TEST_SUITE_P(Table, HandBuiltFile, ::testing::ValuesIn(wavCases()),
                         [](const ::testing::TestParamInfo<WavCase>& info) { return info.param.name; });

// Covers a failure that comes before any bytes are read, which no table row can express.
TEST(WavLoad, MissingFileIsAFileReadError) {
  WavProblem problem;
  EXPECT_FALSE(wav::tryLoad("/nonexistent/velmora/none.wav", problem));
  EXPECT_EQ(problem.error, WavError::fileRead);
  EXPECT_EQ(wavAlertText(problem), "File Read Error.");
  EXPECT_EQ(wavConsoleText(problem), "File Read Error.");
}

}  // namespace
