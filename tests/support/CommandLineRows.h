// SPDX-License-Identifier: MIT
#pragma once
// The ways of starting the program, one row each: the command line's unit
// table, and the fuzzer's starting corpus.

#include "CommandLine.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace commandlinerows {

using Action = CommandLine::Action;

struct Row {
  const char* name;
  // Byte strings, so a name that is not UTF-8 stays as given, and an empty one still counts as an
  // argument.
  std::vector<std::string> arguments;  // after the program's name
  // Whether windows can be shown. It can decide `before` on its own: `--bogus` gives console
  // without a display and window with one.
  bool display;
  // What the raw arguments call for, before any application exists. In the rows where this is
  // refuse or compare, `left` is empty.
  Action before;
  // What the application leaves of the arguments: a widget application takes
  // the toolkit's own options out, a console one leaves them all.
  std::vector<std::string> left;
  // What is decided from `left`. It can differ from `before`: `--bogus` with a display starts as
  // window and ends as console.
  Action after;
  // No value means that no file is to be opened, which is different from an empty string, a FILE
  // argument with an empty name.
  std::optional<std::string> file;
  // The whole message with its newline, set in just the rows whose `after` is refuse and empty in
  // the others.
  std::string refusal;
};

// A test's name for the row.
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// 0xE9 would open a three-byte sequence in UTF-8, but a full stop follows, so the name can't be
// decoded. The stop also ends the hex escape; a hex digit there would be read as part of it.
inline const std::string kLatin1 = "caf\xe9.wav";

inline const std::vector<Row>& rows() {
  // The values fill Row by position, so a new field needs its place in every row. For
  // `-qwindowtitle Probe a.wav b.wav`, `before` is window, the toolkit takes the first two
  // arguments, and the two names left make `after` refuse with "2 were given"; counting Probe as a
  // name would have said 3.
  static const std::vector<Row> all = {
      {"no argument opens an empty window", {}, true, Action::window, {}, Action::open, std::nullopt, ""},
      {"a file is opened", {"a.wav"}, true, Action::window, {"a.wav"}, Action::open, "a.wav", ""},
      {"a name that is not UTF-8 keeps its bytes", {kLatin1}, true, Action::window, {kLatin1}, Action::open, kLatin1,
       ""},
      {"an empty name is still a FILE", {""}, true, Action::window, {""}, Action::open, "", ""},
      {"a name like an option is a file after --", {"--", "-dash.wav"}, true, Action::window, {"--", "-dash.wav"},
       Action::open, "-dash.wav", ""},
      {"a lone - is a file name", {"-"}, true, Action::window, {"-"}, Action::open, "-", ""},
      {"a second -- is a file name", {"--", "--"}, true, Action::window, {"--", "--"}, Action::open, "--", ""},
      {"help needs no display", {"--help"}, false, Action::console, {"--help"}, Action::console, std::nullopt, ""},
      {"version needs no display", {"--version"}, false, Action::console, {"--version"}, Action::console, std::nullopt,
       ""},
      {"help beside two files only prints", {"--help", "a.wav", "b.wav"}, false, Action::console,
       {"--help", "a.wav", "b.wav"}, Action::console,
       std::nullopt, ""},
      {"an unknown option without a display is refused by a console application", {"--bogus"}, false, Action::console,
       {"--bogus"}, Action::console, std::nullopt, ""},
      {"an unknown option with a display goes to the toolkit, which leaves it", {"--bogus"}, true, Action::window,
       {"--bogus"}, Action::console, std::nullopt, ""},
      {"a toolkit option goes to the toolkit", {"-qwindowtitle", "Probe"}, true, Action::window, {}, Action::open,
       std::nullopt, ""},
      {"a toolkit option's value is not a FILE", {"-qwindowtitle", "Probe", "a.wav"}, true, Action::window, {"a.wav"},
       Action::open, "a.wav", ""},
      // -platform makes a display possible (windowsPossible).
      {"help after a toolkit option reaches the parser after the toolkit", {"-platform", "offscreen", "--help"}, true,
       Action::window, {"--help"}, Action::console, std::nullopt, ""},
      {"compare takes a signal and its capture and needs no display", {"--compare", "s.wav", "c.wav"}, false,
       Action::compare, {}, Action::console, std::nullopt, ""},
      {"compare without a capture is refused", {"--compare", "s.wav"}, true, Action::refuse, {}, Action::refuse,
       std::nullopt, "velmora: --compare takes SIGNAL and CAPTURE, 1 file was given.\n"},
      {"a second file is refused before any application", {"a.wav", "b.wav"}, true, Action::refuse, {}, Action::refuse,
       std::nullopt, "velmora: only one FILE can be opened, 2 were given.\n"},
      {"a second file is refused with no display", {"a.wav", "b.wav", "c.wav"}, false, Action::refuse, {},
       Action::refuse, std::nullopt, "velmora: only one FILE can be opened, 3 were given.\n"},
      {"a second file after a toolkit option is refused once the toolkit is done",
       {"-qwindowtitle", "Probe", "a.wav", "b.wav"}, true, Action::window, {"a.wav", "b.wav"}, Action::refuse,
       std::nullopt, "velmora: only one FILE can be opened, 2 were given.\n"},
  };
  return all;
}

}  // namespace commandlinerows
