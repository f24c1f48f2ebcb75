// SPDX-License-Identifier: MIT
// Playback → Spectrogram: the whole file's picture made on workers while the
// window goes on, a click that seeks through Playback, the PNG it saves; and
// the window never standing still while the facts and the picture are made.

#include "AnalysisFixture.h"
#include "EventLoopStall.h"
#include "Playback.h"
#include "SoundAnalysis.h"
#include "SpectrogramView.h"
#include "SpectrogramWindow.h"
#include "WindowFixture.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The longest the event loop may go without turning.
constexpr qint64 kStallBudgetMs = 50;
}  // namespace

class SpectrogramWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
  }

  void theMenuItemDrawsTheWholeFileAndAClickPlaysFromThere() {
    LaunchedWindow app;
    open(app, "tone.wav", {48000, 2, 16, 0, 16, false, 0, {fixture::tone(3, -20, 1000), fixture::tone(3, -20, 5000)}});
    app.ui.actionSpectrogram->trigger();
    SpectrogramWindow* w = app.delegate.spectrogram();
    QVERIFY(w && w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(w->complete(), 20000);
    SpectrogramView* view = w->view();
    QCOMPARE(view->tilesDone(), view->layout().tiles);
    // The first half is the 1 kHz tone, the second the 5 kHz one, in the picture as drawn.
    const QImage shown = view->grab().toImage();
    const QRect r = view->pictureRect();
    const auto brightness = [&](double seconds, double hz) {
      const int x = r.left() + static_cast<int>(seconds / 6.0 * r.width());
      return qGray(shown.pixel(x, view->yOf(hz)));
    };
    QVERIFY(brightness(1.5, 1000) > brightness(1.5, 5000) + 60);
    QVERIFY(brightness(4.5, 5000) > brightness(4.5, 1000) + 60);
    // A click three quarters across plays from there.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(r.left() + r.width() * 3 / 4, r.center().y()));
    QVERIFY(std::abs(app.delegate.playback().shownFrame() - 48000 * 9 / 2) < 48000 / 10);
    const QString png = dir_.filePath(QStringLiteral("spectrogram.png"));
    QVERIFY(w->savePng(png));
    QCOMPARE(QImage(png).size(), w->view()->size());
  }

  void theWindowNeverStandsStillWhileTheFactsAndThePictureAreMade() {
    LaunchedWindow app;
    // A minute of 24/96 stereo: some 46 million values to analyse and draw.
    open(app, "minute.wav", {96000, 2, 0, 0, 24, false, 0, {fixture::noise(60, -30)}});
    EventLoopStall stall;
    app.delegate.openSpectrogram();
    QTRY_VERIFY_WITH_TIMEOUT(app.delegate.spectrogram()->complete() && app.delegate.analysis()->facts(), 60000);
    const qint64 longest = stall.longestMs();
    QVERIFY2(longest <= kStallBudgetMs, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
  }

  // For docs/: VELMORA_SPECTROGRAM_PNG="IN.wav OUT.png [log]" saves that file's picture.
  void savesTheNamedFilesPictureWhenAsked() {
    const QStringList args = qEnvironmentVariable("VELMORA_SPECTROGRAM_PNG").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (args.size() < 2) QSKIP("no file named");
    LaunchedWindow app;
    app.delegate.openPath(QFile::encodeName(args[0]));
    app.delegate.openSpectrogram();
    SpectrogramWindow* w = app.delegate.spectrogram();
    w->resize(900, 480);
    if (args.size() > 2) w->view()->setLogFrequency(true);
    QTRY_VERIFY_WITH_TIMEOUT(w->complete() && app.delegate.analysis()->facts(), 60000);
    app.delegate.playback().seek(app.delegate.playback().sound()->playRate * 7);
    QTest::qWait(200);
    QVERIFY(w->grab().save(args[1]));
  }

 private:
  void open(LaunchedWindow& app, const char* name, const fixture::Master& m) {
    const QByteArray path = QFile::encodeName(dir_.filePath(QLatin1String(name)));
    QVERIFY(riff::writeFile(path.toStdString(), fixture::wavFile(m)));
    app.delegate.openPath(path);
    QVERIFY(se);
  }

  QTemporaryDir dir_;
};

QTEST_MAIN(SpectrogramWindowTest)
#include "spectrogram_window_test.moc"
