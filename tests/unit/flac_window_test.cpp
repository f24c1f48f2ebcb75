// SPDX-License-Identifier: MIT
// A FLAC file in the window: what its own MD5 said is in the facts, its tags
// are in the title; a damaged one asks first, "Play what decoded" or
// "Cancel", and then keeps "Damaged: …" in the status bar while it is open.

#include "AlertAnswerer.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
#include "wav_support.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class FlacWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void showsWhatTheMd5SaidAndTheTags_data();
  void showsWhatTheMd5SaidAndTheTags();
  void asksBeforePlayingADamagedFileAndSaysSoWhileItIsOpen_data();
  void asksBeforePlayingADamagedFileAndSaysSoWhileItIsOpen();

 private:
  // A second of 16-bit stereo, through the flac tool with `options`; `harm`
  // then flips one byte (the MD5's or a frame's) or zeroes the MD5.
  QByteArray writeFlac(const std::string& options, const std::string& harm = "");
  QLabel* label(const char* name) const { return app_->window.findChild<QLabel*>(QLatin1String(name)); }

  std::unique_ptr<wavtest::TempDir> dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void FlacWindowTest::init() {
  dir_ = std::make_unique<wavtest::TempDir>();
  QVERIFY(dir_->ok());
  app_ = std::make_unique<LaunchedWindow>();
  QVERIFY(QTest::qWaitForWindowExposed(&app_->window));
}

void FlacWindowTest::cleanup() {
  app_.reset();
  dir_.reset();
}

QByteArray FlacWindowTest::writeFlac(const std::string& options, const std::string& harm) {
  const std::string wav = dir_->file("source.wav"), flac = dir_->file("sound.flac");
  const std::string command = "sox -D -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440 whitenoise && flac -s -f " +
                              options + " -o '" + flac + "' '" + wav + "'";
  if (wavtest::run({"bash", "-c", command}, *dir_).status != 0) return {};
  std::ifstream in(flac, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kMd5 = 4 + 4 + 18;
  if (harm == "md5") bytes[kMd5 + 3] ^= 0x01;
  if (harm == "no md5") std::fill_n(bytes.begin() + kMd5, 16, 0);
  if (harm == "frame") bytes[bytes.size() / 2] ^= 0x10;
  std::ofstream(flac, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return QByteArray::fromStdString(flac);
}

void FlacWindowTest::showsWhatTheMd5SaidAndTheTags_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<QString>("harm");
  QTest::addColumn<QString>("facts");
  QTest::addColumn<QString>("title");
  QTest::newRow("bit-exact, tagged") << "-T TITLE=Nocturne -T ARTIST=Someone -T ALBUM=Night"
                                     << "" << "FLAC: decoded bit-exact (its MD5 matches)"
                                     << "Nocturne — Someone — Velmora";
  QTest::newRow("no MD5, untagged") << "" << "no md5" << "FLAC: can't be verified: the file holds no MD5"
                                    << "sound.flac — Velmora";
}

void FlacWindowTest::showsWhatTheMd5SaidAndTheTags() {
  QFETCH(QString, options);
  QFETCH(QString, harm);
  QFETCH(QString, facts);
  QFETCH(QString, title);
  const QByteArray path = writeFlac(options.toStdString(), harm.toStdString());
  QVERIFY(!path.isEmpty());
  AlertAnswerer alerts;
  app_->delegate.openPath(path);
  QVERIFY(app_->delegate.playback().sound());
  QCOMPARE(alerts.count, 0);
  QCOMPARE(label("integrityNote")->text(), facts);
  QVERIFY(label("integrityNote")->isVisible());
  QCOMPARE(app_->window.windowTitle(), title);
  QVERIFY(!label("damaged")->isVisible());
}

void FlacWindowTest::asksBeforePlayingADamagedFileAndSaysSoWhileItIsOpen_data() {
  QTest::addColumn<QString>("harm");
  QTest::addColumn<QString>("press");
  QTest::addColumn<QString>("status");
  QTest::newRow("a frame, played") << "frame" << "Play what decoded" << "Damaged: frame ";
  QTest::newRow("the MD5, played") << "md5" << "Play what decoded"
                                   << "Damaged: the MD5 differs: the decoded samples are not the ones encoded";
  QTest::newRow("a frame, cancelled") << "frame" << "Cancel" << "";
}

void FlacWindowTest::asksBeforePlayingADamagedFileAndSaysSoWhileItIsOpen() {
  QFETCH(QString, harm);
  QFETCH(QString, press);
  QFETCH(QString, status);
  const QByteArray path = writeFlac("", harm.toStdString());
  QVERIFY(!path.isEmpty());
  AlertAnswerer alerts;
  alerts.press = press;
  app_->delegate.openPath(path);
  QCOMPARE(alerts.count, 1);
  QCOMPARE(alerts.buttons, (QStringList{QStringLiteral("Play what decoded"), QStringLiteral("Cancel")}));
  QVERIFY(alerts.texts.join(' ').contains(QStringLiteral("This FLAC file is damaged: ")));
  if (press == QLatin1String("Cancel")) {
    // Not opened: nothing plays, nothing says the file is fine.
    QVERIFY(!app_->delegate.playback().sound());
    QVERIFY(!label("damaged")->isVisible());
    return;
  }
  QVERIFY(app_->delegate.playback().sound());
  QVERIFY(label("integrityNote")->text().isEmpty());
  QVERIFY(label("damaged")->text().startsWith(status));
  QVERIFY(label("damaged")->isVisible());
  QCOMPARE(label("damaged")->parentWidget(), app_->window.statusBar());
  // Still there after the output panel has written its own status.
  QTest::qWait(300);
  QVERIFY(label("damaged")->isVisible());
  // Gone with the file.
  app_->delegate.playback().close();
  QVERIFY(!label("damaged")->isVisible());
}

QTEST_MAIN(FlacWindowTest)
#include "flac_window_test.moc"
