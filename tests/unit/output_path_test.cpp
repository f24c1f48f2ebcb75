// SPDX-License-Identifier: MIT
// The output path's watches: PulseWatch's answers when the sound server is
// missing or never answers, and PipeWireWatch's when PipeWire is.

#include "PathFacts.h"
#include "PipeWireWatch.h"
#include "PulseWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- PulseWatch against servers that aren't there or never answer.

class OutputPathFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
  }
  void TearDown() override { unsetenv("PULSE_SERVER"); }

  // Watches a pulseaudio output; what it found, and the milliseconds that
  // watch() itself took and that the answer took.
  OutputFacts watchPulse(qint64& watchMs, qint64& answerMs) {
    PulseWatch path;
    bool got = false;
    OutputFacts facts;
    QObject::connect(&path, &PulseWatch::found, [&](const OutputFacts& f) {
      if (got) return;
      got = true;
      facts = f;
    });
    OutputTarget target;
    target.driver = "pulseaudio";
    target.fileBits = 24;
    target.fileRate = 44100;
    QElapsedTimer clock;
    clock.start();
    path.watch(target);
    watchMs = clock.elapsed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 5000));
    answerMs = clock.elapsed();
    return facts;
  }

  QTemporaryDir dir_;
};

TEST_F(OutputPathFailure, noServerGivesPathUnknownAtOnce) {
  setenv("PULSE_SERVER", ("unix:" + dir_.filePath("none").toStdString()).c_str(), 1);
  qint64 watchMs = 0, answerMs = 0;
  const OutputFacts f = watchPulse(watchMs, answerMs);
  EXPECT_FALSE(f.known);
  EXPECT_EQ(judgeOutputPath(f).headline().text, "Output: path unknown (driver pulseaudio)");
  EXPECT_LT(answerMs, PulseWatch::kTimeoutMs);
}

TEST_F(OutputPathFailure, aServerThatNeverAnswersTimesOutWithoutBlockingTheCaller) {
  const std::string socketPath = dir_.filePath("silent").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connections wait in the backlog, never accepted, never answered.
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
  qint64 watchMs = 0, answerMs = 0;
  const OutputFacts f = watchPulse(watchMs, answerMs);
  close(fd);
  EXPECT_FALSE(f.known);
  EXPECT_NE(f.unknownReason.find("did not answer"), std::string::npos) << f.unknownReason;
  EXPECT_LT(watchMs, 200);
  EXPECT_GE(answerMs, PulseWatch::kTimeoutMs - 50);
  EXPECT_LT(answerMs, PulseWatch::kTimeoutMs + 1000);
}

TEST_F(OutputPathFailure, anyOtherDriverIsUnknownWithItsName) {
  PulseWatch path;
  OutputFacts facts;
  QObject::connect(&path, &PulseWatch::found, [&](const OutputFacts& f) { facts = f; });
  OutputTarget target;
  target.driver = "disk";
  path.watch(target);
  EXPECT_EQ(judgeOutputPath(facts).headline().text, "Output: path unknown (driver disk)");
}

// ---- PipeWireWatch against a PipeWire that isn't there or never answers.

class PipeWireClockFailure : public OutputPathFailure {
 protected:
  void TearDown() override {
    unsetenv("PIPEWIRE_REMOTE");
    OutputPathFailure::TearDown();
  }

  PipeWireClock watchClock(PipeWireWatch& watch, qint64& watchMs, qint64& answerMs) {
    bool got = false;
    PipeWireClock clock;
    QObject::connect(&watch, &PipeWireWatch::found, [&](const PipeWireClock& c) {
      if (got) return;
      got = true;
      clock = c;
    });
    QElapsedTimer timer;
    timer.start();
    watch.watch("Velmora playback");
    watchMs = timer.elapsed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 5000));
    answerMs = timer.elapsed();
    return clock;
  }
};

TEST_F(PipeWireClockFailure, noPipeWireGivesAnUnreadClockAtOnceAndNoRateCanBeForced) {
  setenv("PIPEWIRE_REMOTE", dir_.filePath("none").toStdString().c_str(), 1);
  PipeWireWatch watch;
  qint64 watchMs = 0, answerMs = 0;
  const PipeWireClock c = watchClock(watch, watchMs, answerMs);
  EXPECT_FALSE(c.known);
  EXPECT_NE(c.unknownReason.find("can't be reached"), std::string::npos) << c.unknownReason;
  EXPECT_LT(answerMs, PipeWireWatch::kTimeoutMs);
  EXPECT_FALSE(watch.forceRate(44100));
  OutputFacts f = pathfacts::pulseFacts("s32le");
  f.serverName = pathfacts::kPipeWire;
  f.pipeWire = c;
  EXPECT_EQ(judgeOutputPath(f).headline().text, "Output: path unknown (PipeWire's clock can't be read)");
}

TEST_F(PipeWireClockFailure, aPipeWireThatNeverAnswersTimesOutWithoutBlockingTheCaller) {
  const std::string socketPath = dir_.filePath("silent-pipewire").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("PIPEWIRE_REMOTE", socketPath.c_str(), 1);
  qint64 watchMs = 0, answerMs = 0;
  PipeWireClock c;
  {
    PipeWireWatch watch;
    c = watchClock(watch, watchMs, answerMs);
  }
  close(fd);
  EXPECT_FALSE(c.known);
  EXPECT_NE(c.unknownReason.find("did not tell"), std::string::npos) << c.unknownReason;
  EXPECT_LT(watchMs, 200);
  EXPECT_GE(answerMs, PipeWireWatch::kTimeoutMs - 50);
  EXPECT_LT(answerMs, PipeWireWatch::kTimeoutMs + 1000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
