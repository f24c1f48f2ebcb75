// SPDX-License-Identifier: MIT
#include "AnalyseCommand.h"
#include "CommandLine.h"
#include "Playback.h"
#include "TestSignal.h"
#include "QuitSignals.h"
#include "Retirement.h"
#include "VelmoraAppDelegate.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <memory>
#include <optional>

namespace {
int refuse(const CommandLine::Decision& decision) {
  std::fputs(decision.refusal.c_str(), stderr);
  std::fflush(stderr);
  return decision.status();
}

// The window, and `file` in it when one was named, until it closes.
int runWindow(const std::optional<QByteArray>& file) {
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
  // A FILE that can't be played ends the program once its alert is dismissed;
  // scripts rely on the status.
  if (file && delegate.openPath(*file) == Playback::Opened::refused) return 1;

  const int status = QApplication::exec();
  delegate.applicationWillTerminate();
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("velmora"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

  CommandLine line;
  const CommandLine::Decision first = line.before(argc, argv, CommandLine::windowsPossible(argc, argv));
  if (first.action == CommandLine::Action::refuse) return refuse(first);
  if (first.action == CommandLine::Action::compare) {
    std::string report;
    const int status = compareCaptureFiles(first.file->constData(), first.capture.constData(), report);
    std::printf("%s\n", report.c_str());
    return status;
  }
  // Printed without any application, so without a display.
  if (first.action == CommandLine::Action::analyse) {
    return AnalyseCommand::run(argc, argv, ReducedVersion::stored(), stdout, stderr);
  }
  const std::unique_ptr<QCoreApplication> app = first.action == CommandLine::Action::window
                                                    ? std::make_unique<QApplication>(argc, argv)
                                                    : std::make_unique<QCoreApplication>(argc, argv);
  line.process(*app);
  // The application has taken out the toolkit's own options from argv.
  const CommandLine::Decision decision = line.after(argc, argv);
  if (decision.action != CommandLine::Action::open) return refuse(decision);
  const int status = runWindow(decision.file);
  // The window is gone; what it handed over (the output's close, the workers'
  // joins) ends before the toolkit and the statics do, within a bound, so
  // that a device that hangs can't hold the quit.
  retirement::settle(std::chrono::seconds(2));
  return status;
}
