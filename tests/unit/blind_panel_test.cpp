// SPDX-License-Identifier: MIT
// The blind test's window as a user drives it from the main window, by keys,
// under the offscreen platform.

#include "AlertAnswerer.h"
#include "BlindTestPanel.h"
#include "PathFacts.h"
#include "OutputPath.h"
#include "PsiPosterior.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "ThresholdPicture.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <cstdio>

#include <memory>

namespace {

// Two seconds of 24-bit stereo whose every sample has bits below the top 16,
// or, with `lowBits` false, none.
riff::Bytes sound24(bool lowBits, int frames = 88200) {
  riff::Bytes data;
  for (int i = 0; i < frames * 2; ++i) riff::put24(data, (i * 977 % 0x7FFF) << 8 | (lowBits ? 0x5A : 0));
  return riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", data)});
}

riff::Bytes sound16() {
  riff::Bytes data;
  for (int i = 0; i < 2000; ++i) riff::put16(data, static_cast<uint16_t>(i * 331));
  return riff::file({riff::fmt(1, 2, 44100, 16), riff::chunk("data", data)});
}

}  // namespace

class BlindPanelTest : public QObject {
  Q_OBJECT

 public:
  // Takes the place of the desktop's file manager.
  Q_INVOKABLE void showUrl(const QUrl& url) { shownUrls_ << url; }

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void ctrlTOpensThePanelOnTheLoadedFile();
  void keysRunAWholeTestWhileTheSwitchStaysLocked_data();
  void keysRunAWholeTestWhileTheSwitchStaysLocked();
  void endingATestEarlyRestoresTheSwitchAndLogsHowFarItGot_data();
  void endingATestEarlyRestoresTheSwitchAndLogsHowFarItGot();
  void refusesASoundWithoutBitsBelowTheTopSixteen_data();
  void refusesASoundWithoutBitsBelowTheTopSixteen();
  void practiceRevealsEachAnswerAndIsNotLogged();
  void selectingXLooksTheSameWhateverXIs();
  void showLogOpensTheLogFolder();
  void showLogShowsThePathWhenTheFolderCannotBeOpened();
  void saysSoWhenTheLogCannotBeWritten();
  void anAnswerCountsOnlyAfterXAndASecondOfSound();
  void aPathThatCutsToSixteenBitsRefusesTheTestInTheStatusBarsWords();
  void aVerdictChangeDuringATestIsNotedAtItsTrial();
  void earlierTestsOfTheFileAreShownAndCountedTogether();
  void aTrialCountOutsideFiveToOneHundredIsRefusedWithAMessage_data();
  void aTrialCountOutsideFiveToOneHundredIsRefusedWithAMessage();
  void enterAfterTheEndStartsANewTestWithTheSameSettings();
  void altPTogglesPracticeAndTabReachesEveryButton();
  void aThresholdTestByKeysShowsItsTrackAndLogsItBesideItsPicture();
  void theThresholdTestRefusesAFileOrPathWithoutRoomForIt();
  void theThresholdLogKeepsTheLoopAndTheVolumeOfTheSoundItRanOn();
  void everyLineFitsAtTheSizeItOpensWithAndAt640PixelsWide();

 private:
  bool open(const QString& name, const riff::Bytes& bytes);
  // Opens the panel with Ctrl+T in the main window and waits until it has the keyboard.
  BlindTestPanel* openPanel();
  void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }
  QString text(BlindTestPanel* p, const char* name) const { return p->findChild<QLabel*>(QLatin1String(name))->text(); }
  QPushButton* button(BlindTestPanel* p, const QString& text) const;
  // Types the trial count and presses Enter, as a user starts the test.
  void startByKeys(BlindTestPanel* p, int trials);
  QStringList logs() const { return QDir(BlindTestPanel::logDirectory()).entryList(QDir::Files); }
  QString onlyLog() const;
  // Restarts the output's state so that the next start request is visible.
  static void quiet();
  // Plays X and waits until the sound heard lets an answer count.
  static bool listenToX(BlindTestPanel* p);
  // Listens, then answers by key; true when the answer counted.
  bool listenAndAnswer(BlindTestPanel* p, Qt::Key k);
  // The verdict on a sink of this format, as the output panel would judge it.
  static OutputFacts factsOn(const std::string& sinkFormat, const std::string& sinkName = "Studio DAC");
  static PathVerdict verdictOn(const std::string& sinkFormat, const std::string& sinkName = "Studio DAC");

  QList<QUrl> shownUrls_;
  QTemporaryDir data_;
  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void BlindPanelTest::initTestCase() {
  QVERIFY(data_.isValid());
  // The logs go into this test's own data directory, not the user's.
  qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
}

void BlindPanelTest::init() {
  QVERIFY(dir_.isValid());
  QDir(BlindTestPanel::logDirectory()).removeRecursively();
  app_ = std::make_unique<LaunchedWindow>();
  QVERIFY(QTest::qWaitForWindowActive(&app_->window));
}

void BlindPanelTest::cleanup() { app_.reset(); }

bool BlindPanelTest::open(const QString& name, const riff::Bytes& bytes) {
  const QByteArray path = QFile::encodeName(dir_.filePath(name));
  if (!riff::writeFile(path.toStdString(), bytes)) return false;
  app_->delegate.openPath(path);
  return app_->opened() && se != nullptr;
}

BlindTestPanel* BlindPanelTest::openPanel() {
  app_->window.activateWindow();
  if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == &app_->window; })) return nullptr;
  key(&app_->window, Qt::Key_T, Qt::ControlModifier);
  auto* panel = app_->window.findChild<BlindTestPanel*>();
  if (!panel || !QTest::qWaitForWindowExposed(panel)) return nullptr;
  // The offscreen platform activates only what is asked for once it is shown.
  panel->activateWindow();
  return QTest::qWaitFor([panel] { return QApplication::activeWindow() == panel; }) ? panel : nullptr;
}

QPushButton* BlindPanelTest::button(BlindTestPanel* p, const QString& text) const {
  for (QPushButton* b : p->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

void BlindPanelTest::startByKeys(BlindTestPanel* p, int trials) {
  auto* spin = p->findChild<QSpinBox*>();
  spin->setFocus();
  key(spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(spin, QString::number(trials));
  key(spin, Qt::Key_Return);
}

QString BlindPanelTest::onlyLog() const {
  const QStringList files = logs();
  if (files.size() != 1) return QStringLiteral("%1 logs").arg(files.size());
  QFile f(QDir(BlindTestPanel::logDirectory()).filePath(files.front()));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

void BlindPanelTest::quiet() {
  se->outputUnit->stop();
  se->startRequest.store(false);
  se->playing = false;
  se->position = 0;
}

bool BlindPanelTest::listenToX(BlindTestPanel* p) {
  QTest::keyClick(p, Qt::Key_3);
  // The output may have been stopped by a check before: X plays on.
  se->outputUnit->start();
  return QTest::qWaitFor([p] { return p->listening().check() == ListeningRule::Answer::counts; }, 5000);
}

bool BlindPanelTest::listenAndAnswer(BlindTestPanel* p, Qt::Key k) {
  const int before = p->test().answered();
  if (!listenToX(p)) return false;
  key(p, k);
  return p->test().answered() == before + 1;
}

PathVerdict BlindPanelTest::verdictOn(const std::string& sinkFormat, const std::string& sinkName) {
  return judgeOutputPath(factsOn(sinkFormat, sinkName));
}

OutputFacts BlindPanelTest::factsOn(const std::string& sinkFormat, const std::string& sinkName) {
  OutputFacts f;
  f.known = true;
  f.driver = "pulseaudio";
  f.fileBits = 24;
  f.fileRate = 44100;
  f.serverName = "pulseaudio";
  f.serverVersion = "16.1";
  f.stream = {true, "Velmora playback", "s32le", 44100, true, true, 100};
  f.sink = {true, sinkName, sinkFormat, 44100, true, true, 100};
  return f;
}

void BlindPanelTest::ctrlTOpensThePanelOnTheLoadedFile() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  QAction* item = app_->window.findChild<QAction*>(QStringLiteral("actionBlindTest"));
  QVERIFY(item);
  QCOMPARE(item->text(), QStringLiteral("&Blind test…"));
  QCOMPARE(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  QCOMPARE(panel->windowTitle(), QStringLiteral("Blind test"));
  auto* spin = panel->findChild<QSpinBox*>();
  QCOMPARE(spin->value(), 16);
  // The dummy driver's path is unknown: the test may run, with the warning.
  QVERIFY2(text(panel, "path").startsWith(QStringLiteral("Warning: Output: path unknown (driver dummy)")),
           qPrintable(text(panel, "path")));
  QVERIFY(button(panel, QStringLiteral("Start"))->isEnabled());
  QVERIFY(!button(panel, QStringLiteral("X is A (Q)"))->isEnabled());
  // A second Ctrl+T brings back the same panel, still waiting to start.
  const QPointer<BlindTestPanel> first = panel;
  QCOMPARE(openPanel(), panel);
  QVERIFY(!first.isNull());
  QCOMPARE(app_->window.findChildren<BlindTestPanel*>().size(), 1);
}

void BlindPanelTest::keysRunAWholeTestWhileTheSwitchStaysLocked_data() {
  QTest::addColumn<bool>("switchOn");
  QTest::newRow("switch off before the test") << false;
  QTest::newRow("switch on before the test") << true;
}

void BlindPanelTest::keysRunAWholeTestWhileTheSwitchStaysLocked() {
  QFETCH(bool, switchOn);
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  QAction* item = app_->window.findChild<QAction*>(QStringLiteral("actionSixteenBit"));
  CheckBox->setChecked(switchOn);
  QCOMPARE(sixteenBitPlay.load(), switchOn);
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 5);
  QVERIFY(panel->test().running());
  QCOMPARE(panel->test().trials(), 5);

  for (int trial = 1; trial <= 5; ++trial) {
    QCOMPARE(text(panel, "status"), QStringLiteral("Trial %1 of 5").arg(trial));
    QVERIFY(text(panel, "result").isEmpty());  // no score until the end
    // Neither ticked nor unticked says what plays: unticked, greyed and named so.
    QVERIFY(!CheckBox->isEnabled());
    QVERIFY(!item->isEnabled());
    QVERIFY(!CheckBox->isChecked());
    QVERIFY(!item->isChecked());
    QCOMPARE(CheckBox->text(), QStringLiteral("16 bit Play (blind test running)"));
    QCOMPARE(item->text(), QStringLiteral("&16 bit Play (blind test running)"));  // with its Alt key
    QCOMPARE(app_->delegate.sixteenBit().chosen(), switchOn);

    // The first choice of a trial starts the sound from its beginning...
    quiet();
    key(panel, Qt::Key_2);
    QVERIFY(sixteenBitPlay.load());
    se->outputUnit->stop();
    QVERIFY2(se->startRequest.load() || se->playing, "the first choice didn't start the sound");
    // ...and the next ones switch it where it is, without a restart.
    se->startRequest.store(false);
    key(panel, Qt::Key_1);
    QVERIFY(!sixteenBitPlay.load());
    key(panel, Qt::Key_3);
    QVERIFY2(!se->startRequest.load(), "a switch restarted the sound");
    const bool xIsB = panel->test().open().x == BlindTest::Version::B;
    QCOMPARE(sixteenBitPlay.load(), xIsB);
    QCOMPARE(panel->test().open().plays, (std::array<int, 3>{1, 1, 1}));
    // The locked switch doesn't move, nor does its flag.
    item->trigger();
    QVERIFY(!CheckBox->isChecked());
    QCOMPARE(app_->delegate.sixteenBit().chosen(), switchOn);
    QCOMPARE(sixteenBitPlay.load(), xIsB);

    quiet();
    key(panel, Qt::Key_Space);
    se->outputUnit->stop();
    QVERIFY2(se->startRequest.load() || se->playing, "Space didn't start the sound");
    QCOMPARE(panel->test().open().plays, (std::array<int, 3>{1, 1, 2}));
    QCOMPARE(sixteenBitPlay.load(), xIsB);

    // Right on odd trials, wrong on even ones: 3 of 5.
    const bool right = trial % 2 == 1;
    QVERIFY(listenAndAnswer(panel, (xIsB == right) ? Qt::Key_W : Qt::Key_Q));
    QCOMPARE(panel->test().answered(), trial);
  }
  QCOMPARE(panel->test().state(), BlindTest::State::finished);
  QCOMPARE(text(panel, "status"), QStringLiteral("Test over"));
  QVERIFY2(text(panel, "result").startsWith(QStringLiteral(
               "3 of 5 correct\np = 0.50: no evidence that you hear a difference\n"
               "5 of 5 correct would be needed for p ≤ 0.05")),
           qPrintable(text(panel, "result")));
  key(panel, Qt::Key_Q);
  QCOMPARE(panel->test().answered(), 5);

  // The earlier state is back.
  QVERIFY(CheckBox->isEnabled());
  QVERIFY(item->isEnabled());
  QCOMPARE(CheckBox->isChecked(), switchOn);
  QCOMPARE(item->isChecked(), switchOn);
  QCOMPARE(CheckBox->text(), QStringLiteral("16 bit Play (Switchable on playing)"));
  QCOMPARE(item->text(), QStringLiteral("&16 bit Play"));
  QCOMPARE(sixteenBitPlay.load(), switchOn);
  const QString log = onlyLog();
  QVERIFY2(log.contains(QStringLiteral("\nFile: hires.wav\n")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral("\nResult: 3 of 5 correct\n")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral("\nOutput: driver dummy, device default\n")), qPrintable(log));
  QCOMPARE(text(panel, "log"), QStringLiteral("Log: ") + panel->logPath());

  // Ctrl+T after the end offers a new test.
  BlindTestPanel* again = openPanel();
  QVERIFY(again);
  QCOMPARE(again->test().state(), BlindTest::State::setup);
  QCOMPARE(app_->window.findChildren<BlindTestPanel*>().size(), 1);
}

void BlindPanelTest::endingATestEarlyRestoresTheSwitchAndLogsHowFarItGot_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Escape closes the panel") << "escape";
  QTest::newRow("Stop test keeps the panel") << "stop";
  QTest::newRow("another file is opened") << "open";
}

void BlindPanelTest::endingATestEarlyRestoresTheSwitchAndLogsHowFarItGot() {
  QFETCH(QString, how);
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  CheckBox->setChecked(true);
  QPointer<BlindTestPanel> panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 16);
  QVERIFY(listenAndAnswer(panel, Qt::Key_Q));
  QVERIFY(listenAndAnswer(panel, Qt::Key_W));
  key(panel, Qt::Key_2);
  QVERIFY(!CheckBox->isEnabled());

  if (how == QLatin1String("escape")) {
    key(panel, Qt::Key_Escape);
    QTRY_VERIFY(panel.isNull());
  } else if (how == QLatin1String("stop")) {
    QTest::mouseClick(button(panel, QStringLiteral("Stop test")), Qt::LeftButton);
    QCOMPARE(panel->test().state(), BlindTest::State::closedEarly);
    QCOMPARE(text(panel, "result"), QStringLiteral("Closed early after 2 of 16 trials: no p-value."));
    QVERIFY(!listenAndAnswer(panel, Qt::Key_Q));
    QCOMPARE(panel->test().answered(), 2);
  } else {
    QVERIFY(open(QStringLiteral("other.wav"), sound24(true, 100)));
    QVERIFY(panel.isNull());
  }
  QVERIFY(CheckBox->isEnabled());
  QVERIFY(CheckBox->isChecked());
  QVERIFY(sixteenBitPlay.load());
  const QString log = onlyLog();
  QVERIFY2(log.contains(QStringLiteral("\nFile: hires.wav\n")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral("Closed early after 2 of 16 trials")), qPrintable(log));
  QVERIFY2(!log.contains(QStringLiteral("p-value")) || log.contains(QStringLiteral("no p-value")), qPrintable(log));
}

void BlindPanelTest::refusesASoundWithoutBitsBelowTheTopSixteen_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");
  QTest::newRow("16-bit file") << "16" << "its samples have no bits below the top 16";
  QTest::newRow("24-bit file whose low bytes are zero") << "24" << "its samples have no bits below the top 16";
  QTest::newRow("no file") << "none" << "Open a file first";
}

void BlindPanelTest::refusesASoundWithoutBitsBelowTheTopSixteen() {
  QFETCH(QString, kind);
  QFETCH(QString, message);
  if (kind == QLatin1String("16")) QVERIFY(open(QStringLiteral("cd.wav"), sound16()));
  if (kind == QLatin1String("24")) QVERIFY(open(QStringLiteral("padded.wav"), sound24(false)));
  if (kind == QLatin1String("none")) {
    // Without a sound Ctrl+T is disabled: no window opens only to refuse.
    QVERIFY(!app_->window.findChild<QAction*>(QStringLiteral("actionBlindTest"))->isEnabled());
    QVERIFY(openPanel() == nullptr);
    QVERIFY(app_->window.findChild<BlindTestPanel*>() == nullptr);
    return;
  }
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  QVERIFY2(text(panel, "status").contains(message), qPrintable(text(panel, "status")));
  QVERIFY(!button(panel, QStringLiteral("Start"))->isEnabled());
  startByKeys(panel, 5);
  QCOMPARE(panel->test().state(), BlindTest::State::setup);
  QVERIFY(CheckBox->isEnabled());
  panel->close();
  QVERIFY(logs().isEmpty());
}

void BlindPanelTest::practiceRevealsEachAnswerAndIsNotLogged() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  panel->findChild<QCheckBox*>()->setChecked(true);
  startByKeys(panel, 5);
  QVERIFY(panel->test().practice());
  for (int trial = 1; trial <= 5; ++trial) {
    const QString x = panel->test().open().x == BlindTest::Version::A ? QStringLiteral("A") : QStringLiteral("B");
    QVERIFY(listenAndAnswer(panel, Qt::Key_Q));
    QCOMPARE(text(panel, "reveal"), QStringLiteral("Trial %1: X was %2, your answer A was %3.")
                                        .arg(trial)
                                        .arg(x, x == QLatin1String("A") ? QStringLiteral("right") : QStringLiteral("wrong")));
  }
  QVERIFY2(text(panel, "result").startsWith(QStringLiteral("Practice: ")), qPrintable(text(panel, "result")));
  QVERIFY(!text(panel, "result").contains(QStringLiteral("p = ")));
  QVERIFY(CheckBox->isEnabled());
  QVERIFY(logs().isEmpty());
}

void BlindPanelTest::selectingXLooksTheSameWhateverXIs() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  QImage shown[2];
  for (const BlindTest::Version x : {BlindTest::Version::A, BlindTest::Version::B}) {
    BlindTestPanel panel(&app_->delegate.playback(), &app_->delegate.sixteenBit(), &app_->window, [x] { return x; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.outputJudged(verdictOn("s32le"));
    panel.startTest();
    panel.choose(BlindTest::Choice::B);
    panel.choose(BlindTest::Choice::X);
    QCOMPARE(sixteenBitPlay.load(), x == BlindTest::Version::B);
    shown[x == BlindTest::Version::B] = panel.grab().toImage();
  }
  QVERIFY(!shown[0].isNull());
  QVERIFY(shown[0] == shown[1]);
}

void BlindPanelTest::showLogOpensTheLogFolder() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  shownUrls_.clear();
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "showUrl");
  QTest::mouseClick(button(panel, QStringLiteral("Show log")), Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  QCOMPARE(shownUrls_, QList<QUrl>{QUrl::fromLocalFile(BlindTestPanel::logDirectory())});
  QVERIFY(BlindTestPanel::logDirectory().startsWith(data_.path()));
  QVERIFY(BlindTestPanel::logDirectory().endsWith(QStringLiteral("/blind-tests")));
  QVERIFY(QFileInfo(BlindTestPanel::logDirectory()).isDir());
}

void BlindPanelTest::saysSoWhenTheLogCannotBeWritten() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  // A file where the folder should be: no user can write the log there.
  QVERIFY(QDir().mkpath(QFileInfo(BlindTestPanel::logDirectory()).path()));
  QVERIFY(riff::writeFile(QFile::encodeName(BlindTestPanel::logDirectory()).toStdString(), {}));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 5);
  for (int i = 0; i < 5; ++i) QVERIFY(listenAndAnswer(panel, Qt::Key_Q));
  QCOMPARE(panel->test().state(), BlindTest::State::finished);
  QCOMPARE(text(panel, "log"),
           QStringLiteral("The log could not be written in %1.").arg(BlindTestPanel::logDirectory()));
  QVERIFY(QFile::remove(BlindTestPanel::logDirectory()));
}

void BlindPanelTest::showLogShowsThePathWhenTheFolderCannotBeOpened() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  // No file manager answers a file: URL here.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), nullptr, nullptr);
  AlertAnswerer alerts;
  QTest::mouseClick(button(panel, QStringLiteral("Show log")), Qt::LeftButton);
  QCOMPARE(alerts.count, 1);
  QCOMPARE(alerts.title, QStringLiteral("Blind test logs"));
  QVERIFY2(alerts.texts.join(QLatin1Char(' ')).contains(BlindTestPanel::logDirectory()),
           qPrintable(alerts.texts.join(QLatin1Char(' '))));
}

void BlindPanelTest::anAnswerCountsOnlyAfterXAndASecondOfSound() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 5);
  QVERIFY(panel->test().running());
  // Straight after the start: Q does nothing, and the window says why.
  key(panel, Qt::Key_Q);
  QCOMPARE(panel->test().answered(), 0);
  QCOMPARE(text(panel, "hint"), QStringLiteral("Listen to X first"));
  QVERIFY(!button(panel, QStringLiteral("X is A (Q)"))->isEnabled());
  // More than a second of A, but no X: still nothing.
  key(panel, Qt::Key_1);
  QVERIFY(QTest::qWaitFor([panel] { return panel->listening().heardMs() >= 1200; }, 5000));
  key(panel, Qt::Key_W);
  QCOMPARE(panel->test().answered(), 0);
  // X played, with the second of sound: Q answers.
  key(panel, Qt::Key_3);
  QCOMPARE(panel->listening().check(), ListeningRule::Answer::counts);
  QTRY_VERIFY(button(panel, QStringLiteral("X is A (Q)"))->isEnabled());
  QVERIFY(text(panel, "hint").isEmpty());
  key(panel, Qt::Key_Q);
  QCOMPARE(panel->test().answered(), 1);
  QVERIFY(panel->test().results()[0].heardMs >= 1200);
  // A second answer 0.1 s later answers no trial.
  QTest::qWait(100);
  key(panel, Qt::Key_W);
  QCOMPARE(panel->test().answered(), 1);
  QCOMPARE(text(panel, "hint"), QStringLiteral("Listen to X first"));
  QCOMPARE(panel->listening().heardMs(), 0);
  panel->stopTest();
  QVERIFY2(onlyLog().contains(QStringLiteral("; played A 1, B 0, X 1; heard ")), qPrintable(onlyLog()));
}

void BlindPanelTest::aPathThatCutsToSixteenBitsRefusesTheTestInTheStatusBarsWords() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  // As the output panel announces it: the default sink takes only 16 bits.
  const PathVerdict s16 = verdictOn("s16le", "Null Output");
  app_->delegate.outputPath()->take(factsOn("s16le", "Null Output"));
  const QString words = QString::fromStdString(s16.headline().text);
  QVERIFY(words.startsWith(QStringLiteral("Output: Null Output cuts every sample to 16 bits")));
  QVERIFY2(text(panel, "path").contains(words), qPrintable(text(panel, "path")));
  QVERIFY2(text(panel, "path").startsWith(QStringLiteral("The test can't start")), qPrintable(text(panel, "path")));
  QVERIFY(!button(panel, QStringLiteral("Start"))->isEnabled());
  startByKeys(panel, 16);
  QCOMPARE(panel->test().state(), BlindTest::State::setup);
  QVERIFY(CheckBox->isEnabled());
  // While the next output's path is found out, nothing starts either.
  emit app_->delegate.outputPath()->judging();
  QVERIFY(!button(panel, QStringLiteral("Start"))->isEnabled());
  startByKeys(panel, 16);
  QCOMPARE(panel->test().state(), BlindTest::State::setup);
  // Another output that keeps the bits: the same keys start the test.
  app_->delegate.outputPath()->take(factsOn("s32le", "Studio DAC"));
  QVERIFY(text(panel, "path").isEmpty());
  startByKeys(panel, 16);
  QVERIFY(panel->test().running());
  panel->stopTest();
  const QString log = onlyLog();
  QVERIFY2(log.contains(QStringLiteral("\nOutput: bit-exact to Studio DAC (s32le, 44100 Hz)\n"
                                       "Our stream → server → sink → device:\n  • Our stream: s32le")),
           qPrintable(log));
}

void BlindPanelTest::aVerdictChangeDuringATestIsNotedAtItsTrial() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 5);
  QVERIFY(listenAndAnswer(panel, Qt::Key_Q));
  // Trial 2: another stream starts on the sink.
  OutputFacts mixed = factsOn("s32le");
  mixed.otherStreams = 1;
  app_->delegate.outputPath()->take(mixed);
  // The same verdict again is no change, nor is the same in other words.
  app_->delegate.outputPath()->take(mixed);
  mixed.serverVersion = "16.2";
  app_->delegate.outputPath()->take(mixed);
  QVERIFY2(text(panel, "notes").startsWith(QStringLiteral("Trial 2: the output changed: Output: other sounds (1)")),
           qPrintable(text(panel, "notes")));
  QCOMPARE(text(panel, "notes").count(QLatin1Char('\n')), 0);
  QVERIFY(panel->test().running());
  panel->stopTest();
  const QString log = onlyLog();
  QVERIFY2(log.contains(QStringLiteral("\nDuring trial 2: the output changed: Output: other sounds (1) are mixed in")),
           qPrintable(log));
  // The warning the test started under stays in the log too.
  QVERIFY2(log.contains(QStringLiteral("\nWarning: Output: path unknown (driver dummy)")), qPrintable(log));
}

void BlindPanelTest::earlierTestsOfTheFileAreShownAndCountedTogether() {
  const riff::Bytes bytes = sound24(true);
  QVERIFY(open(QStringLiteral("hires.wav"), bytes));
  const QString sha = QString::fromLatin1(
      QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                               QCryptographicHash::Sha256)
          .toHex());
  // Three earlier tests of this file, one of another, one log that is not one.
  std::atomic<bool> flag{false};
  auto earlier = [&flag](const QString& sha256, int right) {
    BlindTest t([] { return BlindTest::Version::A; }, &flag);
    t.start();
    for (int i = 0; i < BlindTest::kDefaultTrials; ++i) t.answer(i < right ? BlindTest::Version::A : BlindTest::Version::B);
    BlindLog::Facts f;
    f.sha256 = sha256;
    return !BlindLog::write(BlindTestPanel::logDirectory(), t, f).isEmpty();
  };
  QVERIFY(earlier(sha, 11));
  QVERIFY(earlier(QString(64, QLatin1Char('0')), 16));
  QVERIFY(earlier(sha, 9));
  QVERIFY(earlier(sha, 14));
  QFile junk(QDir(BlindTestPanel::logDirectory()).filePath(QStringLiteral("junk.txt")));
  QVERIFY(junk.open(QIODevice::WriteOnly));
  junk.write("not a log\n");
  junk.close();

  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 16);
  QTRY_COMPARE(text(panel, "attempts"), QStringLiteral("Your 4th test of this file: earlier 11 of 16, 9 of 16, 14 of 16.\n"
                                                       "1 log could not be read and was skipped: junk.txt"));
  panel->stopTest();
  // Closed early, this test joins no count: the three before, 34 of 48.
  QVERIFY2(text(panel, "combined").startsWith(QStringLiteral(
               "All 3 finished tests of this file together: 34 of 48 correct, p = 0.0028.\n"
               "Tests combined after seeing their results overstate the evidence; the first test's p-value is the "
               "honest one (11 of 16, p = 0.11).")),
           qPrintable(text(panel, "combined")));
  QFile log(panel->logPath());
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString written = QString::fromUtf8(log.readAll());
  QVERIFY2(written.contains(QStringLiteral("\nYour 4th test of this file: earlier 11 of 16, 9 of 16, 14 of 16.\n"
                                           "1 log could not be read and was skipped: junk.txt\n")),
           qPrintable(written));
  // 34 of 48: sum of C(48, i) for i >= 34 is 776195604843 of 2^48.
  QVERIFY2(written.contains(QStringLiteral("\nCombined p-value: 0.0028 = 776195604843 / 2^48\n")), qPrintable(written));
}

void BlindPanelTest::aTrialCountOutsideFiveToOneHundredIsRefusedWithAMessage_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("message");
  QTest::newRow("3, below the least") << 3 << "A test has 5 to 100 trials: 3 is too few.";
  QTest::newRow("4, one below") << 4 << "A test has 5 to 100 trials: 4 is too few.";
  QTest::newRow("101, one above the most") << 101 << "A test has 5 to 100 trials: 101 is too many.";
}

void BlindPanelTest::aTrialCountOutsideFiveToOneHundredIsRefusedWithAMessage() {
  QFETCH(int, count);
  QFETCH(QString, message);
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, count);
  QCOMPARE(panel->test().state(), BlindTest::State::setup);
  QVERIFY2(text(panel, "status").startsWith(message), qPrintable(text(panel, "status")));
  // What was typed stays, to be corrected.
  QCOMPARE(panel->findChild<QSpinBox*>()->value(), count);
  startByKeys(panel, 5);
  QVERIFY(panel->test().running());
  QCOMPARE(panel->test().trials(), 5);
}

void BlindPanelTest::enterAfterTheEndStartsANewTestWithTheSameSettings() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  startByKeys(panel, 7);
  QVERIFY(listenAndAnswer(panel, Qt::Key_Q));
  QTest::mouseClick(button(panel, QStringLiteral("Stop test")), Qt::LeftButton);
  QCOMPARE(panel->test().state(), BlindTest::State::closedEarly);
  QPushButton* again = button(panel, QStringLiteral("New test"));
  QVERIFY(again);
  QVERIFY(again->isEnabled());
  QVERIFY(again->isDefault());
  const QString first = panel->logPath();
  key(panel, Qt::Key_Return);
  QVERIFY(panel->test().running());
  QCOMPARE(panel->test().trials(), 7);
  QCOMPARE(panel->test().answered(), 0);
  QVERIFY(!CheckBox->isEnabled());
  panel->stopTest();
  QCOMPARE(logs().size(), 2);
  QVERIFY(panel->logPath() != first);
}

void BlindPanelTest::altPTogglesPracticeAndTabReachesEveryButton() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  auto* practice = panel->findChild<QCheckBox*>();
  QCOMPARE(practice->text(), QStringLiteral("&Practice"));
  // A mnemonic clicks a moment later, as the button is seen pressed first.
  key(panel, Qt::Key_P, Qt::AltModifier);
  QTRY_VERIFY(practice->isChecked());
  key(panel, Qt::Key_P, Qt::AltModifier);
  QTRY_VERIFY(!practice->isChecked());

  // Every button that can act is on the Tab chain, before and during a test.
  auto reached = [panel] {
    QSet<QWidget*> seen;
    for (int i = 0; i < 40; ++i) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_Tab);
      seen.insert(QApplication::focusWidget());
    }
    return seen;
  };
  QSet<QWidget*> seen = reached();
  for (const QString& name : {QStringLiteral("Start"), QStringLiteral("Show log")}) {
    QVERIFY2(seen.contains(button(panel, name)), qPrintable(name));
  }
  QVERIFY(seen.contains(practice));
  startByKeys(panel, 5);
  QVERIFY(listenToX(panel));
  QTRY_VERIFY(button(panel, QStringLiteral("X is A (Q)"))->isEnabled());
  seen = reached();
  for (QPushButton* b : panel->findChildren<QPushButton*>()) {
    if (b->isEnabled()) QVERIFY2(seen.contains(b), qPrintable(b->text()));
  }
  // Space on a button with the focus still plays; it doesn't press the button.
  QPushButton* stop = button(panel, QStringLiteral("Stop test"));
  stop->setFocus();
  quiet();
  key(stop, Qt::Key_Space);
  QVERIFY(panel->test().running());
  QVERIFY2(se->startRequest.load() || se->playing, "Space didn't play");
}

void BlindPanelTest::aThresholdTestByKeysShowsItsTrackAndLogsItBesideItsPicture() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  // A mnemonic clicks a moment later, as the button is seen pressed first.
  key(panel, Qt::Key_H, Qt::AltModifier);
  QTRY_COMPARE(panel->mode(), BlindTestPanel::Mode::threshold);
  // What a test takes: 58 trials of A, B and X heard once each (the sound
  // is 2 s long) and 4 s to answer.
  QCOMPARE(text(panel, "status"), QStringLiteral("Choose the method, then Start.\nA finished test takes about 58 "
                                                 "trials: about 10 minutes at 10 s a trial."));
  key(panel, Qt::Key_Return);
  const ThresholdTest* stair = panel->threshold();
  QVERIFY(stair && stair->running());
  // The first trial is at the most telling depth of 6 to 22 bits (23 in use).
  QCOMPARE(stair->depth(), PsiPosterior(6, 22).bestDepth());
  // While it runs the other test can't be chosen, and the switch is held.
  key(panel, Qt::Key_F, Qt::AltModifier);
  QTest::qWait(300);
  QCOMPARE(panel->mode(), BlindTestPanel::Mode::threshold);
  QVERIFY(!CheckBox->isEnabled());

  // A listener who hears B up to 13 bits and never above; N is never shown
  // while the test runs.
  for (int i = 0; stair->running(); ++i) {
    QVERIFY(i < 60);
    QCOMPARE(text(panel, "status"), QStringLiteral("Trial %1").arg(i + 1));
    const bool right = stair->depth() <= 13;
    const bool xIsA = stair->open().x == BlindTest::Version::A;
    QVERIFY(listenToX(panel));
    key(panel, right == xIsA ? Qt::Key_Q : Qt::Key_W);
    QCOMPARE(static_cast<int>(stair->results().size()), i + 1);
  }
  QCOMPARE(stair->state(), ThresholdTest::State::finished);
  QVERIFY2(QRegularExpression(QStringLiteral("^You could tell B from full resolution down to 1[34]\\.\\d bits \\(95 % "
                                             "interval 1[23]\\.\\d–1[45]\\.\\d\\), on this passage, at this volume, "
                                             "with truncation\\.$"))
               .match(text(panel, "result"))
               .hasMatch(),
           qPrintable(text(panel, "result")));
  QVERIFY(CheckBox->isEnabled());
  // The track in the window, and the log with its picture beside it.
  const QPixmap shown = panel->findChild<QLabel*>(QStringLiteral("track"))->pixmap();
  QCOMPARE(shown.size(), QSize(ThresholdPicture::kWidth, ThresholdPicture::kHeight));
  const QStringList files = logs();
  QCOMPARE(files.size(), 2);
  QVERIFY2(files[0].startsWith(QStringLiteral("threshold-test-")) && files[0].endsWith(QStringLiteral(".png")),
           qPrintable(files.join(QLatin1Char(' '))));
  QCOMPARE(panel->picturePath(), QDir(BlindTestPanel::logDirectory()).filePath(files[0]));
  QCOMPARE(QImage(panel->picturePath()).size(), shown.size());
  QFile f(panel->logPath());
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString logged = QString::fromUtf8(f.readAll());
  for (const char* line : {"Method: truncation\n", "Volume: 1.00\n", "Bits in use: 23\n",
                           "\nRule: each trial at the depth of 6 to 22 bits whose answer leaves the least expected "
                           "entropy in the threshold"}) {
    QVERIFY2(logged.contains(QLatin1String(line)), line);
  }
  QVERIFY2(logged.contains(text(panel, "result") + QLatin1Char('\n')), qPrintable(logged));
  QVERIFY(logged.contains(QStringLiteral("Track picture: ") + QFileInfo(panel->picturePath()).fileName()));

  // The fixed test afterwards writes a log of its own.
  key(panel, Qt::Key_F, Qt::AltModifier);
  QTRY_COMPARE(panel->mode(), BlindTestPanel::Mode::fixed);
  QVERIFY(text(panel, "log").isEmpty());
  startByKeys(panel, 5);
  QVERIFY(panel->test().running());
  QVERIFY(listenAndAnswer(panel, Qt::Key_Q));
  button(panel, QStringLiteral("Stop test"))->click();
  QCOMPARE(logs().size(), 3);
  QVERIFY(QFileInfo(panel->logPath()).fileName().startsWith(QStringLiteral("blind-test-")));
}

void BlindPanelTest::theThresholdTestRefusesAFileOrPathWithoutRoomForIt() {
  // 24-bit values whose lowest set bit is bit 15: 9 bits in use, 6 to 8 is no room.
  riff::Bytes data;
  for (int i = 0; i < 2 * 4410; ++i) riff::put24(data, static_cast<uint32_t>((i % 256) << 15));
  QVERIFY(open(QStringLiteral("narrow.wav"), riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", data)})));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  panel->setMode(BlindTestPanel::Mode::threshold);
  QVERIFY2(text(panel, "status").startsWith(QStringLiteral("No threshold can be found on this file: it uses only 9 bits")),
           qPrintable(text(panel, "status")));
  QVERIFY(!button(panel, QStringLiteral("Start"))->isEnabled());
  key(panel, Qt::Key_Return);
  QVERIFY(!panel->threshold());
  panel->close();

  // On a 24-bit file the track may reach 22 bits (23 in use): a 16-bit path can't carry that.
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  panel = openPanel();
  QVERIFY(panel);
  panel->setMode(BlindTestPanel::Mode::threshold);
  panel->outputJudged(verdictOn("s16le", "Null Output"));
  QVERIFY2(text(panel, "status").contains(QStringLiteral("keeps more than 22 bits")), qPrintable(text(panel, "status")));
  key(panel, Qt::Key_Return);
  QVERIFY(!panel->threshold());
  panel->outputJudged(verdictOn("s32le"));
  key(panel, Qt::Key_Return);
  QVERIFY(panel->threshold() && panel->threshold()->running());
  // A change of the verdict during the test is noted at its trial, in the window and the log.
  panel->outputJudged(verdictOn("s32le", "Other DAC"));
  QVERIFY2(text(panel, "notes").startsWith(QStringLiteral("Trial 1: the output changed: ")), qPrintable(text(panel, "notes")));
  panel->close();
  // Closed early: logged, with its picture.
  QCOMPARE(logs().size(), 2);
  QFile f(panel->logPath());
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("\nDuring trial 1: the output changed: ")));
}

void BlindPanelTest::theThresholdLogKeepsTheLoopAndTheVolumeOfTheSoundItRanOn() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  QVERIFY(se->setLoop(22050, 66150));
  se->setLoopOn(true);
  app_->delegate.setVolume(0.5f);
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  panel->setMode(BlindTestPanel::Mode::threshold);
  panel->outputJudged(verdictOn("s32le"));
  panel->startTest();
  QVERIFY(panel->threshold() && panel->threshold()->running());
  app_->delegate.setVolume(0.25f);
  panel->stopTest();
  QFile f(panel->logPath());
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString logged = QString::fromUtf8(f.readAll());
  for (const char* line : {"\nLoop: 0.500 s to 1.500 s (frames 22050 to 66150)\n",
                           "\nVolume: 0.50, changed during the test to 0.25\n", "\nBits in use: 23\n"}) {
    QVERIFY2(logged.contains(QLatin1String(line)), qPrintable(logged));
  }
}

QTEST_MAIN(BlindPanelTest)
// No line of the window is clipped, not even half of one: every label is as
// tall as its text needs at its width and lies inside the window, with the
// path's warnings at their longest, at the size it opens with, at a size
// remembered from before (1008×287) and at 640 pixels wide.
void BlindPanelTest::everyLineFitsAtTheSizeItOpensWithAndAt640PixelsWide() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(true)));
  BlindTestPanel* panel = openPanel();
  QVERIFY(panel);
  OutputFacts f = pathfacts::pulseFacts("s32le", 48000);
  f.playerVolume = 0.5f;
  f.otherStreams = 2;
  f.sink.volumePercent = 70;
  f.sink.volumeNorm = false;
  panel->outputJudged(judgeOutputPath(f));
  const auto fits = [panel](const char* when) {
    QCoreApplication::processEvents();
    for (QLabel* label : panel->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(panel) || label->text().isEmpty()) continue;
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      const QRect inPanel(label->mapTo(panel, QPoint(0, 0)), label->size());
      QVERIFY2(label->height() >= needed && panel->rect().contains(inPanel),
               qPrintable(QStringLiteral("%1: \"%2\" is %3 px tall of %4, at %5 in %6×%7")
                              .arg(QLatin1String(when), label->text().left(60))
                              .arg(label->height())
                              .arg(needed)
                              .arg(inPanel.y())
                              .arg(panel->width())
                              .arg(panel->height())));
    }
  };
  fits("as it opens");
  panel->resize(1008, 287);
  fits("at 1008×287");
  panel->resize(640, panel->height());
  fits("at 640 px wide");
  QVERIFY(panel->width() <= 640 || panel->minimumWidth() <= 640);
}

#include "blind_panel_test.moc"
