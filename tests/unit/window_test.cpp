// SPDX-License-Identifier: MIT
// The window as main() builds it, driven through its controls, its menu and
// the path a chosen file takes, under the offscreen platform.

#include "AlertAnswerer.h"
#include "PositionPanel.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "VolumeModel.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString kAlertTitle = QStringLiteral("エラー");

// A frame as the layout gives it (origin bottom-left, y up) in the content
// view's own coordinates.
QRect fromBottomLeft(const QRect& frame) {
  return QRect(frame.x(), VelmoraAppDelegate::kContentHeight - frame.y() - frame.height(), frame.width(),
               frame.height());
}

// Whole frames of PCM whose bytes are never all zero.
riff::Bytes pcmFile(int channels, int rate, int bits, int blockAlign, int frames) {
  riff::Bytes data;
  for (int i = 0; i < frames * blockAlign; ++i) data.push_back(static_cast<uint8_t>(0x11 + i % 0xE0));
  return riff::file({riff::fmt(1, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                               static_cast<uint16_t>(bits), static_cast<uint16_t>(blockAlign)),
                     riff::chunk("data", data, true)});
}

// Rows of a widget's rendering that hold any ink (anti-aliased edges included).
int inkRows(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 235) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

QWidget* globalNamed(const QString& name) {
  if (name == QLatin1String("CheckBox")) return CheckBox;
  if (name == QLatin1String("slider")) return slider;
  if (name == QLatin1String("volLab")) return volLab;
  if (name == QLatin1String("volValue")) return volValue;
  if (name == QLatin1String("fileLab")) return fileLab;
  if (name == QLatin1String("freqLab")) return freqLab;
  if (name == QLatin1String("bitsLab")) return bitsLab;
  if (name == QLatin1String("channelLab")) return channelLab;
  return nullptr;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void buildsEachControlInOrderWithItsFrameTextAndLook_data();
  void buildsEachControlInOrderWithItsFrameTextAndLook();
  void startsWithTheSwitchOffAndTheVolumeAtOne();
  void offersTheActionsOnTheKeyboard_data();
  void offersTheActionsOnTheKeyboard();
  void showsEachSliderPositionAndSetsItsVolume_data();
  void showsEachSliderPositionAndSetsItsVolume();
  void labelsAnOpenedFileWithItsNameAndFormat_data();
  void labelsAnOpenedFileWithItsNameAndFormat();
  void drawsEveryLabelWithoutCuttingItsGlyphs();
  void playStartsTheSoundOnlyWhenAFileIsOpen_data();
  void playStartsTheSoundOnlyWhenAFileIsOpen();
  void keepsTheSwitchAndItsMenuItemInStep_data();
  void keepsTheSwitchAndItsMenuItemInStep();
  void alertsARefusedVolumeAndStillShowsItsNumber_data();
  void alertsARefusedVolumeAndStillShowsItsNumber();
  void closingTheWindowWhilePlayingQuitsTheApplication();
  void cancellingOpenChangesNothing_data();
  void cancellingOpenChangesNothing();
  void openingAnotherFileReleasesTheFirstSoundBeforeItsOwnOutput();
  void showsTheTimeAsMinutesSecondsAndTenths_data();
  void showsTheTimeAsMinutesSecondsAndTenths();
  void arrowKeysSeekFiveSecondsInsideTheSound_data();
  void arrowKeysSeekFiveSecondsInsideTheSound();
  void bracketsMarkTheLoopAndLSwitchesIt_data();
  void bracketsMarkTheLoopAndLSwitchesIt();
  void barShowsTheLoopsRangeAndTakesClicksAndDrags();

 private:
  QWidget* content() const { return app_->window.centralWidget(); }
  QPushButton* button(const QString& text) const;
  QAction* action(const char* name) const { return app_->window.findChild<QAction*>(QLatin1String(name)); }
  // Writes the bytes as `name` in the test's directory and opens them as the
  // dialog would; whether a player came of it.
  bool open(const QString& name, const riff::Bytes& bytes);

  PositionPanel* panel() const { return content()->findChild<PositionPanel*>(); }
  // A file of `seconds` of 8-bit mono at 8000 Hz opened, the window active for its keys.
  void openSeconds(int seconds);
  // The player's loop as the renderer reads it.
  static Timeline::Range playerLoop() {
    const uint64_t range = se->loopRange.load();
    return {static_cast<int64_t>(range >> 32), static_cast<int64_t>(range & 0xFFFFFFFFu)};
  }

  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void WindowTest::init() {
  QVERIFY(dir_.isValid());
  // A stale switch state shows whether launching sets the flag itself.
  sixteenBitPlay.store(true);
  app_ = std::make_unique<LaunchedWindow>();
}

void WindowTest::cleanup() {
  app_.reset();
}

QPushButton* WindowTest::button(const QString& text) const {
  for (QPushButton* b : content()->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

bool WindowTest::open(const QString& name, const riff::Bytes& bytes) {
  const QString path = dir_.filePath(name);
  if (!riff::writeFile(QFile::encodeName(path).toStdString(), bytes)) return false;
  app_->delegate.openPath(QFile::encodeName(path));
  // A hi-res file is filtered on worker threads before it plays.
  return QTest::qWaitFor([] { return se != nullptr; }, 10000);
}

void WindowTest::buildsEachControlInOrderWithItsFrameTextAndLook_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("global");
  QTest::addColumn<QRect>("frame");  // origin bottom-left
  QTest::addColumn<QString>("text");

  QTest::newRow("Open button") << 0 << "QPushButton" << "" << QRect(10, 150, 200, 60) << "Open";
  QTest::newRow("Play button") << 1 << "QPushButton" << "" << QRect(10, 80, 200, 60) << "Play";
  QTest::newRow("16-bit switch") << 2 << "QCheckBox" << "CheckBox" << QRect(230, 150, 240, 60)
                                 << "16 bit Play (Switchable on playing)";
  QTest::newRow("volume slider") << 3 << "QSlider" << "slider" << QRect(10, 6, 400, 40) << "";
  QTest::newRow("volume caption") << 4 << "QLabel" << "volLab" << QRect(190, 30, 100, 30) << "Volume";
  QTest::newRow("volume value") << 5 << "QLabel" << "volValue" << QRect(416, 8, 100, 30) << "×1.00";
  // The two labels whose texts reach below the baseline are 24 high about the centre of 20.
  // Elides a long name where the window ends.
  QTest::newRow("file name") << 6 << "ElidedLabel" << "fileLab" << QRect(10, 318, 1000, 24) << "File:";
  QTest::newRow("sampling frequency") << 7 << "QLabel" << "freqLab" << QRect(10, 288, 500, 24)
                                      << "SamplingFrequency:";
  QTest::newRow("bits") << 8 << "QLabel" << "bitsLab" << QRect(10, 260, 500, 20) << "bits";
  QTest::newRow("channels") << 9 << "QLabel" << "channelLab" << QRect(10, 230, 500, 20) << "channel";
  // Below the controls' area, across the window.
  QTest::newRow("position panel") << 10 << "PositionPanel" << "" << QRect(0, -64, 640, 64) << "";
}

void WindowTest::buildsEachControlInOrderWithItsFrameTextAndLook() {
  QFETCH(int, order);
  QFETCH(QString, kind);
  QFETCH(QString, global);
  QFETCH(QRect, frame);
  QFETCH(QString, text);

  QList<QWidget*> controls = content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // The notes beside the frequency, the bits label, the channel label and the switch, and the
  // analysis's facts line, have their own look and tests.
  controls.removeIf([](const QWidget* w) {
    return w->objectName() == QLatin1String("bitsInUse") || w->objectName() == QLatin1String("reducedVersionNote") ||
           w->objectName() == QLatin1String("floatNote") || w->objectName() == QLatin1String("channelNote") ||
           w->objectName() == QLatin1String("rateNote") || w->objectName() == QLatin1String("integrityNote") ||
           w->objectName() == QLatin1String("analysisFacts");
  });
  QCOMPARE(controls.size(), 11);
  QWidget* control = controls.at(order);
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  if (!global.isEmpty()) QCOMPARE(control, globalNamed(global));
  QCOMPARE(control->geometry(), fromBottomLeft(frame));
  QVERIFY(control->isVisible());
  QVERIFY(control->isEnabled());

  if (auto* b = qobject_cast<QAbstractButton*>(control)) QCOMPARE(b->text(), text);
  if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->font().pixelSize(), 20);
    QCOMPARE(label->font().family(), QApplication::font().family());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!label->autoFillBackground());
    QCOMPARE(label->frameShape(), QFrame::NoFrame);
    QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  }
}

void WindowTest::startsWithTheSwitchOffAndTheVolumeAtOne() {
  QVERIFY(se == nullptr);
  QVERIFY(!CheckBox->isChecked());
  QVERIFY(!sixteenBitPlay.load());
  QVERIFY(!action("actionSixteenBit")->isChecked());
  QCOMPARE(slider->orientation(), Qt::Horizontal);
  QCOMPARE(slider->minimum(), 0);
  QCOMPARE(slider->maximum(), 1000);
  QCOMPARE(slider->value(), 750);
  QVERIFY(slider->hasTracking());
  QCOMPARE(app_->window.windowTitle(), QStringLiteral("Velmora"));
}

void WindowTest::offersTheActionsOnTheKeyboard_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("shortcut");
  QTest::addColumn<bool>("checkable");
  QTest::newRow("Open") << "actionOpen" << "Ctrl+O" << false;
  QTest::newRow("Quit") << "actionQuit" << "Ctrl+Q" << false;
  QTest::newRow("Play/Pause") << "actionPlayPause" << "Space" << false;
  QTest::newRow("Play from the start") << "actionPlay" << "" << false;
  QTest::newRow("16 bit Play") << "actionSixteenBit" << "Ctrl+B" << true;
  QTest::newRow("Play from position") << "actionPlayFromPosition" << "Shift+Space" << false;
  QTest::newRow("Back 5 s") << "actionSeekBack" << "Left" << false;
  QTest::newRow("Forward 5 s") << "actionSeekForward" << "Right" << false;
  QTest::newRow("Loop start here") << "actionLoopStart" << "[" << false;
  QTest::newRow("Loop end here") << "actionLoopEnd" << "]" << false;
  QTest::newRow("Loop") << "actionLoop" << "L" << true;
  QTest::newRow("Pause/Resume") << "actionPause" << "P" << false;
  QTest::newRow("Stop") << "actionStop" << "S" << false;
  QTest::newRow("Volume ×1.00") << "actionUnityVolume" << "Ctrl+0" << false;
}

void WindowTest::offersTheActionsOnTheKeyboard() {
  QFETCH(QString, name);
  QFETCH(QString, shortcut);
  QFETCH(bool, checkable);
  QAction* a = app_->window.findChild<QAction*>(name);
  QVERIFY(a != nullptr);
  QCOMPARE(a->shortcut(), QKeySequence(shortcut));
  QCOMPARE(a->isCheckable(), checkable);
  // Reachable from the menu bar, so that its shortcut works in the window.
  QVERIFY(!a->associatedObjects().isEmpty());
}

void WindowTest::showsEachSliderPositionAndSetsItsVolume_data() {
  QTest::addColumn<int>("position");
  QTest::addColumn<float>("volume");
  QTest::addColumn<QString>("file");  // when a file is opened: never, before or after the move
  const struct {
    int position;
    float volume;
  } positions[] = {{0, 0.0f}, {875, 3.1622777f}, {1000, 10.0f}};  // +10 dB at 875
  for (const auto& p : positions) {
    for (const char* file : {"never", "before", "after"}) {
      QTest::addRow("%d, file opened %s", p.position, file) << p.position << p.volume << QString::fromLatin1(file);
    }
  }
}

void WindowTest::showsEachSliderPositionAndSetsItsVolume() {
  QFETCH(int, position);
  QFETCH(float, volume);
  QFETCH(QString, file);
  const riff::Bytes sound = pcmFile(1, 44100, 16, 2, 8);
  AlertAnswerer alerts;

  if (file == QLatin1String("before")) QVERIFY(open(QStringLiteral("before.wav"), sound));
  slider->setValue(position);
  if (file == QLatin1String("after")) QVERIFY(open(QStringLiteral("after.wav"), sound));

  QCOMPARE(volValue->text(), VolumeModel::shownText(volume));
  if (file == QLatin1String("never")) {
    QVERIFY(se == nullptr);
  } else {
    QCOMPARE(se->outputUnit->volume(), volume);
  }
  QCOMPARE(alerts.count, 0);
}

void WindowTest::labelsAnOpenedFileWithItsNameAndFormat_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("channels");
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("bits");
  QTest::addColumn<int>("blockAlign");
  QTest::addColumn<QString>("fileText");
  QTest::addColumn<QString>("freqText");
  QTest::addColumn<QString>("bitsText");
  QTest::addColumn<QString>("channelText");

  QTest::newRow("44.1 kHz mono 16-bit") << "mono16.wav" << 1 << 44100 << 16 << 2 << "File: mono16.wav"
                                        << "SamplingFreq: 44100 Hz" << "16 bits" << "Monoral";
  QTest::newRow("192 kHz stereo 24-bit") << "hires.wav" << 2 << 192000 << 24 << 6 << "File: hires.wav"
                                         << "SamplingFreq: 96000 Hz" << "24 bits" << "Stereo";
  QTest::newRow("three channels") << "three.wav" << 3 << 48000 << 16 << 6 << "File: three.wav"
                                  << "SamplingFreq: 48000 Hz" << "16 bits" << "Stereo";
  // The header's bits, not the container's; 96 kHz is the highest plain rate.
  QTest::newRow("20 bits in 3 bytes at 96 kHz") << "twenty.wav" << 2 << 96000 << 20 << 6 << "File: twenty.wav"
                                                << "SamplingFreq: 96000 Hz" << "20 bits" << "Stereo";
  QTest::newRow("name with spaces, percent and upper-case extension")
      << "Take 1 (50%).WAV" << 1 << 8000 << 8 << 1 << "File: Take 1 (50%).WAV" << "SamplingFreq: 8000 Hz"
      << "8 bits" << "Monoral";
}

void WindowTest::labelsAnOpenedFileWithItsNameAndFormat() {
  QFETCH(QString, name);
  QFETCH(int, channels);
  QFETCH(int, rate);
  QFETCH(int, bits);
  QFETCH(int, blockAlign);
  QFETCH(QString, fileText);
  QFETCH(QString, freqText);
  QFETCH(QString, bitsText);
  QFETCH(QString, channelText);

  QVERIFY(open(name, pcmFile(channels, rate, bits, blockAlign, 16)));

  QCOMPARE(fileLab->text(), fileText);
  QCOMPARE(freqLab->text(), freqText);
  QCOMPARE(bitsLab->text(), bitsText);
  QCOMPARE(channelLab->text(), channelText);
  // Beside the rate, how a file above it plays.
  QCOMPARE(app_->delegate.rateNote()->text(),
           rate == 192000 ? QStringLiteral("192 kHz file, played at 96 kHz (filtered by Velmora)") : QString());
  for (QLabel* label : {fileLab, freqLab, bitsLab, channelLab}) {
    QCOMPARE(label->font().pixelSize(), 20);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
  }
  // Opening is not playing.
  QVERIFY(!se->startRequest.load());
}

void WindowTest::drawsEveryLabelWithoutCuttingItsGlyphs() {
  // Descenders and parentheses in the file's name and in the frequency text.
  QVERIFY(open(QStringLiteral("playing (jpg).wav"), pcmFile(2, 192000, 24, 6, 16)));
  for (QLabel* label : {volLab, volValue, fileLab, freqLab, bitsLab, channelLab}) {
    // The same text with room to spare above and below, about the same centre.
    QLabel roomy(label->text());
    roomy.setFont(label->font());
    roomy.setPalette(label->palette());
    roomy.resize(label->width(), label->height() + 20);
    QVERIFY2(inkRows(label) == inkRows(&roomy), qPrintable(label->text()));
  }
}

void WindowTest::playStartsTheSoundOnlyWhenAFileIsOpen_data() {
  QTest::addColumn<bool>("withFile");
  QTest::addColumn<QString>("how");  // button, menu or none
  QTest::addColumn<bool>("started");
  QTest::newRow("no file, Play button") << false << "button" << false;
  QTest::newRow("no file, Play menu item") << false << "menu" << false;
  QTest::newRow("file, Play button") << true << "button" << true;
  QTest::newRow("file, Play menu item") << true << "menu" << true;
  QTest::newRow("file, Play not pressed") << true << "none" << false;
}

void WindowTest::playStartsTheSoundOnlyWhenAFileIsOpen() {
  QFETCH(bool, withFile);
  QFETCH(QString, how);
  QFETCH(bool, started);
  // Two seconds: far longer than one output buffer, so a started sound is still playing.
  if (withFile) QVERIFY(open(QStringLiteral("long.wav"), pcmFile(1, 44100, 16, 2, 88200)));

  if (how == QLatin1String("button")) QTest::mouseClick(button(QStringLiteral("Play")), Qt::LeftButton);
  if (how == QLatin1String("menu")) action("actionPlay")->trigger();
  QTest::qWait(30);

  if (!withFile) {
    QVERIFY(se == nullptr);
    return;
  }
  // Once stopped, the audio thread has left the player's fields alone.
  se->outputUnit->stop();
  QCOMPARE(se->startRequest.load() || se->playing, started);
}

void WindowTest::keepsTheSwitchAndItsMenuItemInStep_data() {
  QTest::addColumn<QString>("steps");  // s: the switch is clicked, m: the menu item is chosen
  QTest::newRow("switch on") << "s";
  QTest::newRow("menu on") << "m";
  QTest::newRow("switch on and off") << "ss";
  QTest::newRow("menu on and off") << "mm";
  QTest::newRow("switch on, menu off") << "sm";
  QTest::newRow("menu on, switch off") << "ms";
  QTest::newRow("alternating four times") << "smsm";
}

void WindowTest::keepsTheSwitchAndItsMenuItemInStep() {
  QFETCH(QString, steps);
  QAction* item = action("actionSixteenBit");
  bool on = false;
  for (const QChar step : steps) {
    if (step == QLatin1Char('s')) {
      QTest::mouseClick(CheckBox, Qt::LeftButton, {}, QPoint(8, CheckBox->height() / 2));
    } else {
      item->trigger();
    }
    on = !on;
    QCOMPARE(CheckBox->isChecked(), on);
    QCOMPARE(item->isChecked(), on);
    QCOMPARE(sixteenBitPlay.load(), on);
  }
}

void WindowTest::alertsARefusedVolumeAndStillShowsItsNumber_data() {
  QTest::addColumn<bool>("withFile");
  QTest::addColumn<float>("volume");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("refused");
  QTest::newRow("above ten") << true << 10.5f << "+20.4 dB" << true;
  QTest::newRow("below zero") << true << -0.5f << "×-0.50" << true;
  QTest::newRow("ten exactly") << true << 10.0f << "+20.0 dB" << false;
  QTest::newRow("above ten without a file") << false << 10.5f << "+20.4 dB" << false;
}

void WindowTest::alertsARefusedVolumeAndStillShowsItsNumber() {
  QFETCH(bool, withFile);
  QFETCH(float, volume);
  QFETCH(QString, shown);
  QFETCH(bool, refused);
  if (withFile) QVERIFY(open(QStringLiteral("volume.wav"), pcmFile(2, 44100, 16, 4, 8)));
  AlertAnswerer alerts;

  app_->delegate.setVolume(volume);

  QCOMPARE(volValue->text(), shown);
  QCOMPARE(slider->value(), 750);
  if (!refused) {
    QCOMPARE(alerts.count, 0);
    if (withFile) QCOMPARE(se->outputUnit->volume(), volume);
    return;
  }
  QCOMPARE(alerts.count, 1);
  QCOMPARE(alerts.title, kAlertTitle);
  QVERIFY2(alerts.texts.contains(QStringLiteral("音量設定エラー")), qPrintable(alerts.texts.join(" | ")));
  QVERIFY(alerts.pressedOk);
  // The output keeps the volume it had: the slider's.
  QCOMPARE(se->outputUnit->volume(), 1.0f);
}

void WindowTest::closingTheWindowWhilePlayingQuitsTheApplication() {
  QVERIFY(open(QStringLiteral("closing.wav"), pcmFile(2, 44100, 16, 4, 88200)));
  app_->delegate.play();
  // Only the delegate may end the event loop here, not Qt's last-window rule.
  QApplication::setQuitOnLastWindowClosed(false);
  QTimer::singleShot(0, &app_->window, &QWidget::close);
  // A bound on a quit that never comes. It goes with this test: fired later,
  // its exit would end every event loop the tests after it start (a dialog's
  // included) the moment they start.
  QTimer bound;
  bound.setSingleShot(true);
  connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  bound.start(60000);
  const int status = QApplication::exec();
  QApplication::setQuitOnLastWindowClosed(true);

  QCOMPARE(status, 0);
  // Quitting leaves the player to the end of the process.
  QVERIFY(se != nullptr);
}

void WindowTest::cancellingOpenChangesNothing_data() {
  QTest::addColumn<bool>("playing");
  QTest::newRow("while a sound plays") << true;
  QTest::newRow("with no file open") << false;
}

void WindowTest::cancellingOpenChangesNothing() {
  QFETCH(bool, playing);
  if (playing) {
    // Long enough to be still playing once the dialog is gone, on a busy machine too.
    QVERIFY(open(QStringLiteral("playing.wav"), pcmFile(2, 48000, 24, 6, 48000 * 30)));
    app_->delegate.play();
    QTest::qWait(30);
  }
  const SEPlayer* player = se;
  const QStringList labels{fileLab->text(), freqLab->text(), bitsLab->text(), channelLab->text(), volValue->text()};
  const QRect geometry = app_->window.geometry();
  // The dialog keeps its history there, away from the user's own.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
  AlertAnswerer alerts;
  // The user presses Escape in the dialog.
  bool sawDialog = false;
  QTimer cancel;
  connect(&cancel, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      sawDialog = true;
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
  });
  cancel.start(20);

  QTest::mouseClick(button(QStringLiteral("Open")), Qt::LeftButton);

  QVERIFY(sawDialog);
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QCOMPARE(se, player);
  QCOMPARE((QStringList{fileLab->text(), freqLab->text(), bitsLab->text(), channelLab->text(), volValue->text()}),
           labels);
  QVERIFY(app_->window.isVisible());
  QCOMPARE(app_->window.geometry(), geometry);
  QCOMPARE(alerts.count, 0);
  if (playing) {
    // The audio thread has played some of it, however late it got to run.
    QTRY_VERIFY_WITH_TIMEOUT(se->framePosition.load() > 0, 60000);
    // Once stopped, the audio thread has left the player's fields alone.
    se->outputUnit->stop();
    QVERIFY(se->playing);
    QVERIFY(se->position > 0);
  }
}

void WindowTest::openingAnotherFileReleasesTheFirstSoundBeforeItsOwnOutput() {
  QVERIFY(open(QStringLiteral("first.wav"), pcmFile(2, 44100, 16, 4, 88200)));
  app_->delegate.play();
  QTest::qWait(30);
  QCOMPARE(AudioOutput::openDevices(), 1);
  AlertAnswerer alerts;

  QVERIFY(open(QStringLiteral("second.wav"), pcmFile(1, 48000, 24, 3, 16)));

  // The first output was closed before the second asked for a device, and
  // only the second's is open now.
  QCOMPARE(se->outputUnit->openElsewhereAtOpen(), 0);
  QVERIFY(se->outputUnit->isOpen());
  QCOMPARE(AudioOutput::openDevices(), 1);
  QCOMPARE(se->wave->sampleRate, 48000);
  QCOMPARE(alerts.count, 0);
}

void WindowTest::openSeconds(int seconds) {
  QVERIFY(open(QStringLiteral("seconds.wav"), pcmFile(1, 8000, 8, 1, 8000 * seconds)));
  app_->window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&app_->window));
}

void WindowTest::showsTheTimeAsMinutesSecondsAndTenths_data() {
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("frames");  // of the file
  QTest::addColumn<int>("seekTo");  // play frames; -1: no seek
  QTest::addColumn<QString>("text");
  QTest::newRow("no file") << 0 << 0 << -1 << "0:00.0 / 0:00.0";
  QTest::newRow("opened") << 44100 << 154350 << -1 << "0:00.0 / 0:03.5";
  QTest::newRow("a tenth is cut, not rounded") << 44100 << 154350 << 66149 << "0:01.4 / 0:03.5";
  QTest::newRow("the last frame stays below the total") << 44100 << 154350 << 154349 << "0:03.4 / 0:03.5";
  QTest::newRow("minutes") << 8000 << 8000 * 75 << 8000 * 61 + 2000 << "1:01.2 / 1:15.0";
  QTest::newRow("a 192 kHz file in its play frames") << 192000 << 192000 * 2 << 48000 << "0:00.5 / 0:02.0";
}

void WindowTest::showsTheTimeAsMinutesSecondsAndTenths() {
  QFETCH(int, rate);
  QFETCH(int, frames);
  QFETCH(int, seekTo);
  QFETCH(QString, text);
  if (rate > 0) QVERIFY(open(QStringLiteral("time.wav"), pcmFile(1, rate, 8, 1, frames)));
  if (seekTo >= 0) panel()->seekTo(seekTo);
  QTest::qWait(2 * PositionPanel::kUpdateMs);
  QCOMPARE(panel()->timeLabel()->text(), text);
  QCOMPARE(panel()->timeLabel()->font().pixelSize(), 20);
}

void WindowTest::arrowKeysSeekFiveSecondsInsideTheSound_data() {
  QTest::addColumn<QString>("keys");  // r: Right, l: Left
  QTest::addColumn<int>("frame");
  QTest::addColumn<QString>("text");
  QTest::newRow("Right") << "r" << 40000 << "0:05.0 / 0:12.0";
  QTest::newRow("Right twice") << "rr" << 80000 << "0:10.0 / 0:12.0";
  QTest::newRow("Right past the end stops at the last frame") << "rrr" << 95999 << "0:11.9 / 0:12.0";
  QTest::newRow("back from the last frame") << "rrrl" << 55999 << "0:06.9 / 0:12.0";
  QTest::newRow("Left before the start stops at the start") << "rl" << 0 << "0:00.0 / 0:12.0";
  QTest::newRow("Left at the start") << "l" << 0 << "0:00.0 / 0:12.0";
}

void WindowTest::arrowKeysSeekFiveSecondsInsideTheSound() {
  QFETCH(QString, keys);
  QFETCH(int, frame);
  QFETCH(QString, text);
  openSeconds(12);
  // The volume slider has the focus, yet the arrows move the sound, not the volume.
  slider->setFocus();
  for (const QChar key : keys) {
    QTest::keyClick(&app_->window, key == QLatin1Char('r') ? Qt::Key_Right : Qt::Key_Left);
  }
  QCOMPARE(se->shownFrame(), frame);
  QCOMPARE(panel()->timeLabel()->text(), text);
  QCOMPARE(panel()->bar()->position(), frame);
  QCOMPARE(slider->value(), 750);
  // Stopped: the seek waits, and nothing plays.
  QVERIFY(!se->startRequest.load());
}

void WindowTest::bracketsMarkTheLoopAndLSwitchesIt_data() {
  QTest::addColumn<QString>("script");  // a number: seek to that second; [, ] or L: that key
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("end");
  QTest::addColumn<bool>("on");
  QTest::addColumn<QString>("text");
  QTest::newRow("[ then ] then L") << "2 [ 7 ] L" << 16000 << 56000 << true << "Loop 0:02.0 – 0:07.0 on";
  QTest::newRow("] alone loops from the start") << "3 ]" << 0 << 24000 << false << "Loop 0:00.0 – 0:03.0 off";
  QTest::newRow("[ alone loops to the end") << "4 [" << 32000 << 96000 << false << "Loop 0:04.0 – 0:12.0 off";
  QTest::newRow("] before [ swaps them") << "5 [ 2 ]" << 16000 << 40000 << false << "Loop 0:02.0 – 0:05.0 off";
  QTest::newRow("a mark on the other end changes nothing") << "5 [ 5 ]" << 40000 << 96000 << false
                                                            << "Loop 0:05.0 – 0:12.0 off";
  QTest::newRow("L twice switches it off again") << "2 [ 7 ] L L" << 16000 << 56000 << false
                                                 << "Loop 0:02.0 – 0:07.0 off";
  QTest::newRow("L without marks loops the whole sound") << "L" << 0 << 96000 << true << "Loop 0:00.0 – 0:12.0 on";
  QTest::newRow("nothing marked shows no loop") << "6" << 0 << 96000 << false << "";
}

void WindowTest::bracketsMarkTheLoopAndLSwitchesIt() {
  QFETCH(QString, script);
  QFETCH(int, first);
  QFETCH(int, end);
  QFETCH(bool, on);
  QFETCH(QString, text);
  openSeconds(12);
  for (const QString& token : script.split(QLatin1Char(' '))) {
    if (token == QLatin1String("[")) {
      QTest::keyClick(&app_->window, Qt::Key_BracketLeft);
    } else if (token == QLatin1String("]")) {
      QTest::keyClick(&app_->window, Qt::Key_BracketRight);
    } else if (token == QLatin1String("L")) {
      QTest::keyClick(&app_->window, Qt::Key_L);
    } else {
      panel()->seekTo(token.toInt() * 8000);
    }
  }
  const Timeline::Range loop = panel()->timeline().loop();
  QCOMPARE(loop.first, first);
  QCOMPARE(loop.end, end);
  QCOMPARE(panel()->timeline().loopOn(), on);
  QCOMPARE(action("actionLoop")->isChecked(), on);
  QCOMPARE(panel()->loopLabel()->text(), text);
  // The player carries what the window shows.
  QCOMPARE(se->loopOn.load(), on);
  if (panel()->timeline().marked() || on) QVERIFY(playerLoop() == loop);
  // Another file starts without a loop.
  openSeconds(1);
  QVERIFY(!panel()->timeline().loopOn());
  QVERIFY(!action("actionLoop")->isChecked());
  QVERIFY(!se->loopOn.load());
  QCOMPARE(panel()->loopLabel()->text(), QString());
}

void WindowTest::barShowsTheLoopsRangeAndTakesClicksAndDrags() {
  openSeconds(12);
  PositionBar* bar = panel()->bar();
  // Right of Pause and Stop, to the window's right margin.
  QCOMPARE(bar->width(), 456);
  const int y = bar->height() / 2;
  const auto colourAt = [&](int64_t frame) { return bar->grab().toImage().pixelColor(bar->xAt(frame) + 2, y); };
  const QColor groove = colourAt(60000);

  // A click seeks to the frame under it.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->xAt(24000), y));
  QCOMPARE(se->shownFrame(), bar->frameAt(bar->xAt(24000)));
  QVERIFY(std::abs(se->shownFrame() - 24000) <= 8000 * 12 / 600);

  // A drag away from the play head selects a range, in either direction.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->xAt(80000), y));
  QTest::mouseMove(bar, QPoint(bar->xAt(60000), y));
  QTest::mouseMove(bar, QPoint(bar->xAt(40000), y));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->xAt(40000), y));
  const Timeline::Range loop = panel()->timeline().loop();
  QCOMPARE(loop.first, bar->frameAt(bar->xAt(40000)));
  QCOMPARE(loop.end, bar->frameAt(bar->xAt(80000)));
  QVERIFY(playerLoop() == loop);
  QCOMPARE(se->shownFrame(), bar->frameAt(bar->xAt(24000)));  // selecting is not seeking

  // The range shows, in another colour once the loop is on; outside it the groove stays.
  const QColor off = colourAt(60000);
  QVERIFY(off != groove);
  QTest::keyClick(&app_->window, Qt::Key_L);
  const QColor on = colourAt(60000);
  QVERIFY(on != off && on != groove);
  QCOMPARE(colourAt(85000), groove);
  QVERIFY(colourAt(35000) != on);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
