// SPDX-License-Identifier: MIT
// Pause, Resume, Stop and the exact unity volume, by the window's own keys and
// mouse, heard through SDL's disk driver: the capture shows which frames of
// the sound came out, in which order, and the silence between them.

#include "AlertAnswerer.h"
#include "DragAndDrop.h"
#include "PositionPanel.h"
#include "SEPlayer.h"
#include "TransportCapture.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {
constexpr int kRate = 8000;
constexpr int kFrames = 8000;  // one second

// What `run` writes to the process's standard output.
QByteArray stdoutOf(const std::function<void()>& run, const QString& file) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  FILE* sink = std::fopen(QFile::encodeName(file).constData(), "w");
  if (!sink) return {};
  dup2(fileno(sink), STDOUT_FILENO);
  run();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(sink);
  QFile written(file);
  return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}
}  // namespace

class TransportDiskTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void pauseInsertsASilenceAndResumeLosesAndRepeatsNoFrame_data();
  void pauseInsertsASilenceAndResumeLosesAndRepeatsNoFrame();
  void thePauseButtonReadsPauseAndIsOffWhereThereIsNothingToPause();
  void aFileRefusedFromTheDialogOrADropLeavesTheSoundPlayingOn_data();
  void aFileRefusedFromTheDialogOrADropLeavesTheSoundPlayingOn();
  void playFromPositionAfterStopStartsAtTheStart();
  void insideALoopPauseResumesInItAndStopGoesToItsStart();
  void aDoubleClickOnTheSliderMakesTheOutputBitExactAgain();

 private:
  // Opens the sound with its capture going to a new file; the window takes keys.
  void openSound(int frames = kFrames);
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&app_->window, key, modifiers);
  }
  // Waits for the sound to end by itself, then closes it so that the capture is whole.
  std::vector<transport::Piece> finish(bool waitForEnd = true);

  QTemporaryDir dir_;
  QString capture_;
  std::unique_ptr<LaunchedWindow> app_;
};

void TransportDiskTest::init() {
  QVERIFY(dir_.isValid());
  app_ = std::make_unique<LaunchedWindow>();
  QVERIFY(QTest::qWaitForWindowActive(&app_->window));
}

void TransportDiskTest::cleanup() { app_.reset(); }

void TransportDiskTest::openSound(int frames) {
  static int count = 0;
  capture_ = dir_.filePath(QStringLiteral("capture%1.raw").arg(++count));
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(capture_));
  const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("index.wav")));
  QVERIFY(riff::writeFile(path.toStdString(), transport::sound(frames, kRate)));
  app_->delegate.openPath(path);
  QVERIFY(se != nullptr);
  QCOMPARE(se->outputUnit->driver(), std::string("disk"));
}

std::vector<transport::Piece> TransportDiskTest::finish(bool waitForEnd) {
  if (waitForEnd) {
    [&] {
      QVERIFY(QTest::qWaitFor([&] { return app_->delegate.playback().state() == Playback::State::stopped; }, 10000));
    }();
  }
  // A few buffers of silence after the end.
  QTest::qWait(300);
  app_->delegate.playback().close();
  return transport::read(capture_.toStdString());
}

void TransportDiskTest::pauseInsertsASilenceAndResumeLosesAndRepeatsNoFrame_data() {
  // P is Pause/Resume; Space is Play/Pause, which pauses and resumes a sound
  // that has started, never starting it over.
  QTest::addColumn<int>("pauseKey");
  QTest::newRow("P") << int(Qt::Key_P);
  QTest::newRow("Space") << int(Qt::Key_Space);
}

void TransportDiskTest::pauseInsertsASilenceAndResumeLosesAndRepeatsNoFrame() {
  QFETCH(int, pauseKey);
  openSound();
  key(Qt::Key_Space);
  QTest::qWait(350);
  key(Qt::Key(pauseKey));
  QCOMPARE(app_->delegate.playback().state(), Playback::State::paused);
  QCOMPARE(app_->delegate.positionPanel()->pauseButton()->text(), QStringLiteral("Resume"));
  const int64_t held = se->shownFrame();
  QTest::qWait(300);
  QCOMPARE(se->shownFrame(), held);
  key(Qt::Key(pauseKey));
  QCOMPARE(app_->delegate.playback().state(), Playback::State::playing);
  QCOMPARE(app_->delegate.positionPanel()->pauseButton()->text(), QStringLiteral("Pause"));
  const std::vector<transport::Piece> pieces = finish();
  const std::string seen = transport::text(pieces);
  const std::vector<transport::Piece> sound = transport::sounding(pieces);
  // The whole sound once, in two parts that join exactly, with silence between.
  QVERIFY2(sound.size() == 2, seen.c_str());
  QVERIFY2(sound[0].first == 0 && sound[1].first == sound[0].length, seen.c_str());
  QVERIFY2(sound[1].first + sound[1].length == kFrames, seen.c_str());
  QVERIFY2(transport::gaps(pieces) == 1, seen.c_str());
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].silent() && !pieces[i - 1].silent()) QVERIFY2(pieces[i].length >= kRate / 5, seen.c_str());
  }
}

void TransportDiskTest::thePauseButtonReadsPauseAndIsOffWhereThereIsNothingToPause() {
  QPushButton* pause = app_->delegate.positionPanel()->pauseButton();
  const auto shows = [&](const char* text, bool enabled) {
    return pause->text() == QLatin1String(text) && pause->isEnabled() == enabled;
  };
  QVERIFY(shows("Pause", false));  // no sound
  openSound();
  const struct {
    Qt::Key key;
    const char* text;
    bool enabled;
  } steps[] = {
      {Qt::Key_unknown, "Pause", false},  // freshly opened
      {Qt::Key_Space, "Pause", true},     {Qt::Key_Space, "Resume", true}, {Qt::Key_Space, "Pause", true},
      {Qt::Key_P, "Resume", true},        {Qt::Key_S, "Pause", false},     {Qt::Key_P, "Pause", true},
  };
  int step = 0;
  for (const auto& s : steps) {
    if (s.key != Qt::Key_unknown) key(s.key);
    QVERIFY2(shows(s.text, s.enabled), qPrintable(QStringLiteral("step %1: \"%2\" %3")
                                                      .arg(step)
                                                      .arg(pause->text())
                                                      .arg(pause->isEnabled() ? "on" : "off")));
    ++step;
  }
  // Pressed, it does what P does.
  QTest::mouseClick(pause, Qt::LeftButton);
  QCOMPARE(app_->delegate.playback().state(), Playback::State::paused);
}

void TransportDiskTest::aFileRefusedFromTheDialogOrADropLeavesTheSoundPlayingOn_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Open dialog") << QStringLiteral("dialog");
  QTest::newRow("drop") << QStringLiteral("drop");
}

void TransportDiskTest::aFileRefusedFromTheDialogOrADropLeavesTheSoundPlayingOn() {
  QFETCH(QString, how);
  // Long enough to outlast a slow dialog on a busy machine.
  constexpr int frames = 4 * kFrames;
  openSound(frames);
  SEPlayer* playing = se;
  const QString bad = dir_.filePath(QStringLiteral("notes.wav"));
  {
    QFile text(bad);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("shopping list: bread, milk\n");
  }
  key(Qt::Key_Space);
  QTest::qWait(300);
  AlertAnswerer alerts;
  const QByteArray console = stdoutOf(
      [&] {
        if (how == QLatin1String("dialog")) {
          QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->selectFile(bad);
            static_cast<QDialog*>(dialog)->accept();
          });
          app_->delegate.open();
        } else {
          QMimeData mime;
          mime.setUrls({QUrl::fromLocalFile(bad)});
          dragAndDrop(app_->window, mime, QPoint(20, 20));
        }
      },
      dir_.filePath(QStringLiteral("console.txt")));
  // Told as at the start, then nothing else: the same player plays on.
  QCOMPARE(alerts.count, 1);
  QCOMPARE(alerts.title, QStringLiteral("エラー"));
  QVERIFY2(alerts.texts.join(QLatin1Char('|')).contains(QStringLiteral("RIFF tag Error.")), qPrintable(alerts.texts.join(QLatin1Char('|'))));
  // The test's own log shares the output (an answered alert's text runs over
  // lines); the program's line is there once.
  QCOMPARE(console.split('\n').count("RIFF tag Error."), 1);
  QCOMPARE(se, playing);
  QCOMPARE(app_->delegate.playback().state(), Playback::State::playing);
  QVERIFY(app_->delegate.playback().path().endsWith("index.wav"));
  // Heard: the whole sound once, with no gap and nothing repeated.
  const std::vector<transport::Piece> pieces = finish();
  const std::string seen = transport::text(pieces);
  const std::vector<transport::Piece> sound = transport::sounding(pieces);
  QVERIFY2(sound.size() == 1 && sound[0].first == 0 && sound[0].length == frames, seen.c_str());
}

void TransportDiskTest::playFromPositionAfterStopStartsAtTheStart() {
  openSound();
  key(Qt::Key_Space);
  QTest::qWait(350);
  key(Qt::Key_S);
  QCOMPARE(app_->delegate.playback().state(), Playback::State::stopped);
  QCOMPARE(se->shownFrame(), 0);
  QTest::qWait(200);
  key(Qt::Key_Space, Qt::ShiftModifier);
  const std::vector<transport::Piece> pieces = finish();
  const std::string seen = transport::text(pieces);
  const std::vector<transport::Piece> sound = transport::sounding(pieces);
  // Cut short by Stop, then whole from the start.
  QVERIFY2(sound.size() == 2, seen.c_str());
  QVERIFY2(sound[0].first == 0 && sound[0].length > 0 && sound[0].length < kFrames, seen.c_str());
  QVERIFY2(sound[1].first == 0 && sound[1].length == kFrames, seen.c_str());
  QVERIFY2(transport::gaps(pieces) == 1, seen.c_str());
}

void TransportDiskTest::insideALoopPauseResumesInItAndStopGoesToItsStart() {
  openSound();
  constexpr int kFirst = 2000;
  constexpr int kEnd = 4000;
  app_->delegate.positionPanel()->select(kFirst, kEnd);
  key(Qt::Key_L);
  QVERIFY(se->loopOn.load());
  key(Qt::Key_Space);
  QTest::qWait(400);
  key(Qt::Key_P);
  QTest::qWait(300);
  key(Qt::Key_P);
  QTest::qWait(400);
  key(Qt::Key_S);
  QCOMPARE(se->shownFrame(), kFirst);
  QTest::qWait(200);
  key(Qt::Key_Space, Qt::ShiftModifier);
  QTest::qWait(150);
  const std::vector<transport::Piece> pieces = finish(false);
  const std::string seen = transport::text(pieces);
  // The loop's range over and over with nothing lost or repeated, across
  // the pause (the first silence) too; after Stop (the second), the range
  // from its start again.
  QVERIFY2(transport::gaps(pieces) == 2, seen.c_str());
  long expected = kFirst;
  int silences = 0;
  bool sounded = false;
  for (const transport::Piece& piece : pieces) {
    if (piece.silent()) {
      if (sounded && ++silences == 2) expected = kFirst;
      continue;
    }
    sounded = true;
    QVERIFY2(piece.first == expected, seen.c_str());
    QVERIFY2(piece.first + piece.length <= kEnd, seen.c_str());
    expected = piece.first + piece.length;
    if (expected == kEnd) expected = kFirst;
  }
}

void TransportDiskTest::aDoubleClickOnTheSliderMakesTheOutputBitExactAgain() {
  openSound();
  slider->setValue(875);
  QCOMPARE(se->outputUnit->volume(), 3.1622777f);  // +10 dB
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = option.sliderValue = slider->value();
  const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  QTest::mouseDClick(slider, Qt::LeftButton, {}, handle.center());
  QCOMPARE(slider->value(), 750);
  QCOMPARE(se->outputUnit->volume(), 1.0f);
  key(Qt::Key_Space);
  const std::vector<transport::Piece> pieces = finish();
  const std::string seen = transport::text(pieces);
  const std::vector<transport::Piece> sound = transport::sounding(pieces);
  QVERIFY2(sound.size() == 1 && sound[0].first == 0 && sound[0].length == kFrames, seen.c_str());
}

QTEST_MAIN(TransportDiskTest)
#include "transport_disk_test.moc"
