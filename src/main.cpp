/*
 * Parses the command line, then builds the window, connects it to a delegate and runs the event
 * loop.
 */
#include "VelmoraAppDelegate.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // AppDataLocation includes this name, so changing it moves the folder where blind-test logs are
  // kept.
  QApplication::setApplicationName(QStringLiteral("velmora"));
  QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Plays an uncompressed PCM WAV file and compares full resolution with 16-bit by ear."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("WAV file to open at launch."),
                               QStringLiteral("[FILE]"));
  // Exits here for --help, --version or an unknown option, before any window exists.
  parser.process(app);

  QMainWindow window;
  Ui::MainWindow ui;
  ui.setupUi(&window);

  // Declared after the window, so destroyed before it.
  VelmoraAppDelegate delegate;
  delegate.setWindow(&window);
  delegate.applicationDidFinishLaunching();
  window.show();

  const QStringList files = parser.positionalArguments();
  // Further file arguments are ignored.
  if (!files.isEmpty()) delegate.openPath(files.front());

  const int status = app.exec();
  delegate.applicationWillTerminate();
  return status;
}
