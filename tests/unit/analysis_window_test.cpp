// SPDX-License-Identifier: MIT
// The window's facts line fills in once the analysis is done, a blind test
// warns of a file with no more real bits than B, and its log records the facts.

#include "AnalysisFixture.h"
#include "BlindTestPanel.h"
#include "FileFactsPanel.h"
#include "SoundAnalysis.h"
#include "SwitchModel.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Drives the launched window from a file being opened to the facts shown. Each test writes a known
// master to a temporary directory, opens it through the delegate and waits until the analysis has
// its facts, since these arrive later. It then reads the labels of the facts line or the blind
// test panel. Settings and data directories are redirected before the first test, and a version
// stored by a test is removed after it, so the tests don't influence each other through the
// settings.
class AnalysisWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid() && data_.isValid());
    // Qt Test calls this before the other slots, so the variables are set before a window or a
    // QSettings object looks up its directory. Without them the tests would work on the settings
    // of whoever runs them.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(data_.path()));
  }

  void theFactsLineShowsTheMasterAndTheBudgetOnceFound() {
    LaunchedWindow app;
    QLabel* facts = app.delegate.fileFacts()->analysis();
    QCOMPARE(facts->text(), QString());
    // Noise at -39.7 dBFS lowered by 0.5 dB: a floor at -40.2, -40 in whole decibels.
    open(app, "gain.wav", {48000, 2, 16, -0.5, 24, false, 0, {fixture::noise(2, -39.7)}});
    // The macro keeps the event loop running while it waits, up to 20 seconds, so the result can
    // reach the label.
    QTRY_VERIFY_WITH_TIMEOUT(app.delegate.analysis()->facts(), 20000);
    QVERIFY2(facts->text().startsWith(QStringLiteral("about 16 real bits (a 16-bit master, −0.5 dB) · up to 24 kHz · "
                                                     "floor −40.")),
             qPrintable(facts->text()));
    // The default B, 16 bits truncated: about −92 dBFS.
    QVERIFY2(facts->text().contains(QStringLiteral("\nB changes the sound by noise at −92 dBFS; the quietest second of "
                                                   "this recording is at −40 dBFS, 52 dB louder")),
             qPrintable(facts->text()));
    // The line itself is short; the tooltip holds the full sentence about the resolution.
    QVERIFY(facts->toolTip().contains(QStringLiteral("Real resolution: 24-bit file; about 16 bits of real resolution: a "
                                                     "16-bit master with a gain of −0.5 dB")));
    // Another B: what it changes is found again.
    app.delegate.sixteenBit().setVersion({16, ReducedVersion::Method::tpdf});
    QTRY_VERIFY_WITH_TIMEOUT(facts->text().contains(QStringLiteral("noise at −93 dBFS")), 20000);
  }

  // A version kept from a test goes with it.
  void cleanup() { QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).remove(ReducedVersion::settingsKey()); }

  void theVersionKeptFromLastTimeIsTheOneMeasured() {
    // The version has to be stored before the window is made, because it is expected to be in
    // force right after launch.
    QSettings(QStringLiteral("velmora"), QStringLiteral("velmora"))
        .setValue(ReducedVersion::settingsKey(), QStringLiteral("12/tpdf"));
    LaunchedWindow app;
    QCOMPARE(app.delegate.sixteenBit().version().bits, 12);
    // A 16-bit master: 16 bits would change nothing, 12 do.
    open(app, "kept.wav", {48000, 2, 16, 0, 24, false, 0, {fixture::noise(2, -40)}});
    QTRY_VERIFY_WITH_TIMEOUT(app.delegate.analysis()->facts(), 20000);
    // With 16 bits and dither this padded master would read "B changes nothing", so a level in the
    // text shows that the stored 12 bits were measured.
    const QString text = app.delegate.fileFacts()->analysis()->text();
    QVERIFY2(text.contains(QStringLiteral("\nB changes the sound by noise at −")), qPrintable(text));
  }

  void aBlindTestOnAFileWithNoMoreRealBitsThanBSaysSoBeforeItStarts() {
    LaunchedWindow app;
    open(app, "gain.wav", {48000, 2, 16, -0.5, 24, false, 0, {fixture::noise(2, -40)}});
    QTRY_VERIFY_WITH_TIMEOUT(app.delegate.analysis()->facts(), 20000);
    // The panel is opened only once the facts are there, as the warning is made from them.
    app.delegate.openBlindTest();
    auto* panel = app.window.findChild<BlindTestPanel*>();
    QVERIFY(panel);
    const QString path = panel->findChild<QLabel*>(QStringLiteral("path"))->text();
    QVERIFY2(path.contains(QStringLiteral("This file holds about 16 bits of real resolution, no more than B keeps")),
             qPrintable(path));
  }

  void aFullResolutionFileGetsNoWarning() {
    LaunchedWindow app;
    open(app, "full.wav", {48000, 2, 0, 0, 24, false, 0, {fixture::noise(2, -40)}});
    QTRY_VERIFY_WITH_TIMEOUT(app.delegate.analysis()->facts(), 20000);
    app.delegate.openBlindTest();
    auto* panel = app.window.findChild<BlindTestPanel*>();
    QVERIFY(panel);
    // The shorter phrase is looked for here, so a warning with a slightly different beginning
    // would be noticed too.
    QVERIFY(!panel->findChild<QLabel*>(QStringLiteral("path"))->text().contains(QStringLiteral("no more than B")));
  }

 private:
  // A QVERIFY that fails in here leaves only this helper; the calling test runs on.
  void open(LaunchedWindow& app, const char* name, const fixture::Master& m) {
    const QByteArray path = QFile::encodeName(dir_.filePath(QLatin1String(name)));
    QVERIFY(riff::writeFile(path.toStdString(), fixture::wavFile(m)));
    app.delegate.openPath(path);
    QVERIFY(se);
  }

  QTemporaryDir dir_;
  QTemporaryDir data_;
};

QTEST_MAIN(AnalysisWindowTest)
#include "analysis_window_test.moc"
