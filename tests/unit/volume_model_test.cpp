// SPDX-License-Identifier: MIT
// The volume model, one row per way of changing it: where the slider's
// position goes, which volume the player and the label take, and what the
// observers hear of it.

#include "VolumeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

namespace {

struct Row {
  const char* name;
  // Done to a model at 100 first, unheard; then the step heard.
  std::function<void(VolumeModel&)> before;
  std::function<void(VolumeModel&)> step;
  int steps;
  float volume;
  std::vector<int> stepsHeard;
  std::vector<float> volumesHeard;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void nothing(VolumeModel&) {}

const Row kRows[] = {
    {"a position sets the volume at its place on the travel", nothing, [](VolumeModel& m) { m.setSteps(875); }, 875,
     3.1622777f, {875}, {3.1622777f}},
    {"the top position is ten", nothing, [](VolumeModel& m) { m.setSteps(1000); }, 1000, 10.0f, {1000}, {10.0f}},
    {"past the top is the top", nothing, [](VolumeModel& m) { m.setSteps(1200); }, 1000, 10.0f, {1000}, {10.0f}},
    {"below zero is zero", nothing, [](VolumeModel& m) { m.setSteps(-5); }, 0, 0.0f, {0}, {0.0f}},
    {"the same position changes nothing", nothing, [](VolumeModel& m) { m.setSteps(750); }, 750, 1.0f, {}, {}},
    {"unity from elsewhere", [](VolumeModel& m) { m.setSteps(437); }, [](VolumeModel& m) { m.toUnity(); }, 750, 1.0f,
     {750}, {1.0f}},
    {"a requested volume goes to the nearest position", nothing, [](VolumeModel& m) { m.request(0.5); }, 675,
     0.50118723f, {675}, {0.50118723f}},
    // Between 875 (+10.00 dB) and 876 (+10.08 dB) the half is +10.04 dB.
    {"a requested volume rounds down below the half", nothing,
     [](VolumeModel& m) { m.request(std::pow(10.0, 10.039 / 20.0)); }, 875, 3.1622777f, {875}, {3.1622777f}},
    {"a requested volume rounds up above the half", nothing,
     [](VolumeModel& m) { m.request(std::pow(10.0, 10.041 / 20.0)); }, 876, 3.1915379f, {876}, {3.1915379f}},
    {"a requested volume above ten is ten", nothing, [](VolumeModel& m) { m.request(12.0); }, 1000, 10.0f, {1000},
     {10.0f}},
    {"a requested volume below zero is silence", nothing, [](VolumeModel& m) { m.request(-1.0); }, 0, 0.0f, {0},
     {0.0f}},
    {"a requested NaN changes nothing", nothing, [](VolumeModel& m) { m.request(std::nan("")); }, 750, 1.0f, {}, {}},
    {"a volume as it is, even one the output refuses, leaves the position", nothing,
     [](VolumeModel& m) { m.setVolume(10.5f); }, 750, 10.5f, {}, {10.5f}},
    {"the same volume is heard again", nothing, [](VolumeModel& m) { m.setVolume(1.0f); }, 750, 1.0f, {}, {1.0f}},
    {"unity at the unity position leaves a volume set as it is", [](VolumeModel& m) { m.setVolume(10.5f); },
     [](VolumeModel& m) { m.toUnity(); }, 750, 10.5f, {}, {}},
    {"a new player takes the position's volume again", [](VolumeModel& m) { m.setVolume(10.5f); },
     [](VolumeModel& m) { m.reapply(); }, 750, 1.0f, {}, {1.0f}},
};

class VolumeModelRows : public ::testing::TestWithParam<Row> {};

TEST_P(VolumeModelRows, moveThePositionAndTellTheVolume) {
  const Row& row = GetParam();
  VolumeModel model;
  EXPECT_EQ(model.steps(), VolumeModel::kUnitySteps);
  EXPECT_EQ(model.volume(), 1.0f);
  row.before(model);
  std::vector<int> stepsHeard;
  std::vector<float> volumesHeard;
  // What an observer reads when it hears: the model's own state agrees.
  QObject::connect(&model, &VolumeModel::stepsChanged, [&](int steps) {
    EXPECT_EQ(model.steps(), steps);
    stepsHeard.push_back(steps);
  });
  QObject::connect(&model, &VolumeModel::volumeChanged, [&](float volume) {
    EXPECT_EQ(model.volume(), volume);
    volumesHeard.push_back(volume);
  });
  row.step(model);
  EXPECT_EQ(model.steps(), row.steps);
  EXPECT_EQ(model.volume(), row.volume);
  EXPECT_EQ(stepsHeard, row.stepsHeard);
  EXPECT_EQ(volumesHeard, row.volumesHeard);
}

INSTANTIATE_TEST_SUITE_P(Rows, VolumeModelRows, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST(VolumeModelSnap, aDragWithinFourStepsOfUnityLandsOnIt) {
  const struct {
    int reached;
    int lands;
  } rows[] = {{746, 750}, {754, 750}, {750, 750}, {745, 745}, {755, 755}, {0, 0}, {1000, 1000}};
  for (const auto& r : rows) EXPECT_EQ(VolumeModel::snapped(r.reached), r.lands) << r.reached;
}

// The travel, position by position: the gain each one plays, worked out by
// hand from the loudness line (−60 dB at 0, +20 dB at 1000) and the fade
// below 5 %.
TEST(VolumeModelTravel, followsLoudnessAndFadesToSilenceInTheFirstTwentieth) {
  const struct {
    int steps;
    double gain;
  } rows[] = {
      {0, 0.0},                 // silence
      {1, 0.0015848932 / 50},   // the fade: a fiftieth of the gain at 50
      {25, 0.0015848932 / 2},   // half of it
      {50, 0.0015848932},       // −56 dB, where the line takes over
      {100, 0.0025118864},      // −52 dB
      {375, 0.0316227766},      // −30 dB
      {500, 0.1},               // −20 dB
      {625, 0.3162277660},      // −10 dB
      {700, 0.6309573445},      // −4 dB
      {749, 0.9908319448},      // −0.08 dB
      {750, 1.0},               // ×1.00 at three quarters
      {751, 1.0092528861},      // +0.08 dB
      {875, 3.1622776602},      // +10 dB
      {999, 9.9083194489},      // −0.08 dB from the top
      {1000, 10.0},             // ×10, +20 dB
  };
  for (const auto& r : rows) {
    EXPECT_NEAR(VolumeModel::volumeAt(r.steps), r.gain, r.gain * 1e-6) << r.steps;
  }
  // The ends and ×1.00 are exact: unity plays the file's own samples bit for bit.
  EXPECT_EQ(VolumeModel::volumeAt(0), 0.0f);
  EXPECT_EQ(VolumeModel::volumeAt(VolumeModel::kUnitySteps), 1.0f);
  EXPECT_EQ(VolumeModel::volumeAt(VolumeModel::kMaxSteps), 10.0f);
  EXPECT_EQ(VolumeModel::kUnitySteps * 4, VolumeModel::kMaxSteps * 3);
}

TEST(VolumeModelTravel, everyPositionIsLouderThanTheOneBelowAndIsFoundAgainFromItsGain) {
  for (int steps = 1; steps <= VolumeModel::kMaxSteps; ++steps) {
    EXPECT_GT(VolumeModel::volumeAt(steps), VolumeModel::volumeAt(steps - 1)) << steps;
    // Above the fade, the same number of dB a step.
    if (steps > VolumeModel::kFadeSteps) {
      const double db = 20.0 * std::log10(double{VolumeModel::volumeAt(steps)} / VolumeModel::volumeAt(steps - 1));
      EXPECT_NEAR(db, 0.08, 1e-4) << steps;
    }
  }
  for (int steps = 0; steps <= VolumeModel::kMaxSteps; ++steps) {
    EXPECT_EQ(VolumeModel::stepsFor(VolumeModel::volumeAt(steps)), steps) << steps;
  }
}

TEST(VolumeModelLabel, showsTheGainWithItsUnit) {
  const struct {
    float volume;
    const char* shown;
  } rows[] = {{1.0f, "×1.00"},      {0.0f, "×0.00"},      {10.0f, "+20.0 dB"}, {1.5f, "+3.5 dB"},
              {0.25f, "-12.0 dB"}, {10.5f, "+20.4 dB"}, {-0.5f, "×-0.50"},    {0.99999f, "-0.0 dB"}};
  for (const auto& r : rows) EXPECT_EQ(VolumeModel::shownText(r.volume).toStdString(), r.shown) << r.volume;
}

}  // namespace
