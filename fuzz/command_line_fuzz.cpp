// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as the program's arguments, split at each NUL
// as the kernel hands them to main, decided as main decides them: before
// any application, with and without a display, and after it. Beyond the
// sanitizers (and the rules' own asserts, which the fuzz build keeps), it
// stops on a decision main can't carry out: a refusal without its line, a
// FILE that is not one of the arguments byte for byte, a display that
// changes more than where an unknown option goes.

#include "CommandLine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "command_line_fuzz: %s\n", what);
  std::abort();
}

void checkRefusal(const CommandLine::Decision& d) {
  if ((d.action == Action::refuse) != !d.refusal.empty()) broken("a refusal without its line, or a line without one");
  if (d.status() != (d.action == Action::refuse ? 1 : 0)) broken("the status doesn't follow the action");
  if (d.action != Action::refuse || d.refusal == "velmora: --json goes with --analyse.\n") return;
  const std::string compare = "velmora: --compare takes SIGNAL and CAPTURE, ";
  if (d.refusal.compare(0, compare.size(), compare) == 0) return;
  const std::string head = "velmora: only one FILE can be opened, ", tail = " were given.\n";
  if (d.refusal.compare(0, head.size(), head) != 0 || d.refusal.size() <= head.size() + tail.size() ||
      d.refusal.compare(d.refusal.size() - tail.size(), tail.size(), tail) != 0)
    broken("a refusal main doesn't know");
  const std::string count = d.refusal.substr(head.size(), d.refusal.size() - head.size() - tail.size());
  if (count.find_first_not_of("0123456789") != std::string::npos || std::atoi(count.c_str()) < 2)
    broken("refused for fewer than two files");
}

CommandLine::Decision before(int argc, const char* const* argv, bool display) {
  CommandLine line;
  const CommandLine::Decision d = line.before(argc, argv, display);
  checkRefusal(d);
  // --compare names its two files at once: it needs no application.
  if (d.action == Action::open || (d.file && d.action != Action::compare))
    broken("a FILE opened before any application");
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the arguments decide whether a window could open.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // argv[0], then one argument per NUL-ended piece; the last needs no NUL.
  std::vector<std::string> pieces{"velmora"};
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t at = 0; at < size;) {
    const size_t length = strnlen(text + at, size - at);
    pieces.emplace_back(text + at, length);
    at += length + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& p : pieces) argv.push_back(p.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(pieces.size());

  const CommandLine::Decision withDisplay = before(argc, argv.data(), true);
  const CommandLine::Decision without = before(argc, argv.data(), false);
  // A display only sends what the parser can't take to the toolkit.
  if (withDisplay.action != without.action &&
      !(withDisplay.action == Action::window && without.action == Action::console))
    broken("a display changes more than where an unknown option goes");
  if (withDisplay.refusal != without.refusal) broken("a display changes a refusal");

  // Then as main goes on, with what a console application leaves: all of it.
  CommandLine line;
  const CommandLine::Decision first = line.before(argc, argv.data(), CommandLine::windowsPossible(argc, argv.data()));
  // Main ends here, or hands the arguments to the analysis or the comparison.
  if (first.action == Action::refuse || first.action == Action::analyse || first.action == Action::compare) return 0;
  const CommandLine::Decision d = line.after(argc, argv.data());
  checkRefusal(d);
  if (d.action == Action::window || d.action == Action::analyse) broken("a second application asked for");
  if (d.file && d.action != Action::open && d.action != Action::compare)
    broken("a FILE for a program that doesn't open one");
  if (d.file) {
    bool found = false;
    for (int i = 1; i < argc && !found; ++i) found = *d.file == QByteArray(argv[i]);
    if (!found) broken("a FILE that is none of the arguments");
  }
  if (first.action == Action::window && without.action != Action::console && d.action == Action::console)
    broken("arguments the parser took before, it refuses after");
  return 0;
}
