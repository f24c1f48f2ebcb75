// SPDX-License-Identifier: MIT
// Without a widget application (a tool, a test, the fuzzer) the alert must not
// try to open a window: it writes one line to stderr and returns.

#include "ErrAlert.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Everything written to one of the standard descriptors while it lives.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd), file_(std::tmpfile()) {
    // Pending buffered output is flushed first so it goes to the old target. Left in the buffer,
    // it would come out later and be counted as captured.
    std::fflush(nullptr);
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~Capture() {
    restore();
    std::fclose(file_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // The descriptor is put back before reading, because the flush in restore() is what moves the
  // last buffered bytes into the file.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    // saved_ is -1 once the descriptor is back, so the destructor does nothing more here after
    // text() has run.
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  int fd_;
  FILE* file_;
  int saved_ = -1;
};

enum class App { none, core, gui };

struct ConsoleCase {
  const char* name;
  App app;
  std::string text;
  // All that stderr must hold, its one newline included.
  std::string line;
};

class ErrAlertWithoutWidgets : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ErrAlertWithoutWidgets, WritesOneLineToStderrAndReturns) {
  const ConsoleCase& c = GetParam();
  // Qt keeps references to argc and argv, so both are declared before the application and outlive
  // it.
  int argc = 1;
  char arg0[] = "erralert_console_test";
  char* argv[] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (c.app == App::core) app = std::make_unique<QCoreApplication>(argc, argv);
  if (c.app == App::gui) app = std::make_unique<QGuiApplication>(argc, argv);

  // Capturing starts after the application is built, so what Qt prints while starting up isn't
  // counted.
  Capture err(STDERR_FILENO);
  Capture out(STDOUT_FILENO);
  ErrAlert::alert("エラー", c.text);
  const std::string written = out.text();
  const std::string logged = err.text();
  EXPECT_EQ(logged, c.line);
  EXPECT_EQ(written, "");
}

// The row names become part of the test names, where gtest takes no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrAlertWithoutWidgets,
    ::testing::Values(
        ConsoleCase{"PercentAndMarkupKeptAsIs", App::none, "100% <b>x</b> %s &amp;", "エラー: 100% <b>x</b> %s &amp;\n"},
        ConsoleCase{"TrailingNewlineGivesOneLine", App::none, "Size Error: 0x2C (0x2D)\n",
                    "エラー: Size Error: 0x2C (0x2D)\n"},
        ConsoleCase{"CoreApplicationIsNoWidgetApplication", App::core, "File Read Error.",
                    "エラー: File Read Error.\n"},
        ConsoleCase{"GuiApplicationIsNoWidgetApplication", App::gui, "音量設定エラー", "エラー: 音量設定エラー\n"}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

}  // namespace
