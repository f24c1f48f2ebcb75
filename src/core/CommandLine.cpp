// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "AnalyseCommand.h"

#include <QString>

#include <cstdlib>
#include <cstring>

CommandLine::CommandLine() {
  parser_.setApplicationDescription(
      QStringLiteral("Plays an uncompressed PCM WAV file and compares full resolution with 16-bit by ear."));
  parser_.addHelpOption();
  parser_.addVersionOption();
  parser_.addPositionalArgument(QStringLiteral("file"), QStringLiteral("WAV file to open at launch."),
                                QStringLiteral("[FILE]"));
  // Taken by AnalyseCommand before the parser sees them; here for --help.
  parser_.addOption({QStringLiteral("analyse"),
                     QStringLiteral("Print what each FILE really holds (real resolution, bandwidth, noise floor, "
                                    "what B changes), without a window; any number of FILEs.")});
  parser_.addOption({QStringLiteral("json"), QStringLiteral("With --analyse: one JSON object per line.")});
  parser_.addOption(QCommandLineOption(
      QStringLiteral("compare"),
      QStringLiteral("velmora --compare SIGNAL CAPTURE: compare CAPTURE, a recording of what an output sent, with "
                     "SIGNAL, a test signal Velmora wrote, frame by frame; exit status 0 when bit-exact.")));
}

CommandLine::Decision CommandLine::compare(int argc, const char* const* argv) const {
  Decision decision;
  const std::vector<QByteArray> files = fileArguments(argc, argv);
  if (files.size() != 2) {
    decision.refusal = "velmora: --compare takes SIGNAL and CAPTURE, " + std::to_string(files.size()) +
                       (files.size() == 1 ? " file was" : " files were") + " given.\n";
    return decision;
  }
  decision.action = Action::compare;
  decision.file = files[0];
  decision.capture = files[1];
  return decision;
}

bool CommandLine::parse(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return parser_.parse(arguments);
}

bool CommandLine::onlyPrints() const {
  return parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("version"));
}

bool CommandLine::secondFile(Decision& decision) const {
  const qsizetype files = parser_.positionalArguments().size();
  if (files <= 1) return false;
  decision.action = Action::refuse;
  decision.refusal = "velmora: only one FILE can be opened, " + std::to_string(files) + " were given.\n";
  return true;
}

CommandLine::Decision CommandLine::before(int argc, const char* const* argv, bool display) {
  Decision decision;
  if (AnalyseCommand::requested(argc, argv)) {
    decision.action = Action::analyse;
    return decision;
  }
  // Anything the parser doesn't know may be one of the toolkit's own options
  // (-platform, ...), which only the widget application takes out; without a
  // display that application would abort before it could refuse a wrong one.
  if (!parse(argc, argv)) {
    decision.action = display ? Action::window : Action::console;
    return decision;
  }
  if (onlyPrints()) {
    decision.action = Action::console;
    return decision;
  }
  if (parser_.isSet(QStringLiteral("json"))) {
    decision.refusal = "velmora: --json goes with --analyse.\n";
    return decision;
  }
  if (parser_.isSet(QStringLiteral("compare"))) return compare(argc, argv);
  // Parsed without unknown options, the arguments hold no toolkit option
  // whose value could pass for a FILE, so this needs no display.
  if (secondFile(decision)) return decision;
  decision.action = Action::window;
  return decision;
}

CommandLine::Decision CommandLine::after(int argc, const char* const* argv) {
  Decision decision;
  if (!parse(argc, argv) || onlyPrints()) {
    decision.action = Action::console;
    return decision;
  }
  if (parser_.isSet(QStringLiteral("compare"))) return compare(argc, argv);
  if (secondFile(decision)) return decision;
  decision.action = Action::open;
  // The parser decides whether there is a FILE; argv gives its exact bytes.
  if (!parser_.positionalArguments().isEmpty()) {
    decision.file = fileArgument(argc, argv);
    Q_ASSERT(QString::fromLocal8Bit(*decision.file) == parser_.positionalArguments().front());
  }
  return decision;
}

QByteArray CommandLine::fileArgument(int argc, const char* const* argv) {
  const std::vector<QByteArray> files = fileArguments(argc, argv);
  return files.empty() ? QByteArray() : files.front();
}

std::vector<QByteArray> CommandLine::fileArguments(int argc, const char* const* argv) {
  std::vector<QByteArray> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      files.emplace_back(arg);
    }
  }
  return files;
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
