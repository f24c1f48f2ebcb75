// SPDX-License-Identifier: MIT
// The output path's model follows our output, and only ours: another device's
// removal changes nothing; ours is said lost, and back once it reopens, as
// often as it goes; a reopen that fails is no "back", and the tries go on.
// SDL's disk driver writes into a folder the test can take away, so that a
// reopen fails until the folder is there again.

#include "OutputKeeper.h"
#include "OutputPath.h"
#include "SEPlayer.h"
#include "SoundFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

// Comfortably more than one retry, also on a busy machine.
constexpr int kGenerousMs = 6 * OutputKeeper::kRetryMs;

// Turns the event loop until `done` or `ms` have passed; true if done.
bool turnUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    SDL_Delay(5);
  }
  return done();
}

void removeDevice(SDL_AudioDeviceID which) {
  SDL_Event event{};
  event.type = SDL_AUDIODEVICEREMOVED;
  event.adevice.type = SDL_AUDIODEVICEREMOVED;
  event.adevice.which = which;
  event.adevice.iscapture = 0;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class OutputKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    folder_ = temp_.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder_)));
    setenv("SDL_DISKAUDIOFILE", (folder_ + "/sound.raw").c_str(), 1);
    riff::Bytes data;
    for (int i = 0; i < 44100 * 2; ++i) riff::put24(data, (i * 7919) % 0x7FFFFF);
    std::unique_ptr<wav> sound = riff::readSound(riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", data)}));
    ASSERT_TRUE(sound);
    player_ = std::make_unique<SEPlayer>(std::move(sound));
    ASSERT_TRUE(player_->outputUnit->isOpen()) << player_->outputUnit->lastError();
    QObject::connect(&path_, &OutputPath::lost, [this] { ++lost_; });
    QObject::connect(&path_, &OutputPath::back, [this] { ++back_; });
    path_.playerOpened(player_.get());
  }
  void TearDown() override {
    path_.playerOpened(nullptr);
    player_.reset();
  }
  // Our device goes; the model must say so.
  void loseOurs() {
    removeDevice(player_->outputUnit->deviceId());
    const int before = lost_;
    ASSERT_TRUE(turnUntil([&] { return lost_ > before; }, kGenerousMs)) << "our device's removal was not noticed";
    EXPECT_TRUE(path_.isLost());
  }

  wavtest::TempDir temp_;
  std::string folder_;
  std::unique_ptr<SEPlayer> player_;
  OutputPath path_;
  int lost_ = 0;
  int back_ = 0;
};

TEST_F(OutputKeeperTest, anotherDevicesRemovalIsNotTakenForOurs) {
  const SDL_AudioDeviceID ours = player_->outputUnit->deviceId();
  ASSERT_NE(ours, 0u);
  removeDevice(ours + 7);
  EXPECT_FALSE(turnUntil([&] { return lost_ > 0; }, 5 * OutputKeeper::kCheckMs));
  EXPECT_FALSE(path_.isLost());
  loseOurs();
}

TEST_F(OutputKeeperTest, anOutputThatCameBackIsFollowedAgainAndASecondLossIsNoticed) {
  for (int round = 1; round <= 2; ++round) {
    loseOurs();
    ASSERT_TRUE(turnUntil([&] { return back_ == round; }, kGenerousMs)) << "round " << round << ": never back";
    EXPECT_FALSE(path_.isLost());
    EXPECT_TRUE(player_->outputUnit->isOpen());
  }
  EXPECT_EQ(lost_, 2);
}

TEST_F(OutputKeeperTest, aReopenThatFailsIsNotBackAndTheTriesGoOnUntilOneSucceeds) {
  // Nowhere to write: every reopen fails while the folder is gone.
  std::remove((folder_ + "/sound.raw").c_str());
  ASSERT_TRUE(QDir(QString::fromStdString(folder_)).removeRecursively());
  loseOurs();
  EXPECT_FALSE(turnUntil([&] { return back_ > 0; }, 3 * OutputKeeper::kRetryMs)) << "a failed reopen was called back";
  EXPECT_TRUE(path_.isLost());
  EXPECT_FALSE(player_->outputUnit->isOpen());
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder_)));
  EXPECT_TRUE(turnUntil([&] { return back_ > 0; }, kGenerousMs)) << "no more tries after a failed one";
  EXPECT_TRUE(player_->outputUnit->isOpen());
}

}  // namespace

int main(int argc, char** argv) {
  // The disk driver, at its own pace (never without its delay, which would fill the disk).
  setenv("SDL_AUDIODRIVER", "disk", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
