// SPDX-License-Identifier: MIT
// Ending a blind test on a 1 GB file writes its log without holding up the
// window: the file's SHA-256 is found on a thread of its own, and the log gets
// it once it is there.

#include "BlindTestPanel.h"
#include "EventLoopStall.h"
#include "Playback.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <memory>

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

 private:
  QTemporaryDir data_;
  QTemporaryDir dir_;
};

QTEST_MAIN(BlindLogEventLoopTest)
#include "blind_log_event_loop_test.moc"
