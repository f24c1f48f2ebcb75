// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <cstring>

QByteArray CommandLine::fileArgument(int argc, const char* const* argv) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      return QByteArray(arg);
    }
  }
  return {};
}
