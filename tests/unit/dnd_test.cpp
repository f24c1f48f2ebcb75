// SPDX-License-Identifier: MIT
// Dropping things on the window, as the platform delivers a drag: enter, move
// and drop sent to the window over one of its labels.

#include "AlertAnswerer.h"
#include "DragAndDrop.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// What a drop may change: the current sound and the labels that describe it.
struct Shown {
  const SEPlayer* player = nullptr;
  int32_t sampleRate = 0;
  int16_t bitsPerSample = 0;
  int16_t channels = 0;
  QStringList labels;

  static Shown now() {
    Shown s;
    s.player = se;
    if (se) {
      s.sampleRate = se->wave->sampleRate;
      s.bitsPerSample = se->wave->bitsPerSample;
      s.channels = se->wave->channels;
    }
    s.labels = {fileLab->text(), freqLab->text(), bitsLab->text(), channelLab->text()};
    return s;
  }
  bool operator==(const Shown& o) const {
    return player == o.player && sampleRate == o.sampleRate && bitsPerSample == o.bitsPerSample &&
           channels == o.channels && labels == o.labels;
  }
};

// Found by QCOMPARE through the argument's namespace.
char* toString(const Shown& s) {
  return QTest::toString(QStringLiteral("%1 Hz, %2 bits, %3 channels; %4")
                             .arg(s.sampleRate)
                             .arg(s.bitsPerSample)
                             .arg(s.channels)
                             .arg(s.labels.join(QStringLiteral(" | "))));
}

riff::Bytes wavFile(uint16_t channels, uint32_t rate, uint16_t bits) {
  riff::Bytes data;
  for (int i = 0; i < 64 * channels * (bits / 8); ++i) data.push_back(static_cast<uint8_t>(i * 7 + 1));
  return riff::file({riff::fmt(1, channels, rate, bits), riff::chunk("data", data)});
}

}  // namespace

class DropTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void opensOnlyOneDroppedLocalWavFile_data();
  void opensOnlyOneDroppedLocalWavFile();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void DropTest::initTestCase() {
  QVERIFY(dir_.isValid());
  // The sound open before each drop, and the one dropped: they differ in
  // every field the window shows.
  const riff::Bytes before = wavFile(2, 44100, 16);
  const riff::Bytes dropped = wavFile(1, 96000, 24);
  QVERIFY(riff::writeFile(dir_.filePath(QStringLiteral("before.wav")).toStdString(), before));
  for (const char* name : {"dropped.wav", "LOUD.WAV", "dropped.txt", "droppedwav"}) {
    QVERIFY(riff::writeFile(dir_.filePath(QString::fromLatin1(name)).toStdString(), dropped));
  }
  QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder.wav")));
}

void DropTest::init() {
  app_ = std::make_unique<LaunchedWindow>();
  QVERIFY(QTest::qWaitForWindowExposed(&app_->window));
  app_->delegate.openPath(QFile::encodeName(dir_.filePath(QStringLiteral("before.wav"))));
  QVERIFY(se);
}

void DropTest::cleanup() {
  app_.reset();
}

void DropTest::opensOnlyOneDroppedLocalWavFile_data() {
  // URLs name files of the temporary folder by their file name ({dir}/name).
  QTest::addColumn<QStringList>("urls");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("opened");  // the file name shown afterwards; empty: nothing changes

  QTest::newRow("one local .wav file") << QStringList{QStringLiteral("{dir}/dropped.wav")} << QString()
                                       << QStringLiteral("dropped.wav");
  QTest::newRow("an upper-case .WAV name") << QStringList{QStringLiteral("{dir}/LOUD.WAV")} << QString()
                                           << QStringLiteral("LOUD.WAV");
  QTest::newRow("two .wav files") << QStringList{QStringLiteral("{dir}/dropped.wav"), QStringLiteral("{dir}/LOUD.WAV")}
                                  << QString() << QString();
  QTest::newRow("a WAV file under another name")
      << QStringList{QStringLiteral("{dir}/dropped.txt")} << QString() << QString();
  QTest::newRow("a name ending in wav without the dot")
      << QStringList{QStringLiteral("{dir}/droppedwav")} << QString() << QString();
  QTest::newRow("a folder named like a WAV file")
      << QStringList{QStringLiteral("{dir}/folder.wav")} << QString() << QString();
  // Cut at the NUL, the name would be dropped.wav's.
  QTest::newRow("a name with a NUL byte") << QStringList{QStringLiteral("{dir}/dropped.wav%00.wav")} << QString()
                                          << QString();
  QTest::newRow("a remote https URL") << QStringList{QStringLiteral("https://example.org/dropped.wav")} << QString()
                                      << QString();
  QTest::newRow("text only") << QStringList{} << QStringLiteral("{dir}/dropped.wav") << QString();
}

void DropTest::opensOnlyOneDroppedLocalWavFile() {
  QFETCH(QStringList, urls);
  QFETCH(QString, text);
  QFETCH(QString, opened);
  const QString dirUrl = QUrl::fromLocalFile(dir_.path()).toString();

  QMimeData mime;
  QList<QUrl> list;
  for (const QString& u : urls) list << QUrl(QString(u).replace(QStringLiteral("{dir}"), dirUrl));
  if (!list.isEmpty()) mime.setUrls(list);
  if (!text.isEmpty()) mime.setText(QString(text).replace(QStringLiteral("{dir}"), dir_.path()));

  const Shown before = Shown::now();
  const bool opens = !opened.isEmpty();
  AlertAnswerer alerts;

  // Over a label, which takes no drops itself: the window must be the one that does.
  QVERIFY(app_->window.windowHandle());
  const QPoint at = fileLab->mapTo(&app_->window, fileLab->rect().center());
  Shown whileDragging;
  const Dragged d = dragAndDrop(app_->window, mime, at, [&] { whileDragging = Shown::now(); });
  QVERIFY(app_->opened());
  const Shown after = Shown::now();

  QCOMPARE(d.entered, opens);
  QCOMPARE(d.moved, opens);
  QCOMPARE(whileDragging, before);  // nothing happens before the drop
  QCOMPARE(d.dropped, opens);
  QCOMPARE(alerts.count, 0);
  if (!opens) {
    QCOMPARE(after, before);
    return;
  }
  QVERIFY(se);
  QCOMPARE(after.sampleRate, 96000);
  QCOMPARE(after.bitsPerSample, int16_t{24});
  QCOMPARE(after.channels, int16_t{1});
  QCOMPARE(fileLab->text(), QStringLiteral("File: ") + opened);
  // Each describing label now tells of the dropped sound, not the one before.
  for (int i = 1; i < after.labels.size(); ++i) {
    QVERIFY2(after.labels[i] != before.labels[i], qPrintable(after.labels[i]));
  }
}

QTEST_MAIN(DropTest)
#include "dnd_test.moc"
