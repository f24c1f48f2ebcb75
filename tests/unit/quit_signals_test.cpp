// SPDX-License-Identifier: MIT
// A signal ends the program through its event loop, as Ctrl+Q does; should
// that quit hang, a second signal of the same kind ends the process at once.
// Each case runs the loop in a child process of its own and signals it.
#include "QuitSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child's quit does when the loop hears the signal.
enum class Quit { ends, hangs };

struct Case {
  const char* name;
  int signal;
  Quit quit;
};

// Runs the loop with QuitSignals installed; tells the parent through `report`
// when it is ready (byte 0) and each signal its loop heard (the number).
[[noreturn]] void child(int report, Quit quit) {
  int argc = 1;
  char name[] = "quit_signals_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const QuitSignals quitSignals({SIGTERM, SIGINT, SIGHUP}, [report, quit](int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    if (::write(report, &byte, 1) != 1) ::_exit(3);
    if (quit == Quit::ends) QCoreApplication::quit();
  });
  if (!quitSignals.installed()) ::_exit(4);
  const unsigned char ready = 0;
  if (::write(report, &ready, 1) != 1) ::_exit(3);
  ::_exit(QCoreApplication::exec() == 0 ? 0 : 5);
}

// The next byte from the child, or -1 after `ms` without one.
int readByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return -1;
  unsigned char byte;
  return ::read(fd, &byte, 1) == 1 ? byte : -1;
}

// The child's wait status, or -1 when it still runs after `ms`.
int waitFor(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(10000);
  }
  return -1;
}

class QuitSignalsTest : public ::testing::TestWithParam<Case> {};

TEST_P(QuitSignalsTest, aSignalReachesTheLoopAndASecondOneEndsAQuitThatHangs) {
  const Case& c = GetParam();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1], c.quit);
  }
  ::close(fds[1]);
  constexpr int kGenerousMs = 20000;
  ASSERT_EQ(readByte(fds[0], kGenerousMs), 0) << "the child's loop never started";

  ASSERT_EQ(::kill(pid, c.signal), 0);
  EXPECT_EQ(readByte(fds[0], kGenerousMs), c.signal) << "the loop did not hear " << strsignal(c.signal);
  if (c.quit == Quit::ends) {
    const int status = waitFor(pid, kGenerousMs);
    ASSERT_NE(status, -1) << "the loop did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  } else {
    // The quit hangs: the loop runs on until the second signal ends the process.
    EXPECT_EQ(waitFor(pid, 300), -1) << "the process ended without a second signal";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const int status = waitFor(pid, kGenerousMs);
    if (status == -1) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    ASSERT_NE(status, -1) << "a second " << strsignal(c.signal) << " did not end a quit that hangs";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
  }
  ::close(fds[0]);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest,
                         ::testing::Values(Case{"TERM_quits", SIGTERM, Quit::ends}, Case{"INT_quits", SIGINT, Quit::ends},
                                           Case{"HUP_quits", SIGHUP, Quit::ends},
                                           Case{"TERM_twice", SIGTERM, Quit::hangs},
                                           Case{"INT_twice", SIGINT, Quit::hangs},
                                           Case{"HUP_twice", SIGHUP, Quit::hangs}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
