// SPDX-License-Identifier: MIT
// The blind test's window as a user drives it from the main window, by keys,
// under the offscreen platform.

#include "BlindTestPanel.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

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
  void saysSoWhenTheLogCannotBeWritten();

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
  return se != nullptr;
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
  QCOMPARE(spin->minimum(), 5);
  QCOMPARE(spin->maximum(), 100);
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
    QVERIFY(!CheckBox->isEnabled());
    QVERIFY(!item->isEnabled());
    QCOMPARE(CheckBox->isChecked(), switchOn);
    QCOMPARE(item->isChecked(), switchOn);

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
    QCOMPARE(CheckBox->isChecked(), switchOn);
    QCOMPARE(sixteenBitPlay.load(), xIsB);

    quiet();
    key(panel, Qt::Key_Space);
    se->outputUnit->stop();
    QVERIFY2(se->startRequest.load() || se->playing, "Space didn't start the sound");
    QCOMPARE(panel->test().open().plays, (std::array<int, 3>{1, 1, 2}));
    QCOMPARE(sixteenBitPlay.load(), xIsB);

    // Right on odd trials, wrong on even ones: 3 of 5.
    const bool right = trial % 2 == 1;
    key(panel, (xIsB == right) ? Qt::Key_W : Qt::Key_Q);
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

  QVERIFY(CheckBox->isEnabled());
  QVERIFY(item->isEnabled());
  QCOMPARE(CheckBox->isChecked(), switchOn);
  QCOMPARE(item->isChecked(), switchOn);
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
  key(panel, Qt::Key_Q);
  key(panel, Qt::Key_W);
  key(panel, Qt::Key_2);
  QVERIFY(!CheckBox->isEnabled());

  if (how == QLatin1String("escape")) {
    key(panel, Qt::Key_Escape);
    QTRY_VERIFY(panel.isNull());
  } else if (how == QLatin1String("stop")) {
    QTest::mouseClick(button(panel, QStringLiteral("Stop test")), Qt::LeftButton);
    QCOMPARE(panel->test().state(), BlindTest::State::closedEarly);
    QCOMPARE(text(panel, "result"), QStringLiteral("Closed early after 2 of 16 trials: no p-value."));
    key(panel, Qt::Key_Q);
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
    key(panel, Qt::Key_Q);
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
    BlindTestPanel panel(se, &app_->delegate.sixteenBit(), QFile::encodeName(dir_.filePath(QStringLiteral("hires.wav"))),
                         &app_->window, [x] { return x; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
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
  for (int i = 0; i < 5; ++i) key(panel, Qt::Key_Q);
  QCOMPARE(panel->test().state(), BlindTest::State::finished);
  QCOMPARE(text(panel, "log"),
           QStringLiteral("The log could not be written in %1.").arg(BlindTestPanel::logDirectory()));
  QVERIFY(QFile::remove(BlindTestPanel::logDirectory()));
}

QTEST_MAIN(BlindPanelTest)
#include "blind_panel_test.moc"
