// SPDX-License-Identifier: MIT
// Right after a ten-minute 24/96 file has loaded, its digest, its analysis
// and its picture are still being made on workers. Another file opened then,
// or the window closed then, lets go of that work without waiting for it:
// the window never stands still.

#include "EventLoopStall.h"
#include "RiffBuilder.h"
#include "Retirement.h"
#include "WindowFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <memory>

namespace {
constexpr int kRate = 96000;
constexpr int64_t kLargeBytes = int64_t{600} * kRate * 6;  // ten minutes of 24-bit stereo
// The longest the event loop may go without turning.
constexpr qint64 kStallBudgetMs = 50;

// A WAV file of `bytes` of 24-bit stereo whose first second carries noise
// and whose rest is a hole in the file: the disk writes stay small.
bool writeSound(const QByteArray& path, int64_t bytes) {
  riff::Bytes head;
  riff::putId(head, "RIFF");
  riff::put32(head, static_cast<uint32_t>(4 + 8 + 16 + 8 + bytes));
  riff::putId(head, "WAVE");
  riff::append(head, riff::fmt(1, 2, kRate, 24));
  riff::putId(head, "data");
  riff::put32(head, static_cast<uint32_t>(bytes));
  const int64_t written = std::min<int64_t>(bytes / 6, kRate) * 2;
  for (int64_t i = 0; i < written; ++i) riff::put24(head, static_cast<int32_t>(i * 7919 % 0xFFFFF) - 0x7FFFF);
  const int64_t total = static_cast<int64_t>(head.size()) - written * 3 + bytes;
  return riff::writeFile(path.toStdString(), head) && ::truncate(path.constData(), total) == 0;
}
}  // namespace

class OpenAfterLargeFileTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
    large_ = QFile::encodeName(dir_.filePath(QStringLiteral("large.wav")));
    small_ = QFile::encodeName(dir_.filePath(QStringLiteral("small.wav")));
    QVERIFY(writeSound(large_, kLargeBytes));
    QVERIFY(writeSound(small_, kRate * 6 / 5));  // a fifth of a second: its own load takes no time
  }

  void theWindowNeverStandsStillWhenTheWorkOnALargeFileIsLeft_data() {
    QTest::addColumn<bool>("secondOpen");
    QTest::addColumn<bool>("spectrogram");
    QTest::newRow("a second file, then the quit") << true << false;
    QTest::newRow("the quit at once") << false << false;
    QTest::newRow("a second file with the picture being drawn, then the quit") << true << true;
  }

  void theWindowNeverStandsStillWhenTheWorkOnALargeFileIsLeft() {
    QFETCH(bool, secondOpen);
    QFETCH(bool, spectrogram);
    auto app = std::make_unique<LaunchedWindow>();
    app->settled.waits = false;
    QCOMPARE(app->delegate.openPath(large_), Playback::Opened::opened);
    if (spectrogram) app->delegate.openSpectrogram();
    // The digest and the analysis have just begun; from here on nothing may hold the window.
    EventLoopStall stall;
    if (secondOpen) {
      QTimer::singleShot(10, this, [&app, this] {
        QCOMPARE(app->delegate.openPath(small_), Playback::Opened::opened);
      });
      // The second file's player comes once the first output has closed.
      QTRY_VERIFY_WITH_TIMEOUT(se && se->wave->playFrames == kRate / 5, 20000);
    }
    // The quit: what main() owns goes, as after the event loop.
    QTimer::singleShot(10, this, [&app] { app.reset(); });
    QTRY_VERIFY_WITH_TIMEOUT(!app, 60000);
    QTest::qWait(20);
    const qint64 longest = stall.longestMs();
    qInfo("the longest stall: %lld ms", static_cast<long long>(longest));
    QVERIFY2(longest <= kStallBudgetMs, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
    // What was let go of does end: its workers stopped, its outputs closed.
    QVERIFY(retirement::settle(std::chrono::seconds(30)));
  }

 private:
  QTemporaryDir dir_;
  QByteArray large_;
  QByteArray small_;
};

QTEST_MAIN(OpenAfterLargeFileTest)
#include "open_after_large_file_test.moc"
