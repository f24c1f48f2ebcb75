// SPDX-License-Identifier: MIT
// The output's own rules, without a sound: which volumes it takes, and how
// long a buffer it asks the device for at each rate.

#include "AudioOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// What every row sets before its own volume, so a refusal shows it kept this.
constexpr float kBefore = 0.5f;

struct VolumeRow {
  const char* name;
  float volume;
  bool taken;
};

void PrintTo(const VolumeRow& row, std::ostream* os) { *os << row.name; }

const VolumeRow kVolumes[] = {
    {"Zero", 0.0f, true},
    {"NegativeZeroIsSilenceToo", -0.0f, true},
    {"One", 1.0f, true},
    {"Ten", 10.0f, true},
    {"JustAboveTen", 10.0001f, false},
    {"SmallestStepBelowZero", -std::numeric_limits<float>::denorm_min(), false},
    {"MinusOne", -1.0f, false},
    {"NaN", kNaN, false},
    {"PlusInfinity", kInf, false},
    {"MinusInfinity", -kInf, false},
};

class Volume : public ::testing::TestWithParam<VolumeRow> {};

TEST_P(Volume, IsTakenOnlyFromZeroToTen) {
  const VolumeRow& row = GetParam();
  AudioOutput output;
  ASSERT_EQ(output.setVolume(kBefore), AudioOutput::kNoError);

  const int status = output.setVolume(row.volume);

  if (row.taken) {
    EXPECT_EQ(status, AudioOutput::kNoError);
    EXPECT_EQ(output.volume(), row.volume);
  } else {
    EXPECT_EQ(status, AudioOutput::kErrVolume);
    EXPECT_EQ(output.volume(), kBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Volume, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<VolumeRow>& info) { return std::string(info.param.name); });

struct BufferRow {
  int sampleRate;
  uint16_t frames;
};

void PrintTo(const BufferRow& row, std::ostream* os) { *os << row.sampleRate << " Hz"; }

// The smallest power of two lasting at least 40 ms, up to the largest SDL takes.
const BufferRow kBuffers[] = {
    {8000, 512},
    {44100, 2048},
    {48000, 2048},
    {51200, 2048},  // exactly 40 ms
    {51201, 4096},
    {96000, 4096},
    {819200, 32768},  // exactly 40 ms at the largest size
    {1000000, 32768},
    {std::numeric_limits<int>::max(), 32768},
};

class BufferSize : public ::testing::TestWithParam<BufferRow> {};

TEST_P(BufferSize, LastsFortyMillisecondsAtLeast) {
  EXPECT_EQ(AudioOutput::bufferFramesFor(GetParam().sampleRate), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Table, BufferSize, ::testing::ValuesIn(kBuffers),
                         [](const ::testing::TestParamInfo<BufferRow>& info) {
                           return std::to_string(info.param.sampleRate) + "Hz";
                         });

int silence(void*, uint32_t*, const RenderTimeStamp*, uint32_t, uint32_t frames, RenderBufferList* buffers) {
  for (uint32_t i = 0; i < frames; ++i) buffers->buffers[0].data[i] = buffers->buffers[1].data[i] = 0;
  return 0;
}

TEST(BufferSize, IsWhatTheDeviceIsOpenedWith) {
  AudioOutput output;
  output.setRenderCallback(&silence, nullptr);
  ASSERT_EQ(output.setStreamFormat(44100), AudioOutput::kNoError);
  EXPECT_EQ(output.bufferFrames(), 2048u);
}

}  // namespace
