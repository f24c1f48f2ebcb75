// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <cstdlib>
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

bool CommandLine::windowsPossible(int argc, const char* const* argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
        std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
      return true;
  }
  return false;
}
