// SPDX-License-Identifier: MIT
#include "CommandLine.h"
#include "QuitSignals.h"
#include "VelmoraAppDelegate.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>

#include <cstdio>
#include <csignal>
#include <memory>

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("velmora"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Plays an uncompressed PCM WAV file and compares full resolution with 16-bit by ear."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("WAV file to open at launch."),
                               QStringLiteral("[FILE]"));

  // --help and --version only print, so they must work without a display.
  // Anything this parser doesn't know may be one of Qt's own options
  // (-platform, ...), which only the widget application takes out.
  QStringList rawArguments;
  for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
  const bool parsed = parser.parse(rawArguments);
  // One window plays one file; a second name is more likely a slip than a
  // wish. Parsed without unknown options, the arguments hold no toolkit
  // option whose value could pass for a FILE, so this needs no display.
  const auto refuseSecondFile = [&parser] {
    if (parser.positionalArguments().size() <= 1) return false;
    std::fprintf(stderr, "velmora: only one FILE can be opened, %lld were given.\n",
                 static_cast<long long>(parser.positionalArguments().size()));
    return true;
  };
  if (parsed && !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("version")) &&
      refuseSecondFile()) {
    return 1;
  }
  const bool onlyPrints =
      parsed && (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version")));
  // Without a display the widget application aborts before it can refuse a
  // wrong option; then the usage error and status 1 come from here.
  const bool refusedWithoutDisplay = !parsed && !CommandLine::windowsPossible(argc, argv);
  const std::unique_ptr<QCoreApplication> app = onlyPrints || refusedWithoutDisplay
                                                    ? std::make_unique<QCoreApplication>(argc, argv)
                                                    : std::make_unique<QApplication>(argc, argv);
  parser.process(*app);
  if (refuseSecondFile()) return 1;

  QMainWindow window;
  Ui::MainWindow ui;
  ui.setupUi(&window);

  VelmoraAppDelegate delegate;
  delegate.setWindow(&window);
  delegate.setUi(&ui);
  delegate.applicationDidFinishLaunching();
  window.show();

  // A logout, kill or Ctrl+C in the terminal ends the program as Ctrl+Q does,
  // so that a blind test running then still writes its log.
  const QuitSignals quitSignals({SIGTERM, SIGINT, SIGHUP}, [&window](int) { window.close(); });

  // The parser decides whether there is a FILE; argv, which the application
  // has already rid of the toolkit's own options, gives its exact bytes.
  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty()) {
    const QByteArray file = CommandLine::fileArgument(argc, argv);
    Q_ASSERT(QString::fromLocal8Bit(file) == files.front());
    delegate.openPath(file);
  }

  const int status = QApplication::exec();
  delegate.applicationWillTerminate();
  return status;
}
