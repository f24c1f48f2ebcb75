// SPDX-License-Identifier: MIT
// Loads one WAV file the way the window does, in a widget application whose
// alerts are answered as a user would: the alert is a real box, and what it
// showed is written to stderr when the process ends, one label a line with
// its newlines as "\n".
//
//   alert_probe PATH

#include "AlertAnswerer.h"
#include "Playback.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Outlives main(): the process ends inside openOrExit().
AlertAnswerer* answerer = nullptr;

void report() {
  std::fprintf(stderr, "alerts: %d\n", answerer->count);
  if (answerer->count == 0) return;
  std::fprintf(stderr, "title: %s\n", qPrintable(answerer->title));
  for (QString label : answerer->texts) {
    label.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fprintf(stderr, "label: %s\n", qPrintable(label));
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The answerer's own log line is not what the test reads.
  qputenv("QT_LOGGING_RULES", "default.warning=false");
  QApplication app(argc, argv);
  answerer = new AlertAnswerer;
  std::atexit(report);
  openOrExit(argv[1]);
  return 0;
}
