// SPDX-License-Identifier: MIT
// The window when its sound server is missing at launch, goes away while a
// file plays and comes back (run by output_lost_test.sh, which gives the
// commands that start and kill the test's own PulseAudio daemon): what the
// status bar says, that the position stops with the sound, that nothing
// plays on its own once the output is back, and that Play then reaches the
// sink, seen in its monitor; and that the output path's watch alone, losing
// its server while SDL's stream still plays, marks the output lost. The
// functions run in order, on one window.

#include "AlertAnswerer.h"
#include "OutputPanel.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <cstring>
#include <memory>

namespace {

const QString kLost = QStringLiteral("Output lost: the sound server went away");
const QString kBack = QStringLiteral("Output back");
// A question every 2 s, answered within 1 s, and the reopening; four times
// that for a busy machine.
constexpr int kBackWithinMs = 20000;
// The longest a wait for an event may take here.
constexpr int kPatienceMs = 60000;

bool control(const char* what) {
  return QProcess::execute(QStringLiteral("bash"), {QString::fromLocal8Bit(qgetenv("VELMORA_LOST_CONTROL")),
                                                    QString::fromLatin1(what),
                                                    QString::fromLocal8Bit(qgetenv("VELMORA_LOST_DIR"))}) == 0;
}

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

// Ends the server's connection to the output path's watch in this process,
// as the server going away would end it, while SDL's own stays; false when
// no such client was found or the server refused. pactl has no command for it.
class WatchDropper {
 public:
  bool run() {
    loop_ = pa_mainloop_new();
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "output lost test");
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_context_set_state_callback(context_, &WatchDropper::onState, this);
    QElapsedTimer clock;
    clock.start();
    while (!done_ && clock.elapsed() < 10000) {
      if (pa_mainloop_iterate(loop_, 0, nullptr) < 0) break;
      QThread::msleep(1);
    }
    return killed_;
  }
  ~WatchDropper() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }

 private:
  static void onState(pa_context* c, void* self) {
    auto* d = static_cast<WatchDropper*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
      pa_operation_unref(pa_context_get_client_info_list(c, &WatchDropper::onClient, self));
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      d->done_ = true;
    }
  }
  static void onClient(pa_context* c, const pa_client_info* info, int eol, void* self) {
    auto* d = static_cast<WatchDropper*>(self);
    if (eol) {
      if (d->watch_ == PA_INVALID_INDEX) {
        d->done_ = true;
      } else {
        pa_operation_unref(pa_context_kill_client(c, d->watch_, &WatchDropper::onKilled, self));
      }
      return;
    }
    // The watch names itself; the process tells ours from any other Velmora.
    const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (name && pid && std::strcmp(name, "Velmora output check") == 0 &&
        QByteArray(pid) == QByteArray::number(QCoreApplication::applicationPid())) {
      d->watch_ = info->index;
    }
  }
  static void onKilled(pa_context*, int success, void* self) {
    auto* d = static_cast<WatchDropper*>(self);
    d->killed_ = success != 0;
    d->done_ = true;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  uint32_t watch_ = PA_INVALID_INDEX;
  bool done_ = false;
  bool killed_ = false;
};

// Records the sink's monitor until destroyed.
struct Recording {
  explicit Recording(const QString& path) {
    process.setStandardOutputFile(path);
    process.start(QStringLiteral("parec"), {QStringLiteral("--device=v32.monitor"), QStringLiteral("--format=s32le"),
                                            QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                                            QStringLiteral("--raw")});
    process.waitForStarted();
  }
  ~Recording() {
    process.terminate();
    process.waitForFinished(3000);
  }
  QProcess process;
};

}  // namespace

class OutputLostWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).clear();
    app_ = std::make_unique<LaunchedWindow>();
    app_->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app_->window));
  }
  void cleanupTestCase() {
    app_.reset();
    control("--stop");
  }

  void withoutAServerTheStatusBarSaysWhyAndTheOutputComesOnceOneStarts();
  void losingTheServerWhilePlayingSaysSoAndStopsThePosition();
  void theServerBackReopensPausedWhereItWasAndSpacePlaysIntoItsSink();
  void theWatchLosingItsServerAloneMarksTheOutputLost();

 private:
  OutputPanel* panel() const { return app_->delegate.outputPanel(); }
  QString status() const { return panel()->statusText()->text(); }
  bool warningIcon() const {
    return app_->delegate.outputPanel()->statusIcon()->property("warning").toBool();
  }
  // As the listener does: the window comes to the front (an alert may have had
  // it), then Space.
  void pressSpace() {
    app_->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app_->window));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &app_->window;
    QTest::keyClick(target, Qt::Key_Space);
  }
  // Space, then how much sound the sink's monitor got: waits for a second's
  // worth (44100 values), for as long as a busy machine may take.
  int playedValues() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("monitor.raw"));
    {
      Recording monitor(path);
      // The recording runs once the monitor's silence arrives.
      (void)QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, kPatienceMs);
      pressSpace();
      (void)QTest::qWaitFor([&] { return nonzeroValues(path) > 44100; }, kPatienceMs);
    }
    return nonzeroValues(path);
  }

  std::unique_ptr<LaunchedWindow> app_;
  int64_t lostAt_ = -1;
};

void OutputLostWindowTest::withoutAServerTheStatusBarSaysWhyAndTheOutputComesOnceOneStarts() {
  AlertAnswerer alerts;
  app_->delegate.openPath(qgetenv("VELMORA_LOST_WAV"));
  QVERIFY(se);
  QVERIFY(!se->outputUnit->isOpen());
  // The alert gives SDL's reason below its text, and so does the status bar.
  QCOMPARE(alerts.count, 1);
  QVERIFY2(alerts.texts.join('|').contains(QStringLiteral("Audio Unit Error.\n\nCould not")),
           qPrintable(alerts.texts.join('|')));
  QVERIFY2(status().startsWith(QStringLiteral("No sound output: Could not")) && status().contains("PulseAudio"),
           qPrintable(status()));
  QVERIFY(warningIcon());

  QElapsedTimer clock;
  QVERIFY(control("--start"));
  clock.start();
  QTRY_COMPARE_WITH_TIMEOUT(status(), kBack, kBackWithinMs);
  qInfo("first server: \"Output back\" %lld ms after it answered", static_cast<long long>(clock.elapsed()));
  QVERIFY(!warningIcon());
  QVERIFY(se->outputUnit->isOpen());
  QCOMPARE(se->shownFrame(), int64_t{0});
  QVERIFY2(playedValues() > 44100, "Space after the server came gave no sound");
}

void OutputLostWindowTest::losingTheServerWhilePlayingSaysSoAndStopsThePosition() {
  QVERIFY(QTest::qWaitFor([] { return se->shownFrame() > 0; }, kPatienceMs));
  QElapsedTimer clock;
  clock.start();
  QVERIFY(control("--stop"));
  QTRY_COMPARE_WITH_TIMEOUT(status(), kLost, kPatienceMs);
  qInfo("server killed: \"Output lost\" %lld ms after the kill", static_cast<long long>(clock.elapsed()));
  QVERIFY(warningIcon());
  const int64_t where = se->shownFrame();
  QTest::qWait(600);
  QCOMPARE(se->shownFrame(), where);
  // Play can't move it either while there is no output.
  pressSpace();
  QTest::qWait(600);
  QCOMPARE(se->shownFrame(), where);
  lostAt_ = where;
}

void OutputLostWindowTest::theServerBackReopensPausedWhereItWasAndSpacePlaysIntoItsSink() {
  QVERIFY(se->outputUnit->isOpen());
  QElapsedTimer clock;
  QVERIFY(control("--start"));
  clock.start();
  QTRY_COMPARE_WITH_TIMEOUT(status(), kBack, kBackWithinMs);
  qInfo("server restarted: \"Output back\" %lld ms after it answered", static_cast<long long>(clock.elapsed()));
  QVERIFY(!warningIcon());
  // Paused where the sound stopped: nothing plays on its own.
  QCOMPARE(se->shownFrame(), lostAt_);
  QTest::qWait(600);
  QCOMPARE(se->shownFrame(), lostAt_);
  QVERIFY2(playedValues() > 44100, "Space after the server came back gave no sound");
  // The note gives way to the verdict on the new path.
  QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QStringLiteral("Output: bit-exact")), OutputPanel::kBackNoteMs + kPatienceMs);
}

void OutputLostWindowTest::theWatchLosingItsServerAloneMarksTheOutputLost() {
  // Playing since the last Space, on a server that stays: SDL sees nothing go.
  QVERIFY(QTest::qWaitFor([this] { return se->outputUnit->isOpen() && se->shownFrame() > lostAt_; }, 5000));
  QVERIFY(!warningIcon());
  QVERIFY(WatchDropper().run());
  QTRY_COMPARE_WITH_TIMEOUT(status(), kLost, 3000);
  QVERIFY(warningIcon());
  // Stopped with the word, although SDL's stream was never cut.
  const int64_t where = se->shownFrame();
  QTest::qWait(600);
  QCOMPARE(se->shownFrame(), where);
  // The server never went: the next question finds it, and the output is back.
  QTRY_COMPARE_WITH_TIMEOUT(status(), kBack, kBackWithinMs);
  QVERIFY(!warningIcon());
}

QTEST_MAIN(OutputLostWindowTest)
#include "output_lost_window_test.moc"
