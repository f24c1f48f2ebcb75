// SPDX-License-Identifier: MIT
#pragma once

#include "ReducedVersion.h"

#include <cstdio>

// `velmora --analyse [--json] FILE...`: what each file really holds, printed
// without a window, so without a display. One file after another, each
// analysed by all cores; a file that can't be read gives its error on its own
// line and the others go on.
class AnalyseCommand {
 public:
  // Whether the arguments ask for it: "--analyse" before any "--".
  static bool requested(int argc, const char* const* argv);
  // Prints the analyses to `out` and mistakes in the arguments to `err`;
  // returns the exit status: 1 if any file failed or the arguments are wrong.
  static int run(int argc, const char* const* argv, const ReducedVersion& version, FILE* out, FILE* err);
};
