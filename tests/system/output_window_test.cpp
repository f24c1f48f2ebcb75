// SPDX-License-Identifier: MIT
// The real window against a PulseAudio server of the test's own (started by
// output_path_test.sh, whose default sink takes only 16 bits): the status
// bar's verdict, the Output details dialog, the device menu, and a choice
// of device that moves the sound there, seen in that sink's monitor.

#include "VolumeModel.h"
#include "BlindTestPanel.h"
#include "OutputPanel.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {
const QString kS16 = QStringLiteral("Velmora-s16le-44100");
const QString kS32 = QStringLiteral("Velmora-s32le-44100");
const QString kS48 = QStringLiteral("Velmora-s32le-48000");
const QString kS96 = QStringLiteral("Velmora-s32le-96000");
// The longest a wait for an event may take here, on a busy machine.
constexpr int kPatienceMs = 60000;

// Values in a capture of interleaved s32le that are not zero.
int nonzeroValues(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = f.readAll();
  int n = 0;
  for (int i = 0; i + 4 <= bytes.size(); i += 4) {
    int32_t v;
    std::memcpy(&v, bytes.constData() + i, 4);
    n += v != 0;
  }
  return n;
}

// Records a sink's monitor until destroyed.
struct Recording {
  Recording(const QString& sink, const QString& path) {
    process.setStandardOutputFile(path);
    process.start(QStringLiteral("parec"), {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                                            QStringLiteral("--format=s32le"), QStringLiteral("--rate=44100"),
                                            QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    process.waitForStarted();
  }
  ~Recording() {
    process.terminate();
    process.waitForFinished(3000);
  }
  QProcess process;
};
}  // namespace

class OutputWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).clear();
    app_ = std::make_unique<LaunchedWindow>();
  }
  void cleanup() { app_.reset(); }

  void theStatusBarWarnsOfTheSixteenBitSink();
  void outputDetailsListEveryStage();
  void theVolumeSliderOffUnityIsNamedAsScaling();
  void theDeviceMenuListsTheSinksAfterDefault();
  void choosingADeviceMovesTheSoundThereAndIsRemembered();
  void theBlindTestIsRefusedOnTheSixteenBitSinkAndRunsOnTheThirtyTwoBitOne();
  void aOneNinetyTwoKilohertzFileOnANinetySixKilohertzSinkIsBitExact();

 private:
  OutputPanel* panel() const { return app_->delegate.outputPanel(); }
  QString verdict() const { return panel()->statusText()->text(); }
  bool open(const char* variable = "VELMORA_PATH_WAV") {
    app_->delegate.openPath(qgetenv(variable));
    // A hi-res file is filtered on worker threads before its player comes.
    return QTest::qWaitFor([] { return se != nullptr; }, kPatienceMs) && QTest::qWaitFor([this] { return verdict().startsWith(QStringLiteral("Output: ")) &&
                                           !verdict().contains(QStringLiteral("finding out")); },
                           kPatienceMs);
  }
  QAction* deviceAction(const QString& text) const {
    emit panel()->deviceMenu()->aboutToShow();
    for (QAction* a : panel()->deviceMenu()->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }

  std::unique_ptr<LaunchedWindow> app_;
};

void OutputWindowTest::theStatusBarWarnsOfTheSixteenBitSink() {
  QVERIFY(open());
  QCOMPARE(panel()->statusText()->parentWidget(), app_->window.statusBar());
  QVERIFY2(verdict().startsWith(QStringLiteral("Output: ") + kS16 + QStringLiteral(" cuts every sample to 16 bits")),
           qPrintable(verdict()));
  QVERIFY(verdict().contains(QStringLiteral("default-sample-format = s32le")));
  QVERIFY(panel()->statusText()->toolTip().contains(QStringLiteral("Sink ") + kS16 + QStringLiteral(": s16le")));
  QLabel* icon = panel()->statusIcon();
  QVERIFY(icon->property("warning").toBool());
  QVERIFY(!icon->pixmap().isNull());
}

void OutputWindowTest::outputDetailsListEveryStage() {
  QVERIFY(open());
  auto* details = app_->window.findChild<QAction*>(QStringLiteral("actionOutputDetails"));
  QVERIFY(details);
  details->trigger();
  auto* dialog = app_->window.findChild<QDialog*>(QStringLiteral("outputDetails"));
  QVERIFY(dialog && dialog->isVisible());
  const QString text = dialog->findChild<QLabel*>()->text();
  QVERIFY2(text.contains(QStringLiteral("cuts every sample to 16 bits")), qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("Our stream: s32le, 44100 Hz, volume 100 %")));
  QVERIFY(text.contains(QStringLiteral("Server: PulseAudio ")));
  QVERIFY(text.contains(QStringLiteral("Sink ") + kS16 + QStringLiteral(": s16le, 44100 Hz, volume 100 %")));
  QVERIFY(text.contains(QStringLiteral("Device: none")));
}

void OutputWindowTest::theVolumeSliderOffUnityIsNamedAsScaling() {
  QVERIFY(open());
  const QString scaling = QStringLiteral("Velmora's volume is 50 %, which scales every sample");
  QVERIFY(!panel()->statusText()->toolTip().contains(scaling));
  slider->setValue(675);  // −6.0 dB, ×0.501
  QVERIFY2(panel()->statusText()->toolTip().contains(scaling), qPrintable(panel()->statusText()->toolTip()));
  // The 16-bit cut still comes first.
  QVERIFY(verdict().contains(QStringLiteral("cuts every sample to 16 bits")));
  slider->setValue(VolumeModel::kUnitySteps);
  QVERIFY(!panel()->statusText()->toolTip().contains(QStringLiteral("scales every sample")));
}

void OutputWindowTest::theDeviceMenuListsTheSinksAfterDefault() {
  emit panel()->deviceMenu()->aboutToShow();
  QStringList texts;
  for (QAction* a : panel()->deviceMenu()->actions()) texts << a->text();
  // Default, the four sinks, and the direct path's submenu.
  QVERIFY2(texts.size() == 6 && texts.front() == QStringLiteral("Default"), qPrintable(texts.join(',')));
  QVERIFY2(texts.back() == QStringLiteral("Directly to an ALSA device"), qPrintable(texts.join(',')));
  for (const QString& sink : {kS16, kS32, kS48, kS96}) QVERIFY2(texts.contains(sink), qPrintable(texts.join(',')));
  QVERIFY(deviceAction(QStringLiteral("Default"))->isChecked());
}

void OutputWindowTest::choosingADeviceMovesTheSoundThereAndIsRemembered() {
  QVERIFY(open());
  const float volume = se->outputUnit->volume();
  QAction* choice = deviceAction(kS32);
  QVERIFY(choice);
  choice->trigger();
  QVERIFY(QTest::qWaitFor([this] { return verdict().contains(QStringLiteral("bit-exact")); }, kPatienceMs));
  QCOMPARE(verdict(), QStringLiteral("Output: bit-exact to ") + kS32 + QStringLiteral(" (s32le, 44100 Hz)"));
  QCOMPARE(se->outputUnit->openDevice(), kS32.toStdString());
  QCOMPARE(se->outputUnit->volume(), volume);
  QCOMPARE(panel()->chosenDevice(), kS32.toStdString());
  QVERIFY(deviceAction(kS32)->isChecked());

  QTemporaryDir dir;
  {
    Recording chosen(QStringLiteral("v32"), dir.filePath("v32.raw"));
    Recording former(QStringLiteral("v16"), dir.filePath("v16.raw"));
    // Both record once their monitors' silence arrives.
    (void)QTest::qWaitFor([&] { return QFileInfo(dir.filePath("v32.raw")).size() > 0 && QFileInfo(dir.filePath("v16.raw")).size() > 0; },
                          kPatienceMs);
    // Reopened paused: nothing until Play.
    QCOMPARE(nonzeroValues(dir.filePath("v32.raw")), 0);
    app_->delegate.play();
    // A second of sound, however long a busy machine takes to bring it.
    (void)QTest::qWaitFor([&] { return nonzeroValues(dir.filePath("v32.raw")) > 44100; }, kPatienceMs);
  }
  QVERIFY2(nonzeroValues(dir.filePath("v32.raw")) > 44100, "the chosen sink got no sound");
  QCOMPARE(nonzeroValues(dir.filePath("v16.raw")), 0);

  // The next file opens on the remembered device.
  QVERIFY(open());
  QCOMPARE(se->outputUnit->openDevice(), kS32.toStdString());
}

void OutputWindowTest::theBlindTestIsRefusedOnTheSixteenBitSinkAndRunsOnTheThirtyTwoBitOne() {
  QDir(BlindTestPanel::logDirectory()).removeRecursively();
  QVERIFY(open());
  QVERIFY(verdict().contains(QStringLiteral("cuts every sample to 16 bits")));
  // Ctrl+T, Enter, as a user would.
  app_->window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&app_->window));
  QTest::keyClick(&app_->window, Qt::Key_T, Qt::ControlModifier);
  auto* blind = app_->window.findChild<BlindTestPanel*>();
  QVERIFY(blind);
  QVERIFY(QTest::qWaitForWindowActive(blind));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(blind->test().state(), BlindTest::State::setup);
  // The reason and the fix, in the status bar's words.
  const QString path = blind->findChild<QLabel*>(QStringLiteral("path"))->text();
  QVERIFY2(path.contains(verdict()), qPrintable(path + QStringLiteral(" | ") + verdict()));
  QVERIFY(path.contains(QStringLiteral("default-sample-format = s32le")));
  QVERIFY(QDir(BlindTestPanel::logDirectory()).entryList(QDir::Files).isEmpty());

  // Playback → Output device → the s32le sink; then the same keys start the test.
  QAction* choice = deviceAction(kS32);
  QVERIFY(choice);
  choice->trigger();
  QVERIFY(QTest::qWaitFor([this] { return verdict().contains(QStringLiteral("bit-exact")); }, kPatienceMs));
  blind->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(blind));
  QVERIFY(blind->findChild<QLabel*>(QStringLiteral("path"))->text().isEmpty());
  auto* spin = blind->findChild<QSpinBox*>();
  spin->setFocus();
  QTest::keyClick(spin, Qt::Key_Return);
  QVERIFY(blind->test().running());
  blind->stopTest();
  QFile log(blind->logPath());
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  QVERIFY2(text.contains(QStringLiteral("\nOutput: bit-exact to ") + kS32 + QStringLiteral(" (s32le, 44100 Hz)\n")),
           qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("\n  • Sink ") + kS32 + QStringLiteral(": s32le, 44100 Hz, volume 100 %\n")),
           qPrintable(text));
  blind->close();
  // Back to the default sink for whatever runs next.
  deviceAction(QStringLiteral("Default"))->trigger();
}

// The file plays at 96 kHz, every other frame dropped, so the sink at 96 kHz
// takes our stream as it is: the panel must judge by the rate we play at.
void OutputWindowTest::aOneNinetyTwoKilohertzFileOnANinetySixKilohertzSinkIsBitExact() {
  QAction* choice = deviceAction(kS96);
  QVERIFY(choice);
  choice->trigger();
  QVERIFY(open("VELMORA_PATH_WAV192"));
  QCOMPARE(se->wave->sampleRate, 192000);
  QCOMPARE(se->outputUnit->openDevice(), kS96.toStdString());
  QCOMPARE(verdict(), QStringLiteral("Output: bit-exact to ") + kS96 + QStringLiteral(" (s32le, 96000 Hz)"));
  QVERIFY2(panel()->statusText()->toolTip().contains(QStringLiteral("Our stream: s32le, 96000 Hz")),
           qPrintable(panel()->statusText()->toolTip()));
}

QTEST_MAIN(OutputWindowTest)
#include "output_window_test.moc"
