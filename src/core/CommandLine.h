// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QCoreApplication;

// The program's command line: at most one FILE, --help, --version, --analyse,
// --compare, and the toolkit's own options, which only a widget application
// can take out. It is decided twice: on the raw arguments, to choose the
// application (--help and --version need no display), and on what that
// application left of them.
class CommandLine {
 public:
  enum class Action {
    // End with status 1 at once, after `refusal` on stderr.
    refuse,
    // A console application whose parser prints (--help, --version) or
    // refuses an option nobody knows, with no display to ask the toolkit.
    console,
    // A widget application; what it leaves is decided again by after().
    window,
    // The window, with `file` when one was named.
    open,
    // No window: --compare SIGNAL CAPTURE, as `file` and `capture`.
    compare,
    // `--analyse [--json] FILE...`: AnalyseCommand prints, no application, no display.
    analyse,
  };
  struct Decision {
    Action action = Action::refuse;
    // Open: FILE's bytes exactly as in argv (an empty name is still one);
    // none when no FILE was named.
    std::optional<QByteArray> file;
    QByteArray capture;
    std::string refusal;
    int status() const { return action == Action::refuse ? 1 : 0; }
  };

  CommandLine();

  // Before any application: `display` is whether a window could open.
  Decision before(int argc, const char* const* argv, bool display);
  // After the application took out the toolkit's options; the parser has
  // already ended the process for --help, --version and an unknown option.
  Decision after(int argc, const char* const* argv);
  // The parser's own ending: prints the help or the version, or a wrong
  // option's usage error, and ends the process; returns otherwise.
  void process(const QCoreApplication& app);
  // What --help prints: the usage, every option, and every key of the
  // windows from the one key table; with `toolkit` (--help-all) the Qt
  // toolkit's own options too. It names no file of the machine it was built on.
  static QString helpText(bool toolkit);

  // The first positional argument of `argv`, exactly as it is there; empty
  // when there is none. A Linux file name is bytes that need not be valid in
  // any encoding, and a round trip through QString would name another file.
  // The parser's options take no values, so its positional arguments are:
  // every argument after the first "--", and before it "-" and those not
  // starting with '-'.
  static QByteArray fileArgument(int argc, const char* const* argv);
  // Every positional argument, by the same rule.
  static std::vector<QByteArray> fileArguments(int argc, const char* const* argv);
  // Whether the toolkit could open a window: a display in the environment, a
  // platform chosen there, or a -platform option among the arguments.
  static bool windowsPossible(int argc, const char* const* argv);

 private:
  // Parses `argv`; false for an option the parser doesn't know.
  bool parse(int argc, const char* const* argv);
  bool onlyPrints() const;
  // One window plays one file; a second name is more likely a slip than a wish.
  bool secondFile(Decision& decision) const;
  // --compare: a test signal and its capture, two files and no window.
  Decision compare(int argc, const char* const* argv) const;

  QCommandLineParser parser_;
};
