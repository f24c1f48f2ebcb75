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
    {"a position sets the volume to a hundredth of it", nothing, [](VolumeModel& m) { m.setSteps(53); }, 53, 0.53f,
     {53}, {0.53f}},
    {"the top position is ten", nothing, [](VolumeModel& m) { m.setSteps(1000); }, 1000, 10.0f, {1000}, {10.0f}},
    {"past the top is the top", nothing, [](VolumeModel& m) { m.setSteps(1200); }, 1000, 10.0f, {1000}, {10.0f}},
    {"below zero is zero", nothing, [](VolumeModel& m) { m.setSteps(-5); }, 0, 0.0f, {0}, {0.0f}},
    {"the same position changes nothing", nothing, [](VolumeModel& m) { m.setSteps(100); }, 100, 1.0f, {}, {}},
    {"unity from elsewhere", [](VolumeModel& m) { m.setSteps(437); }, [](VolumeModel& m) { m.toUnity(); }, 100, 1.0f,
     {100}, {1.0f}},
    {"a requested volume goes to the nearest position", nothing, [](VolumeModel& m) { m.request(0.537); }, 54, 0.54f,
     {54}, {0.54f}},
    {"a requested volume rounds down below the half", nothing, [](VolumeModel& m) { m.request(2.5049); }, 250,
     2.5f, {250}, {2.5f}},
    {"a requested volume above ten is ten", nothing, [](VolumeModel& m) { m.request(12.0); }, 1000, 10.0f, {1000},
     {10.0f}},
    {"a requested volume below zero is silence", nothing, [](VolumeModel& m) { m.request(-1.0); }, 0, 0.0f, {0},
     {0.0f}},
    {"a requested NaN changes nothing", nothing, [](VolumeModel& m) { m.request(std::nan("")); }, 100, 1.0f, {}, {}},
    {"a volume as it is, even one the output refuses, leaves the position", nothing,
     [](VolumeModel& m) { m.setVolume(10.5f); }, 100, 10.5f, {}, {10.5f}},
    {"the same volume is heard again", nothing, [](VolumeModel& m) { m.setVolume(1.0f); }, 100, 1.0f, {}, {1.0f}},
    {"unity at the unity position leaves a volume set as it is", [](VolumeModel& m) { m.setVolume(10.5f); },
     [](VolumeModel& m) { m.toUnity(); }, 100, 10.5f, {}, {}},
    {"a new player takes the position's volume again", [](VolumeModel& m) { m.setVolume(10.5f); },
     [](VolumeModel& m) { m.reapply(); }, 100, 1.0f, {}, {1.0f}},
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
  } rows[] = {{96, 100}, {104, 100}, {100, 100}, {95, 95}, {105, 105}, {0, 0}, {1000, 1000}};
  for (const auto& r : rows) EXPECT_EQ(VolumeModel::snapped(r.reached), r.lands) << r.reached;
}

TEST(VolumeModelLabel, showsAHundredTimesTheVolumeRounded) {
  const struct {
    float volume;
    long shown;
  } rows[] = {{0.53f, 53}, {10.0f, 1000}, {10.5f, 1050}, {-0.5f, -50}, {0.0f, 0}, {0.004f, 0}, {0.006f, 1}};
  for (const auto& r : rows) EXPECT_EQ(VolumeModel::shownSteps(r.volume), r.shown) << r.volume;
}

}  // namespace
