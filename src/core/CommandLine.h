// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// The program's FILE argument as bytes. A Linux file name is bytes that need
// not be valid in any encoding, and a round trip through QString would name
// another file; so FILE is taken from argv itself, never re-encoded.
class CommandLine {
 public:
  // The first positional argument of `argv`, exactly as it is there; empty
  // when there is none. `argv` is what the application left after taking out
  // the toolkit's own options, and the parser has accepted it. The parser's
  // options take no values, so its positional arguments are: every argument
  // after the first "--", and before it "-" and those not starting with '-'.
  static QByteArray fileArgument(int argc, const char* const* argv);
  // Whether the toolkit could open a window: a display in the environment, a
  // platform chosen there, or a -platform option among the arguments.
  static bool windowsPossible(int argc, const char* const* argv);
};
