// SPDX-License-Identifier: MIT
// Files whose names are any bytes, reaching the window the two ways that keep
// them bytes: the command line's FILE argument and a dropped file:// URL.
// Each row's file is written under a name made from bytes; it must open (it,
// not a file whose name only looks the same), play, and be labelled, with no
// alert.

#include "AlertAnswerer.h"
#include "CommandLine.h"
#include "DragAndDrop.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
#include "wav_support.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One second of mono 24-bit at 96 kHz: still playing when a row checks it.
riff::Bytes namedSound() {
  riff::Bytes data;
  for (int i = 0; i < 96000 * 3; ++i) data.push_back(static_cast<uint8_t>(0x21 + i % 0xC0));
  return riff::file({riff::fmt(1, 1, 96000, 24), riff::chunk("data", data)});
}

// What a name that lost its bytes would open instead: another format throughout.
riff::Bytes decoySound() {
  return riff::file({riff::fmt(1, 2, 44100, 16), riff::chunk("data", riff::Bytes(64, 0x40))});
}

bool write(const QByteArray& path, const riff::Bytes& bytes) { return riff::writeFile(path.toStdString(), bytes); }

}  // namespace

class FileNameTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void opensAndPlaysTheFileItsBytesName_data();
  void opensAndPlaysTheFileItsBytesName();

 private:
  // Removed by bytes: Qt's own listing skips the names that aren't UTF-8.
  std::unique_ptr<wavtest::TempDir> dir_;
  std::unique_ptr<LaunchedWindow> app_;
  QString startDir_;
};

void FileNameTest::init() {
  dir_ = std::make_unique<wavtest::TempDir>();
  QVERIFY(dir_->ok());
  startDir_ = QDir::currentPath();
  app_ = std::make_unique<LaunchedWindow>();
  QVERIFY(QTest::qWaitForWindowExposed(&app_->window));
}

void FileNameTest::cleanup() {
  app_.reset();
  QDir::setCurrent(startDir_);
  dir_.reset();
}

void FileNameTest::opensAndPlaysTheFileItsBytesName_data() {
  QTest::addColumn<QString>("how");     // "command line" or "drop"
  QTest::addColumn<QByteArray>("name");  // the file name's bytes
  QTest::addColumn<QString>("shown");   // how the file label shows it
  const struct {
    const char* what;
    QByteArray name;
    QString shown;
  } names[] = {
      {"UTF-8 with accents and CJK", QByteArray("Caf\xC3\xA9 \xC3\x9C" "ber \xE6\x97\xA5\xE6\x9C\xAC.wav"),
       QStringLiteral("Café Über 日本.wav")},
      {"the byte 0xE9 alone", QByteArray("caf\xE9.wav"), QStringLiteral("caf\uFFFD.wav")},
      {"a space and a percent sign", QByteArray("Take 1 (50%).wav"), QStringLiteral("Take 1 (50%).wav")},
      {"a leading dash", QByteArray("-dash.wav"), QStringLiteral("-dash.wav")},
      {"a lone dash", QByteArray("-"), QStringLiteral("-")},
      {"two dashes", QByteArray("--"), QStringLiteral("--")},
  };
  for (const char* how : {"command line", "drop"}) {
    for (const auto& n : names) {
      // A drop takes only .wav names; the rest are for the command line's parsing.
      if (std::strcmp(how, "drop") == 0 && !n.name.endsWith(".wav")) continue;
      QTest::addRow("%s, %s", how, n.what) << QString::fromLatin1(how) << n.name << n.shown;
    }
  }
}

void FileNameTest::opensAndPlaysTheFileItsBytesName() {
  QFETCH(QString, how);
  QFETCH(QByteArray, name);
  QFETCH(QString, shown);
  const QByteArray dir = QByteArray::fromStdString(dir_->file("")).chopped(1);
  QVERIFY(write(dir + '/' + name, namedSound()));
  // Where a round trip through QString leads, when that is another name.
  const QByteArray lookalike = QFile::encodeName(QFile::decodeName(name));
  if (lookalike != name) QVERIFY(write(dir + '/' + lookalike, decoySound()));
  AlertAnswerer alerts;

  if (how == QLatin1String("command line")) {
    // As typed in the folder: `velmora NAME`, or `velmora -- NAME` for a name
    // that looks like an option. A lone "-" is a name as it stands, as with
    // any POSIX tool; "--" needs the separator before it.
    QVERIFY(QDir::setCurrent(QFile::decodeName(dir)));
    std::vector<const char*> argv{"velmora"};
    if (name.startsWith('-') && name != "-") argv.push_back("--");
    argv.push_back(name.constData());
    const QByteArray file = CommandLine::fileArgument(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(file, name);
    app_->delegate.openPath(file);
  } else {
    // A file manager's text/uri-list: the path's bytes, percent-encoded.
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), "file://" + (dir + '/' + name).toPercentEncoding("/") + "\r\n");
    const QPoint at = fileLab->mapTo(&app_->window, fileLab->rect().center());
    const Dragged d = dragAndDrop(app_->window, mime, at);
    QVERIFY(d.entered);
    QVERIFY(d.dropped);
  }

  QVERIFY(se != nullptr);
  QCOMPARE(se->wave->sampleRate, 96000);
  QCOMPARE(se->wave->channels, int16_t{1});
  QCOMPARE(fileLab->text(), QStringLiteral("File: ") + shown);
  QCOMPARE(freqLab->text(), QStringLiteral("SamplingFreq: 96000 Hz"));
  QCOMPARE(bitsLab->text(), QStringLiteral("24 bits"));
  QCOMPARE(channelLab->text(), QStringLiteral("Monoral"));

  app_->delegate.play();
  QTest::qWait(50);
  // Once stopped, the audio thread has left the player's fields alone.
  se->outputUnit->stop();
  QVERIFY(se->playing);
  QVERIFY(se->position > 0);
  QCOMPARE(alerts.count, 0);
}

QTEST_MAIN(FileNameTest)
#include "file_name_test.moc"
