// SPDX-License-Identifier: MIT
// The output path's model: one verdictChanged() for each verdict that says
// something new, none for the same path in other words, and the first verdict
// on each new output whatever it says. Under SDL's dummy driver, whose path is
// unknown at once; paths made up by hand come in through take().

#include "OutputPath.h"
#include "PathFacts.h"
#include "SEPlayer.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the model said, in order: "judging", or the verdict's headline finding.
class Listener {
 public:
  explicit Listener(OutputPath& path) {
    QObject::connect(&path, &OutputPath::judging, [this] { said.push_back("judging"); });
    QObject::connect(&path, &OutputPath::verdictChanged, [this, &path](const VerdictData& d) {
      sent.push_back(d);
      // The words that go with the data are the model's at that moment.
      EXPECT_TRUE(path.verdict() && path.verdict()->data == d);
      said.push_back("verdict");
    });
  }
  std::vector<std::string> said;
  std::vector<VerdictData> sent;
};

std::unique_ptr<SEPlayer> dummyPlayer() {
  riff::Bytes data;
  for (int i = 0; i < 64; ++i) riff::put24(data, i * 1000);
  std::unique_ptr<wav> sound = riff::readSound(riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", data)}));
  if (!sound) return nullptr;
  return std::make_unique<SEPlayer>(std::move(sound));
}

TEST(OutputPath, sendsEachVerdictThatSaysSomethingNewOnceWithItsData) {
  OutputPath path;
  Listener listener(path);
  const OutputFacts exact = pathfacts::pulseFacts("s32le");
  OutputFacts retold = exact;
  retold.serverVersion = "16.2";
  const OutputFacts cut = pathfacts::pulseFacts("s16le");
  OutputFacts mixed = cut;
  mixed.otherStreams = 1;
  for (const OutputFacts& f : {exact, exact, retold, cut, cut, mixed}) path.take(f);

  ASSERT_EQ(listener.sent.size(), 3u);
  EXPECT_TRUE(listener.sent[0].bitExact);
  EXPECT_EQ(listener.sent[0].keptBits, 32);
  EXPECT_FALSE(listener.sent[1].bitExact);
  EXPECT_EQ(listener.sent[1].keptBits, 16);
  ASSERT_EQ(listener.sent[2].findings.size(), 2u);
  EXPECT_EQ(listener.sent[2].findings[1].finding, PathFinding::Mixed);
  EXPECT_EQ(listener.sent[2].otherStreams, 1);
  // Kept unsent, the newest words are still the ones it holds.
  path.take(retold);
  path.take(exact);
  ASSERT_EQ(listener.sent.size(), 4u);
  ASSERT_TRUE(path.verdict());
  EXPECT_EQ(path.verdict()->stages[1], "Server: PulseAudio 16.1, mixes in the sink's format");
  path.take(retold);
  EXPECT_EQ(listener.sent.size(), 4u);
  EXPECT_EQ(path.verdict()->stages[1], "Server: PulseAudio 16.2, mixes in the sink's format");
}

TEST(OutputPath, aNewOutputsFirstVerdictIsSentEvenWhenItSaysWhatTheOneBeforeSaid) {
  std::unique_ptr<SEPlayer> player = dummyPlayer();
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->outputUnit->isOpen()) << player->outputUnit->lastError();
  OutputPath path;
  Listener listener(path);
  path.playerOpened(player.get());
  ASSERT_TRUE(path.verdict());
  EXPECT_EQ(path.verdict()->headline().text, "Output: path unknown (driver dummy)");
  // Another file on the same output: the same path, told again.
  path.playerOpened(player.get());
  EXPECT_EQ(listener.said, (std::vector<std::string>{"judging", "verdict", "judging", "verdict"}));
  ASSERT_EQ(listener.sent.size(), 2u);
  EXPECT_TRUE(listener.sent[0] == listener.sent[1]);
  // A volume the unknown path doesn't show is nothing new.
  path.setPlayerVolume(0.5f);
  EXPECT_EQ(listener.sent.size(), 2u);
  EXPECT_FALSE(path.isLost());
  // No player: no verdict, and nothing to judge.
  path.playerOpened(nullptr);
  EXPECT_FALSE(path.verdict());
  EXPECT_EQ(listener.said.size(), 4u);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
