// SPDX-License-Identifier: MIT
// Ending a blind test on a 1 GB file writes its log without holding up the
// window: the file's SHA-256 is found on a thread of its own, and the log gets
// it once it is there. A test that ends just as that SHA-256 arrives is not
// an earlier test of its own file.

#include "BlindTestPanel.h"
#include "EventLoopStall.h"
#include "Playback.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSpinBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {
constexpr int64_t kDataBytes = int64_t{999999996};  // a whole number of 6-byte frames, about 1 GB
constexpr int kBudgetMs = 100;

// 24-bit stereo whose first frames carry low bits and whose rest is a hole
// in the file, so that the test needs no gigabyte of disk writes.
bool writeLargeSound(const QByteArray& path) {
  riff::Bytes head;
  riff::putId(head, "RIFF");
  riff::put32(head, static_cast<uint32_t>(4 + 8 + 16 + 8 + kDataBytes));
  riff::putId(head, "WAVE");
  riff::append(head, riff::fmt(1, 2, 48000, 24));
  riff::putId(head, "data");
  riff::put32(head, static_cast<uint32_t>(kDataBytes));
  for (int i = 0; i < 48000 * 2; ++i) riff::put24(head, (i * 7919 % 0x7FFFFF) | 0x11);
  const int64_t total = static_cast<int64_t>(head.size()) - 48000 * 6 + kDataBytes;
  return riff::writeFile(path.toStdString(), head) && ::truncate(path.constData(), total) == 0;
}

// Two seconds of 24-bit stereo with low bits, then a JUNK chunk that is a
// hole of nearly 4 GB: quick to load, and long to hash.
bool writePaddedSound(const QByteArray& path) {
  constexpr int64_t kTotal = int64_t{4000000000};
  riff::Bytes samples;
  for (int i = 0; i < 2 * 44100 * 2; ++i) riff::put24(samples, (i * 7919 % 0x7FFFFF) | 0x11);
  riff::Bytes head;
  riff::putId(head, "RIFF");
  riff::put32(head, static_cast<uint32_t>(kTotal - 8));
  riff::putId(head, "WAVE");
  riff::append(head, riff::fmt(1, 2, 44100, 24));
  riff::append(head, riff::chunk("data", samples));
  riff::putId(head, "JUNK");
  riff::put32(head, static_cast<uint32_t>(kTotal - static_cast<int64_t>(head.size()) - 4));
  return riff::writeFile(path.toStdString(), head) && ::truncate(path.constData(), kTotal) == 0;
}

QString label(const QWidget* panel, const char* name) { return panel->findChild<QLabel*>(QLatin1String(name))->text(); }
}  // namespace

class BlindLogEventLoopTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(data_.isValid() && dir_.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
  }

  void endingATestOnALargeFileNeverBlocksTheWindowAndTheLogGetsItsDigest() {
    const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("large.wav")));
    QVERIFY(writeLargeSound(path));
    LaunchedWindow app;
    app.delegate.openPath(path);
    QVERIFY(se);
    app.delegate.openBlindTest();
    auto* panel = app.window.findChild<BlindTestPanel*>();
    QVERIFY(panel);
    panel->startTest();
    QVERIFY(panel->test().running());

    // The longest the event loop went without turning while the log was written.
    EventLoopStall stall;
    QTimer::singleShot(20, panel, [panel] { panel->stopTest(); });
    // Until the log is there, and at least 400 ms.
    QTest::qWait(400);
    const bool logged = QTest::qWaitFor([&] { return QFile::exists(panel->logPath()); }, 60000);
    const qint64 longest = stall.longestMs();
    QVERIFY2(logged, "no log after the test");
    QVERIFY2(longest < kBudgetMs, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));

    const QString log = panel->logPath();
    QVERIFY(!log.isEmpty());
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {QFile::decodeName(path)});
    QVERIFY(sum.waitForFinished(120000));
    const QString expected = QString::fromLatin1(sum.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
    QCOMPARE(expected.size(), 64);
    // Completed in place once the digest is known.
    const bool hashed = QTest::qWaitFor(
        [&] {
          QFile f(log);
          return f.open(QIODevice::ReadOnly) && f.readAll().contains(("SHA-256: " + expected).toLatin1());
        },
        120000);
    QVERIFY2(hashed, "the log never got the file's SHA-256");
  }

  void aTestThatEndsJustAsTheDigestArrivesIsNoEarlierTestOfItself() {
    QDir(BlindTestPanel::logDirectory()).removeRecursively();
    const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("padded.wav")));
    QVERIFY(writePaddedSound(path));
    LaunchedWindow app;
    app.delegate.openPath(path);
    QVERIFY(se);
    const FileDigest* digest = app.delegate.playback().digest();
    app.delegate.openBlindTest();
    auto* panel = app.window.findChild<BlindTestPanel*>();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    panel->activateWindow();
    QVERIFY(QTest::qWaitFor([panel] { return QApplication::activeWindow() == panel; }));
    panel->findChild<QSpinBox*>()->setValue(5);
    panel->startTest();
    QVERIFY(panel->test().running());
    // Every trial heard through X; the last one is answered below.
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(panel, Qt::Key_3);
      se->outputUnit->start();
      QVERIFY(QTest::qWaitFor([panel] { return panel->listening().check() == ListeningRule::Answer::counts; }, 5000));
      if (i < 4) QTest::keyClick(panel, Qt::Key_Q);
    }
    const QString reading = QStringLiteral("Reading your earlier tests of this file…");
    QCOMPARE(label(panel, "attempts"), reading);
    QVERIFY2(!digest->result().done, "the file was hashed before the last answer: nothing left to check");
    // The digest arrives, and the answer comes before the window turns again:
    // the look-up then runs with this test's log already holding the SHA-256.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!digest->result().done && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QVERIFY(digest->result().done);
    QTest::keyClick(panel, Qt::Key_Q);
    QCOMPARE(panel->test().state(), BlindTest::State::finished);
    QTRY_VERIFY_WITH_TIMEOUT(label(panel, "attempts") != reading, 10000);
    // One test, counted once: nothing to combine.
    QCOMPARE(label(panel, "combined"), QString());
    QCOMPARE(label(panel, "attempts"), QStringLiteral("Your first test of this file."));
    const QString log = panel->logPath();
    const bool whole = QTest::qWaitFor(
        [&] {
          QFile f(log);
          const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
          return text.contains(("SHA-256: " + digest->result().sha256).toLatin1()) &&
                 text.contains("\nYour first test of this file.\n");
        },
        10000);
    QVERIFY2(whole, "the log never said it was the first test of its file");
  }

 private:
  QTemporaryDir data_;
  QTemporaryDir dir_;
};

QTEST_MAIN(BlindLogEventLoopTest)
#include "blind_log_event_loop_test.moc"
