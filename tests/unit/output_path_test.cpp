// SPDX-License-Identifier: MIT
// The output path's watches: PulseWatch's answers when the sound server is
// missing or never answers, and PipeWireWatch's when PipeWire is.

#include "CoreWait.h"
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

// A watch's times: as the wall clock has them, for bounds below, and less the
// time its threads waited for a core (`...BusyMs`), for bounds above, which a
// busy machine would otherwise break.
struct Clock {
  // The constructor's body runs after both members exist, so the wall clock starts last, just
  // before the call that is measured.
  QElapsedTimer wall;
  corewait::Since waited;
  Clock() { wall.start(); }
};
struct Took {
  qint64 watchMs = 0, answerMs = 0, watchBusyMs = 0, answerBusyMs = 0;
  void watched(const Clock& c) {
    // The waited time is taken off the wall time: 1200 ms on the wall with 300 ms spent waiting
    // for a core leave 900 busy ms.
    watchMs = c.wall.elapsed();
    watchBusyMs = watchMs - c.waited.ms();
  }
  void answered(const Clock& c) {
    answerMs = c.wall.elapsed();
    answerBusyMs = answerMs - c.waited.ms();
  }
};

// ---- PulseWatch against servers that aren't there or never answer.

class OutputPathFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // An empty client configuration keeps the user's own PulseAudio settings out of the test, so
    // that PULSE_SERVER alone decides where the watch connects.
    setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
  }
  void TearDown() override { unsetenv("PULSE_SERVER"); }

  // Watches a pulseaudio output; what it found, and the milliseconds that
  // watch() itself took and that the answer took (in `took`).
  OutputFacts watchPulse(Took& took) {
    PulseWatch path;
    bool got = false;
    OutputFacts facts;
    // found may be emitted more than once for one watch; only the first answer counts, so a later
    // one can't overwrite the facts being judged.
    QObject::connect(&path, &PulseWatch::found, [&](const OutputFacts& f) {
      if (got) return;
      got = true;
      facts = f;
    });
    OutputTarget target;
    target.driver = "pulseaudio";
    target.fileBits = 24;
    target.fileRate = 44100;
    Clock clock;
    path.watch(target);
    took.watched(clock);
    // The answer comes through the event loop, which qWaitFor turns. The minute is only a stop for
    // a watch that never answers; the real bounds are checked by the tests. EXPECT and not ASSERT,
    // since ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 60000));
    took.answered(clock);
    return facts;
  }

  QTemporaryDir dir_;
};

TEST_F(OutputPathFailure, noServerGivesPathUnknownAtOnce) {
  // Nothing listens at this path, so connecting fails straight away instead of waiting.
  setenv("PULSE_SERVER", ("unix:" + dir_.filePath("none").toStdString()).c_str(), 1);
  Took took;
  const OutputFacts f = watchPulse(took);
  EXPECT_FALSE(f.known);
  EXPECT_EQ(judgeOutputPath(f).headline().text, "Output: path unknown (driver pulseaudio)");
  // An answer below the timeout shows that the failed connection gave it, not the timer.
  EXPECT_LT(took.answerBusyMs, PulseWatch::kTimeoutMs);
}

TEST_F(OutputPathFailure, aServerThatNeverAnswersTimesOutWithoutBlockingTheCaller) {
  const std::string socketPath = dir_.filePath("silent").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than the array is copied; the zeroed struct supplies the terminating null even
  // for a path that is too long.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connections wait in the backlog, never accepted, never answered.
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
  Took took;
  const OutputFacts f = watchPulse(took);
  // The socket stays open until the answer is in. Closed earlier, it would end the pending
  // connection, and the watch would see a lost server instead of a silent one.
  close(fd);
  EXPECT_FALSE(f.known);
  EXPECT_NE(f.unknownReason.find("did not answer"), std::string::npos) << f.unknownReason;
  EXPECT_LT(took.watchBusyMs, 200);
  // The lower bound uses wall time, since waiting for a core can only make the answer later; 50 ms
  // allow for a timer that fires a little early.
  EXPECT_GE(took.answerMs, PulseWatch::kTimeoutMs - 50);
  EXPECT_LT(took.answerBusyMs, PulseWatch::kTimeoutMs + 1000);
}

TEST_F(OutputPathFailure, anyOtherDriverIsUnknownWithItsName) {
  PulseWatch path;
  OutputFacts facts;
  QObject::connect(&path, &PulseWatch::found, [&](const OutputFacts& f) { facts = f; });
  OutputTarget target;
  target.driver = "disk";
  // No event loop is turned here, so found must be emitted inside watch() itself; otherwise the
  // facts would still be empty when they are judged.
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

  // The caller owns the watch, so it can still be asked to force a rate after its answer.
  PipeWireClock watchClock(PipeWireWatch& watch, Took& took) {
    bool got = false;
    PipeWireClock clock;
    QObject::connect(&watch, &PipeWireWatch::found, [&](const PipeWireClock& c) {
      if (got) return;
      got = true;
      clock = c;
    });
    Clock timer;
    watch.watch("Velmora playback");
    took.watched(timer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return got; }, 60000));
    took.answered(timer);
    return clock;
  }
};

TEST_F(PipeWireClockFailure, noPipeWireGivesAnUnreadClockAtOnceAndNoRateCanBeForced) {
  setenv("PIPEWIRE_REMOTE", dir_.filePath("none").toStdString().c_str(), 1);
  PipeWireWatch watch;
  Took took;
  const PipeWireClock c = watchClock(watch, took);
  EXPECT_FALSE(c.known);
  EXPECT_NE(c.unknownReason.find("can't be reached"), std::string::npos) << c.unknownReason;
  EXPECT_LT(took.answerBusyMs, PipeWireWatch::kTimeoutMs);
  EXPECT_FALSE(watch.forceRate(44100));
  // An s32le sink loses nothing of the file by itself, so only the unread clock can make this path
  // unknown.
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
  Took took;
  PipeWireClock c;
  {
    // The inner block ends the watch before the socket is closed, so it never sees the connection
    // drop.
    PipeWireWatch watch;
    c = watchClock(watch, took);
  }
  close(fd);
  EXPECT_FALSE(c.known);
  EXPECT_NE(c.unknownReason.find("did not tell"), std::string::npos) << c.unknownReason;
  EXPECT_LT(took.watchBusyMs, 200);
  EXPECT_GE(took.answerMs, PipeWireWatch::kTimeoutMs - 50);
  EXPECT_LT(took.answerBusyMs, PipeWireWatch::kTimeoutMs + 1000);
}

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before the tests run: their waits turn its event loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
