// SPDX-License-Identifier: MIT
// The window's controls as listeners expect them: the exact unity volume, the
// window that adapts to its width, the actions that follow whether a sound is
// open, Space on buttons, mnemonics, the Open dialog and the notes beside
// the format labels. Under the offscreen platform, with the real widgets.

#include "ElidedLabel.h"
#include "MprisAdaptor.h"
#include "OutputPanel.h"
#include "PositionPanel.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "VolumeModel.h"
#include "WindowFixture.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Whole frames of PCM; `tag` 3 for float.
riff::Bytes pcm(int channels, int bits, int frames, uint16_t tag = 1, int rate = 8000) {
  // One frame is channels * bits / 8 bytes: six channels of 16 bits make 12. The bytes run from
  // 0x21 to 0x60, so the sound isn't silent, and read as 32-bit floats they give finite numbers,
  // since the exponent is never all ones.
  const int blockAlign = channels * bits / 8;
  riff::Bytes data(static_cast<size_t>(frames * blockAlign), 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x21 + i % 0x40);
  return riff::file({riff::fmt(tag, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                               static_cast<uint16_t>(bits), static_cast<uint16_t>(blockAlign)),
                     riff::chunk("data", data, true)});
}

// Fills in by hand what QSlider's own initStyleOption() would, as that is protected. The style
// places the handle from these values, so they must be read afresh after a change of the slider's
// value or size.
QStyleOptionSlider sliderOption() {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = option.sliderValue = slider->sliderPosition();
  option.singleStep = slider->singleStep();
  option.pageStep = slider->pageStep();
  return option;
}

QRect sliderPart(QStyle::SubControl part) {
  const QStyleOptionSlider option = sliderOption();
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

// The value QSlider itself gives a drag of the handle, grabbed at `grab`, to x.
int draggedValue(QPoint grab, int x) {
  // The handle's left edge can travel the groove's width less its own, which is the span. Taking
  // off clickOffset, the distance from that edge to the grab, keeps the handle from jumping when
  // it is taken by its middle.
  const QRect groove = sliderPart(QStyle::SC_SliderGroove);
  const QRect handle = sliderPart(QStyle::SC_SliderHandle);
  const int clickOffset = grab.x() - handle.left();
  const int span = groove.right() - handle.width() + 1 - groove.x();
  return QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), x - clickOffset - groove.x(), span);
}

// Finds the letter after the first single "&". A doubled "&&" stands for a plain ampersand and is
// skipped as a pair, so "A && &B" gives "b". Lower case makes "&P" and "&p" count as the same key.
// A text without a mnemonic gives an empty string.
QString mnemonicOf(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (text[i + 1] == QLatin1Char('&')) {
        ++i;
      } else {
        return text.mid(i + 1, 1).toLower();
      }
    }
  }
  return {};
}

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the one of the same name. init() and cleanup() run around every row, so each row has a
// window of its own. The tests reach its widgets through app_ and through globals such as slider,
// se and CheckBox, which are valid only while that window lives.
class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void aDragCloseToUnityLandsOnIt_data();
  void aDragCloseToUnityLandsOnIt();
  void doubleClickAndCtrlZeroSetUnity_data();
  void doubleClickAndCtrlZeroSetUnity();
  void aVolumeFromTheDesktopMovesTheSliderAndThePlayer_data();
  void aVolumeFromTheDesktopMovesTheSliderAndThePlayer();
  void theValueLabelsTooltipTellsTheGain_data();
  void theValueLabelsTooltipTellsTheGain();
  void arrowsMoveAFocusedSliderAndSeekElsewhere_data();
  void arrowsMoveAFocusedSliderAndSeekElsewhere();
  void aWiderWindowStretchesTheBarAndAClickSeeksWhereItLands();
  void aLongNameIsElidedInTheMiddleWithTheFullPathInItsTooltip();
  void aLongVerdictKeepsTheWindowsHeightOnOneLine();
  void theTitleNamesTheFile();
  void theIconComesFromTheThemeElseFromTheInstalledFile_data();
  void theIconComesFromTheThemeElseFromTheInstalledFile();
  void theSmallestWindowShowsEveryControl();
  void actionsThatNeedASoundAreEnabledOnlyWithOne_data();
  void actionsThatNeedASoundAreEnabledOnlyWithOne();
  void spaceOnAFocusedButtonPressesIt_data();
  void spaceOnAFocusedButtonPressesIt();
  void everyMenuItemHasItsOwnMnemonic();
  void theOpenDialogStartsInTheFilesFolderWithBothFilters();
  void notesSayWhatPlaysBesideTheFormatLabels_data();
  void notesSayWhatPlaysBesideTheFormatLabels();
  void withoutASessionBusTheMediaControlsAreQuietlyAbsent();
  void mediaKeysPlayPauseToggleAndStop();

 private:
  bool open(const QString& name, const riff::Bytes& bytes);
  // A failed QVERIFY returns from this helper and not from its caller: the failure is recorded,
  // but the calling test runs on.
  void activate() { QVERIFY(QTest::qWaitForWindowActive(&app_->window)); }
  // A new window; the old one's teardown clears the globals first.
  void relaunch() {
    // Assigning alone would build the new window before destroying the old one, whose teardown
    // would then clear the globals the new one had just set.
    app_.reset();
    app_ = std::make_unique<LaunchedWindow>();
  }
  PositionPanel* panel() const { return app_->delegate.positionPanel(); }

  // One folder for the whole run: files stay from test to test, and a test that uses a name again
  // writes over the earlier file.
  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void ControlsTest::initTestCase() {
  // The Open dialog's folder is remembered; nothing of the user's may leak in.
  QStandardPaths::setTestModeEnabled(true);
  // This must come after test mode is on, so that it empties the test's settings and not the
  // user's own.
  QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).clear();
}

void ControlsTest::init() {
  QVERIFY(dir_.isValid());
  relaunch();
}

// Runs after a failed test too, so a window left in an odd state doesn't reach the next row.
void ControlsTest::cleanup() { app_.reset(); }

// True only when the file was written, the window reports it opened and the global player exists.
// Tests wrap it in QVERIFY, which lets them use se afterwards without a check for null.
bool ControlsTest::open(const QString& name, const riff::Bytes& bytes) {
  const QByteArray path = QFile::encodeName(dir_.filePath(name));
  if (!riff::writeFile(path.toStdString(), bytes)) return false;
  app_->delegate.openPath(path);
  return app_->opened() && se != nullptr;
}

// The rows cover both directions and both sides of the snapping distance: a drag that ends about 2
// or 3 steps from 750 lands on it, one that ends about 10 away stays where it was let go.
void ControlsTest::aDragCloseToUnityLandsOnIt_data() {
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("towards");  // the value the drag ends nearest to
  QTest::addColumn<bool>("snaps");
  QTest::newRow("up from 700 to about 752") << 700 << 752 << true;
  QTest::newRow("down from 900 to about 747") << 900 << 747 << true;
  QTest::newRow("up from 700 to about 760: too far to snap") << 700 << 760 << false;
}

void ControlsTest::aDragCloseToUnityLandsOnIt() {
  QFETCH(int, from);
  QFETCH(int, towards);
  QFETCH(bool, snaps);
  QVERIFY(open(QStringLiteral("a.wav"), pcm(2, 16, 100)));
  // The value is set before the handle is measured, because the handle's place follows from it.
  slider->setValue(from);
  const QPoint grab = sliderPart(QStyle::SC_SliderHandle).center();
  // The pixel whose own value is nearest to `towards` but not ×1.00's.
  constexpr int unity = VolumeModel::kUnitySteps;
  int target = grab.x();
  // A pixel can be worth several steps, so the wanted value may have no pixel of its own and the
  // nearest is searched for. Pixels that already mean 750 are passed over: a drag to one of them
  // would land on unity without any snapping and prove nothing.
  for (int x = 0; x < slider->width(); ++x) {
    const int v = draggedValue(grab, x);
    if (v != unity && std::abs(v - towards) < std::abs(draggedValue(grab, target) - towards)) target = x;
  }
  const int raw = draggedValue(grab, target);
  QVERIFY(raw != unity);
  QTest::mousePress(slider, Qt::LeftButton, {}, grab);
  const int stepX = target > grab.x() ? 1 : -1;
  // The pointer goes one pixel at a time, as a hand would move it. The loop stops short of the
  // target, which the next move reaches.
  for (int x = grab.x(); x != target; x += stepX) QTest::mouseMove(slider, QPoint(x, grab.y()));
  QTest::mouseMove(slider, QPoint(target, grab.y()));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(target, grab.y()));
  QCOMPARE(slider->value(), snaps ? unity : raw);
  QCOMPARE(volValue->text(), VolumeModel::shownText(VolumeModel::volumeAt(slider->value())));
  QCOMPARE(se->outputUnit->volume(), VolumeModel::volumeAt(slider->value()));
  // Compared with exactly 1.0f, since at unity the file's samples must go out unscaled; a gain
  // that is merely close would change them.
  if (snaps) QCOMPARE(se->outputUnit->volume(), 1.0f);
}

void ControlsTest::doubleClickAndCtrlZeroSetUnity_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("double-click") << "double-click";
  QTest::newRow("Ctrl+0") << "Ctrl+0";
}

void ControlsTest::doubleClickAndCtrlZeroSetUnity() {
  QFETCH(QString, how);
  // A shortcut such as Ctrl+0 works only in the active window.
  activate();
  slider->setValue(437);
  if (how == QLatin1String("double-click")) {
    QTest::mouseDClick(slider, Qt::LeftButton, {}, sliderPart(QStyle::SC_SliderHandle).center());
  } else {
    QTest::keyClick(&app_->window, Qt::Key_0, Qt::ControlModifier);
  }
  QCOMPARE(slider->value(), 750);
  QCOMPARE(volValue->text(), QStringLiteral("×1.00"));
}

void ControlsTest::aVolumeFromTheDesktopMovesTheSliderAndThePlayer_data() {
  QTest::addColumn<double>("asked");
  QTest::addColumn<int>("position");
  // MPRIS speaks linear gain; the slider's position follows loudness.
  QTest::newRow("0.5: the nearest position, -6.0 dB") << 0.5 << 675;
  QTest::newRow("0.0316: -30 dB") << 0.0316 << 375;
  QTest::newRow("1: three quarters") << 1.0 << 750;
  QTest::newRow("12: the top") << 12.0 << 1000;
  QTest::newRow("NaN: no change") << std::nan("") << 900;
}

void ControlsTest::aVolumeFromTheDesktopMovesTheSliderAndThePlayer() {
  QFETCH(double, asked);
  QFETCH(int, position);
  QVERIFY(open(QStringLiteral("a.wav"), pcm(2, 16, 100)));
  // Starting from 900 makes a missing change visible: no row but NaN, which must change nothing,
  // ends there.
  slider->setValue(900);
  app_->delegate.mpris()->requestVolume(asked);
  QCOMPARE(slider->value(), position);
  QCOMPARE(volValue->text(), VolumeModel::shownText(VolumeModel::volumeAt(position)));
  QCOMPARE(se->outputUnit->volume(), VolumeModel::volumeAt(position));
  // Read back as the linear gain the position plays.
  QCOMPARE(app_->delegate.mpris()->volume(), static_cast<double>(VolumeModel::volumeAt(position)));
  // The slider can't hit every gain. Near these values a step is 0.08 dB, so the nearest position
  // is at most 0.04 dB off, about half a percent, within the 1 % allowed. NaN has no ratio, and 12
  // is above the top gain of 10, so both are left out.
  if (!std::isnan(asked) && asked <= 10.0) QVERIFY(std::abs(app_->delegate.mpris()->volume() / asked - 1.0) < 0.01);
}

void ControlsTest::theValueLabelsTooltipTellsTheGain_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<QString>("tip");
  QTest::addColumn<QString>("shown");
  // From 375 up a step is 0.08 dB: 875 is 125 steps above unity, hence +10.0 dB, and 751 gives
  // +0.08 dB, shown as +0.1. Lower down the scale falls faster: 725 steps of 0.08 dB would make
  // -58 dB at 25, not -62.0. That position rounds to ×0.00 but still plays; only 0 is called
  // silence.
  QTest::newRow("750") << 750 << QStringLiteral("×1.00: the file's own samples") << QStringLiteral("×1.00");
  QTest::newRow("875") << 875 << QStringLiteral("×3.16, +10.0 dB") << QStringLiteral("+10.0 dB");
  QTest::newRow("675") << 675 << QStringLiteral("×0.50, -6.0 dB") << QStringLiteral("-6.0 dB");
  QTest::newRow("751") << 751 << QStringLiteral("×1.01, +0.1 dB") << QStringLiteral("+0.1 dB");
  QTest::newRow("1000") << 1000 << QStringLiteral("×10.00, +20.0 dB") << QStringLiteral("+20.0 dB");
  QTest::newRow("25") << 25 << QStringLiteral("×0.00, -62.0 dB") << QStringLiteral("-62.0 dB");
  QTest::newRow("0") << 0 << QStringLiteral("×0.00: silence") << QStringLiteral("×0.00");
}

void ControlsTest::theValueLabelsTooltipTellsTheGain() {
  QFETCH(int, value);
  QFETCH(QString, tip);
  QFETCH(QString, shown);
  // Setting a slider to the value it already has emits no valueChanged, so it is first moved
  // elsewhere; 750 itself is reached by way of 300.
  slider->setValue(value == 750 ? 300 : 750);
  slider->setValue(value);
  QCOMPARE(volValue->text(), shown);
  QCOMPARE(volValue->toolTip(), tip);
  QCOMPARE(slider->toolTip(), tip);
}

void ControlsTest::arrowsMoveAFocusedSliderAndSeekElsewhere_data() {
  QTest::addColumn<bool>("sliderFocused");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("volume");
  QTest::addColumn<int>("frame");  // 8000 frames a second, the arrows' step 5 s
  // Left elsewhere goes from 40000 back by 5 s * 8000 = 40000 frames to 0, and Right on to 80000.
  // With the slider focused the same keys move the volume by 1, PgUp by 10, and the position stays
  // at 40000.
  QTest::newRow("focused slider, Right") << true << int(Qt::Key_Right) << 751 << 40000;
  QTest::newRow("focused slider, Left") << true << int(Qt::Key_Left) << 749 << 40000;
  QTest::newRow("focused slider, Up") << true << int(Qt::Key_Up) << 751 << 40000;
  QTest::newRow("focused slider, PgUp") << true << int(Qt::Key_PageUp) << 760 << 40000;
  QTest::newRow("elsewhere, Right") << false << int(Qt::Key_Right) << 750 << 80000;
  QTest::newRow("elsewhere, Left") << false << int(Qt::Key_Left) << 750 << 0;
}

void ControlsTest::arrowsMoveAFocusedSliderAndSeekElsewhere() {
  QFETCH(bool, sliderFocused);
  QFETCH(int, key);
  QFETCH(int, volume);
  QFETCH(int, frame);
  QVERIFY(open(QStringLiteral("long.wav"), pcm(1, 8, 8000 * 20)));
  activate();
  se->seek(40000);
  // The cast gives both branches of the conditional one type. CheckBox stands for any control that
  // has no use of its own for the arrows.
  QWidget* focus = sliderFocused ? static_cast<QWidget*>(slider) : CheckBox;
  focus->setFocus();
  QVERIFY(QTest::qWaitFor([focus] { return focus->hasFocus(); }));
  // The key goes to the focused widget and not to the window, so that the slider gets its chance
  // at it before the window does, as with a real key press.
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
  QCOMPARE(slider->value(), volume);
  QCOMPARE(se->shownFrame(), frame);
}

void ControlsTest::aWiderWindowStretchesTheBarAndAClickSeeksWhereItLands() {
  QVERIFY(open(QStringLiteral("long.wav"), pcm(1, 8, 8000 * 60)));
  PositionBar* bar = panel()->bar();
  const int narrow = bar->width();
  app_->window.resize(1200, app_->window.height());
  QVERIFY(QTest::qWaitFor([&] { return app_->window.width() == 1200; }));
  QCOMPARE(app_->window.centralWidget()->width(), 1200);
  QCOMPARE(panel()->width(), 1200);
  // The window starts at kContentWidth, so the bar must take up the whole of the added width and
  // leave none to its neighbours.
  QCOMPARE(bar->width(), narrow + 1200 - VelmoraAppDelegate::kContentWidth);
  QCOMPARE(app_->window.statusBar()->width(), 1200);
  // The original controls keep their frames at the top left.
  QCOMPARE(slider->geometry(), VelmoraAppDelegate::contentFrame(10, 6, 400, 40));
  QCOMPARE(CheckBox->geometry(), VelmoraAppDelegate::contentFrame(230, 150, 240, 60));
  // A click at 75 % of the bar's width seeks to 75 % of the sound.
  const int x = bar->width() * 3 / 4;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
  const int64_t frames = 8000 * 60;
  // A click can't be finer than a pixel. One pixel is worth frames / width, so on a bar of 1000
  // pixels 480 of the 480000 frames, and the 1 covers rounding.
  QVERIFY2(std::abs(se->shownFrame() - frames * 3 / 4) <= frames / bar->width() + 1,
           qPrintable(QString::number(se->shownFrame())));
}

void ControlsTest::aLongNameIsElidedInTheMiddleWithTheFullPathInItsTooltip() {
  // 196 letters, the first five replaced by "start", and ".wav" make 200 characters. The distinct
  // beginning and ending let the test see that the cut falls in the middle.
  const QString name = QString(196, QLatin1Char('n')).replace(0, 5, QStringLiteral("start")) + QStringLiteral(".wav");
  QCOMPARE(name.size(), 200);
  QVERIFY(open(name, pcm(2, 16, 10)));
  auto* label = qobject_cast<ElidedLabel*>(fileLab);
  QVERIFY(label);
  QCOMPARE(label->text(), QStringLiteral("File: ") + name);  // the label's own text, whole
  const QString shown = label->shownText();
  QVERIFY2(label->elided() && shown.contains(QStringLiteral("…")), qPrintable(shown));
  QVERIFY2(shown.startsWith(QStringLiteral("File: start")) && shown.endsWith(QStringLiteral("n.wav")), qPrintable(shown));
  // The text must fit between the label's left edge and the window's right one, measured in the
  // label's own font.
  QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= app_->window.centralWidget()->width() - label->x());
  QCOMPARE(label->toolTip(), QFileInfo(dir_.filePath(name)).absoluteFilePath());
  // A wider window shows more of it.
  app_->window.resize(1200, app_->window.height());
  QVERIFY(QTest::qWaitFor([&] { return app_->window.width() == 1200; }));
  QVERIFY(label->shownText().size() > shown.size());
  // At 1400 px a name that fits beside the label's start is shown whole,
  // though it is wider than the label's frame in a narrow window.
  app_->window.resize(1400, app_->window.height());
  QVERIFY(QTest::qWaitFor([&] { return app_->window.width() == 1400; }));
  // The name is lengthened until it measures at least 1250 pixels in the label's font, so the test
  // doesn't depend on which font the machine has.
  QString wide = QStringLiteral("wide.wav");
  while (label->fontMetrics().horizontalAdvance(QStringLiteral("File: ") + wide) < 1250) wide.prepend(QLatin1Char('w'));
  QVERIFY(open(wide, pcm(2, 16, 10)));
  QVERIFY2(!label->elided(), qPrintable(label->shownText()));
  // A short name is shown whole.
  QVERIFY(open(QStringLiteral("short.wav"), pcm(2, 16, 10)));
  QVERIFY(!label->elided());
}

void ControlsTest::aLongVerdictKeepsTheWindowsHeightOnOneLine() {
  QVERIFY(QTest::qWaitForWindowExposed(&app_->window));
  const int height = app_->window.height();
  QLabel* verdict = app_->delegate.outputPanel()->statusText();
  // Many short words with spaces between: a label that wraps would break this into several lines
  // and push the window taller.
  const QString longText = QStringLiteral("Output: ") + QString(60, QLatin1Char('x')).split(QString()).join(
                                                             QStringLiteral("word "));
  verdict->setText(longText);
  // Lets the event loop run, since a layout change is carried out by posted events and the height
  // would otherwise be read too early.
  QTest::qWait(50);
  QCOMPARE(app_->window.height(), height);
  auto* elided = qobject_cast<ElidedLabel*>(verdict);
  QVERIFY(elided);
  QVERIFY(!elided->wordWrap());
  QVERIFY(elided->elided());
  QCOMPARE(elided->text(), longText);
}

void ControlsTest::theTitleNamesTheFile() {
  QCOMPARE(app_->window.windowTitle(), QStringLiteral("Velmora"));
  QVERIFY(open(QStringLiteral("take 3.wav"), pcm(2, 16, 10)));
  QCOMPARE(app_->window.windowTitle(), QStringLiteral("take 3.wav — Velmora"));
  app_->delegate.playback().close();
  QCOMPARE(app_->window.windowTitle(), QStringLiteral("Velmora"));
  // Desktops use this name to match the window with its .desktop entry.
  QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("velmora"));
}

void ControlsTest::theIconComesFromTheThemeElseFromTheInstalledFile_data() {
  QTest::addColumn<bool>("inTheme");
  QTest::addColumn<bool>("installed");
  QTest::newRow("in the icon theme") << true << false;
  QTest::newRow("installed beside the program") << false << true;
  QTest::newRow("neither") << false << false;
}

void ControlsTest::theIconComesFromTheThemeElseFromTheInstalledFile() {
  QFETCH(bool, inTheme);
  QFETCH(bool, installed);
  const QString svg = QStringLiteral(VELMORA_ICON_SVG);
  QTemporaryDir themes;
  // A theme of one folder, made from scratch. Its index.theme must list the folder, or the icon
  // loader won't look there.
  QVERIFY(QDir().mkpath(themes.filePath(QStringLiteral("test/scalable/apps"))));
  QFile index(themes.filePath(QStringLiteral("test/index.theme")));
  QVERIFY(index.open(QIODevice::WriteOnly));
  index.write("[Icon Theme]\nName=test\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=48\nType=Scalable\n"
              "MinSize=8\nMaxSize=512\n");
  index.close();
  if (inTheme) QVERIFY(QFile::copy(svg, themes.filePath(QStringLiteral("test/scalable/apps/velmora.svg"))));
  QIcon::setThemeSearchPaths({themes.path()});
  QIcon::setThemeName(QStringLiteral("test"));
  // The fallback is set to the same theme, so that an icon installed on the machine can't turn up
  // in the "neither" row.
  QIcon::setFallbackThemeName(QStringLiteral("test"));
  const QString beside = VelmoraAppDelegate::installedIconPath();
  // The path must be free at the start: a file already there would spoil the rows without one, and
  // the clean-up further down would delete it.
  QVERIFY(!QFileInfo::exists(beside));
  if (installed) {
    QVERIFY(QDir().mkpath(QFileInfo(beside).absolutePath()));
    QVERIFY(QFile::copy(svg, beside));
  }
  // The window that init() made took its icon before the theme was set up, so a new one is needed.
  relaunch();
  const QIcon icon = app_->window.windowIcon();
  // The file is read when the icon is first drawn.
  const bool drawn = !icon.pixmap(32, 32).isNull();
  // Removed before the checks, because a failed QCOMPARE returns at once and would leave the file
  // for the next row.
  if (installed) QFile::remove(beside);
  QCOMPARE(icon.isNull(), !inTheme && !installed);
  // A themed icon knows the name it was looked up by, which shows that it came from the theme and
  // not from a file.
  if (inTheme) QCOMPARE(icon.name(), QStringLiteral("velmora"));
  QCOMPARE(drawn, inTheme || installed);
}

void ControlsTest::theSmallestWindowShowsEveryControl() {
  QVERIFY(QTest::qWaitForWindowExposed(&app_->window));
  // Asks for far less than the controls need; the window's minimum size has to stop it.
  app_->window.resize(100, 100);
  QTest::qWait(50);
  QWidget* content = app_->window.centralWidget();
  QVERIFY(app_->window.width() >= VelmoraAppDelegate::kContentWidth);
  QVERIFY(content->height() >= VelmoraAppDelegate::kContentHeight + PositionPanel::kHeight);
  for (QWidget* w : content->findChildren<QWidget*>()) {
    // geometry() is relative to a widget's own parent, so only direct children can be compared
    // with the content's rectangle. Hidden widgets and the file label are left out.
    if (w == fileLab || !w->isVisible() || w->parentWidget() != content) continue;
    QVERIFY2(content->rect().contains(w->geometry()), w->metaObject()->className());
  }
  for (QWidget* w : panel()->findChildren<QWidget*>()) {
    QVERIFY2(panel()->rect().contains(w->geometry()), w->metaObject()->className());
    QVERIFY(w->width() > 0);
  }
}

void ControlsTest::actionsThatNeedASoundAreEnabledOnlyWithOne_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("needsSound");
  for (const char* name : {"actionPlay", "actionPlayFromPosition", "actionPause", "actionStop", "actionSeekBack",
                           "actionSeekForward", "actionLoopStart", "actionLoopEnd", "actionLoop", "actionBlindTest",
                           "actionMediaPlay", "actionMediaPause"}) {
    QTest::newRow(name) << QString::fromLatin1(name) << true;
  }
  for (const char* name : {"actionOpen", "actionQuit", "actionSixteenBit", "actionUnityVolume"}) {
    QTest::newRow(name) << QString::fromLatin1(name) << false;
  }
}

void ControlsTest::actionsThatNeedASoundAreEnabledOnlyWithOne() {
  QFETCH(QString, name);
  QFETCH(bool, needsSound);
  auto* action = app_->window.findChild<QAction*>(name);
  QVERIFY(action);
  // The action is looked at three times, before a sound, with one and after it is closed, so an
  // action that is enabled on opening but not disabled again is caught too.
  QCOMPARE(action->isEnabled(), !needsSound);
  QVERIFY(open(QStringLiteral("a.wav"), pcm(2, 16, 100)));
  QVERIFY(action->isEnabled());
  app_->delegate.playback().close();
  QCOMPARE(action->isEnabled(), !needsSound);
  // The panel's buttons follow their actions.
  if (name == QLatin1String("actionPause")) QCOMPARE(panel()->pauseButton()->isEnabled(), action->isEnabled());
  if (name == QLatin1String("actionStop")) QCOMPARE(panel()->stopButton()->isEnabled(), action->isEnabled());
}

void ControlsTest::spaceOnAFocusedButtonPressesIt_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<bool>("plays");
  QTest::newRow("16-bit switch") << "switch" << false;
  QTest::newRow("Stop button") << "stop" << false;
  QTest::newRow("slider, not a button: Play") << "slider" << true;
}

void ControlsTest::spaceOnAFocusedButtonPressesIt() {
  QFETCH(QString, focus);
  QFETCH(bool, plays);
  // Ten seconds of sound, so that a started playback is still going when the state is checked.
  QVERIFY(open(QStringLiteral("long.wav"), pcm(2, 16, 8000 * 10)));
  activate();
  QWidget* target = focus == QLatin1String("switch") ? static_cast<QWidget*>(CheckBox)
                    : focus == QLatin1String("stop") ? static_cast<QWidget*>(panel()->stopButton())
                                                     : static_cast<QWidget*>(slider);
  bool stopClicked = false;
  // Nothing is playing, so Stop would change nothing that could be seen; the click itself has to
  // be recorded.
  connect(panel()->stopButton(), &QPushButton::clicked, this, [&] { stopClicked = true; });
  target->setFocus();
  QVERIFY(QTest::qWaitFor([target] { return target->hasFocus(); }));
  // Space is also the key for Play. A focused button must take it for itself and not start the
  // sound, while the slider, which has no use for it, must let it through.
  QTest::keyClick(target, Qt::Key_Space);
  QCOMPARE(CheckBox->isChecked(), focus == QLatin1String("switch"));
  QCOMPARE(stopClicked, focus == QLatin1String("stop"));
  QCOMPARE(app_->delegate.playback().state() == Playback::State::playing, plays);
}

void ControlsTest::everyMenuItemHasItsOwnMnemonic() {
  QList<QMenu*> menus;
  QStringList barKeys;
  for (QAction* a : app_->window.menuBar()->actions()) {
    QVERIFY2(!mnemonicOf(a->text()).isEmpty(), qPrintable(a->text()));
    QVERIFY2(!barKeys.contains(mnemonicOf(a->text())), qPrintable(a->text()));
    barKeys << mnemonicOf(a->text());
    if (a->menu()) menus << a->menu();
  }
  // Works through the menus as a queue to which submenus are added as they are found, so nesting
  // may go to any depth. keys starts empty for each menu: a letter must be unique within its own
  // menu, not across them.
  while (!menus.isEmpty()) {
    QMenu* menu = menus.takeFirst();
    QStringList keys;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const QString key = mnemonicOf(a->text());
      QVERIFY2(!key.isEmpty(), qPrintable(menu->title() + QStringLiteral(" → ") + a->text()));
      QVERIFY2(!keys.contains(key), qPrintable(menu->title() + QStringLiteral(" → ") + a->text()));
      keys << key;
      // The device menu lists devices, which are named by the system.
      if (a->menu() && a->menu()->objectName() != QLatin1String("menuOutputDevice")) menus << a->menu();
    }
  }
}

void ControlsTest::theOpenDialogStartsInTheFilesFolderWithBothFilters() {
  QDir(dir_.path()).mkpath(QStringLiteral("first"));
  QDir(dir_.path()).mkpath(QStringLiteral("second"));
  const QString first = dir_.filePath(QStringLiteral("first/a.wav"));
  QVERIFY(riff::writeFile(QFile::encodeName(first).toStdString(), pcm(2, 16, 10)));
  // Each time the dialog shows: where it starts and what it offers, then a choice or Cancel.
  QString startedIn;
  QStringList filters;
  QString choose;
  const auto answer = [&] {
    // open() doesn't return until its dialog closes, so the answer is queued first and the timer
    // fires inside the dialog's own event loop. The captures are by reference, so a value given to
    // choose after answer() but before open() still counts. Without a dialog it does nothing.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      startedIn = dialog->directory().absolutePath();
      filters = dialog->nameFilters();
      if (choose.isEmpty()) {
        dialog->reject();
      } else {
        dialog->selectFile(choose);
        // QFileDialog makes accept() protected, while it is public in QDialog; the call is virtual
        // and still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
      }
    });
  };
  // Chosen from the first folder: it is remembered.
  answer();
  choose = first;
  app_->delegate.open();
  QVERIFY(se != nullptr);
  QCOMPARE(filters,
           (QStringList{QStringLiteral("Audio files (*.wav *.flac *.aif *.aiff)"), QStringLiteral("All files (*)")}));
  // With a file from another folder open, the dialog starts in that folder.
  const QString second = dir_.filePath(QStringLiteral("second/b.wav"));
  QVERIFY(riff::writeFile(QFile::encodeName(second).toStdString(), pcm(2, 16, 10)));
  app_->delegate.openPath(QFile::encodeName(second));
  // With nothing chosen the dialog is cancelled, which must leave the remembered folder as it was.
  choose.clear();
  answer();
  app_->delegate.open();
  QCOMPARE(startedIn, QFileInfo(second).absolutePath());
  // A new window without a file starts in the folder last chosen from.
  relaunch();
  answer();
  app_->delegate.open();
  // The second folder was opened by path and cancelled in the dialog, and neither counts as
  // choosing. The first is still the one remembered, and it has outlived the window it was chosen
  // in.
  QCOMPARE(startedIn, QFileInfo(first).absolutePath());
  QVERIFY(se == nullptr);
}

void ControlsTest::notesSayWhatPlaysBesideTheFormatLabels_data() {
  QTest::addColumn<int>("channels");
  QTest::addColumn<int>("bits");
  QTest::addColumn<int>("tag");
  QTest::addColumn<QString>("bitsText");
  QTest::addColumn<QString>("channelText");
  QTest::addColumn<QString>("bitsNote");
  QTest::addColumn<QString>("channelNote");
  QTest::newRow("stereo 24-bit") << 2 << 24 << 1 << "24 bits" << "Stereo" << "" << "";
  QTest::newRow("mono 16-bit") << 1 << 16 << 1 << "16 bits" << "Monoral" << "" << "";
  QTest::newRow("6 channels") << 6 << 16 << 1 << "16 bits" << "Stereo" << "" << "6 channels: the first 2 play";
  QTest::newRow("3 channels") << 3 << 24 << 1 << "24 bits" << "Stereo" << "" << "3 channels: the first 2 play";
  QTest::newRow("float stereo") << 2 << 32 << 3 << "32 bits" << "Stereo" << "32-bit float" << "";
  QTest::newRow("integer 32-bit") << 2 << 32 << 1 << "32 bits" << "Stereo" << "" << "";
}

void ControlsTest::notesSayWhatPlaysBesideTheFormatLabels() {
  QFETCH(int, channels);
  QFETCH(int, bits);
  QFETCH(int, tag);
  QFETCH(QString, bitsText);
  QFETCH(QString, channelText);
  QFETCH(QString, bitsNote);
  QFETCH(QString, channelNote);
  // A file with both notes first: opening the row's file must clear what doesn't apply.
  QVERIFY(open(QStringLiteral("before.wav"), pcm(4, 32, 10, 3)));
  QVERIFY(open(QStringLiteral("row.wav"), pcm(channels, bits, 10, static_cast<uint16_t>(tag))));
  QCOMPARE(bitsLab->text(), bitsText);
  QCOMPARE(channelLab->text(), channelText);
  QCOMPARE(app_->delegate.bitsNote()->text(), bitsNote);
  QCOMPARE(app_->delegate.channelNote()->text(), channelNote);
  // Beside the labels' texts, not over them.
  for (QLabel* label : {bitsLab, channelLab}) {
    QLabel* note = label == bitsLab ? app_->delegate.bitsNote() : app_->delegate.channelNote();
    // On the same line as its label and to the right of where the label's text ends. The text is
    // measured because a label's frame can be wider than what it shows.
    QCOMPARE(note->y(), label->y());
    QVERIFY(note->x() > label->x() + label->fontMetrics().horizontalAdvance(label->text()));
  }
  // The float note comes after the bits-in-use note of the same row.
  const auto* inUse = app_->window.centralWidget()->findChild<QLabel*>(QStringLiteral("bitsInUse"));
  QVERIFY(inUse);
  QVERIFY(app_->delegate.bitsNote()->x() > inUse->x() + inUse->fontMetrics().horizontalAdvance(inUse->text()));
}

void ControlsTest::withoutASessionBusTheMediaControlsAreQuietlyAbsent() {
  // Not a word about the bus on the console.
  QTest::failOnWarning(QRegularExpression(QStringLiteral("(?i)bus|mpris")));
  // The window from init() was built before warnings were made to fail, so a second start is
  // needed to catch what is said while the controls are set up.
  relaunch();
  Mpris* mpris = app_->delegate.mpris();
  // The object exists without a bus, so callers needn't check for null; registered() tells whether
  // the desktop can reach it.
  QVERIFY(mpris);
  QVERIFY(!mpris->registered());
  // The window goes on as ever.
  QVERIFY(open(QStringLiteral("a.wav"), pcm(2, 16, 100)));
  app_->delegate.playback().play();
  QCOMPARE(app_->delegate.playback().state(), Playback::State::playing);
}

void ControlsTest::mediaKeysPlayPauseToggleAndStop() {
  QVERIFY(open(QStringLiteral("long.wav"), pcm(2, 16, 8000 * 10)));
  activate();
  const struct {
    Qt::Key key;
    Playback::State state;
  } steps[] = {
      {Qt::Key_MediaPause, Playback::State::stopped},  // nothing to pause
      {Qt::Key_MediaPlay, Playback::State::playing},
      {Qt::Key_MediaPlay, Playback::State::playing},  // no restart either
      {Qt::Key_MediaPause, Playback::State::paused},
      {Qt::Key_MediaPlay, Playback::State::playing},
      {Qt::Key_MediaTogglePlayPause, Playback::State::paused},
      {Qt::Key_MediaTogglePlayPause, Playback::State::playing},
      {Qt::Key_MediaStop, Playback::State::stopped},
  };
  int step = 0;
  // The steps form a chain: each starts from the state the one before it left, so their order
  // can't be changed freely. The number in the message tells which step failed.
  for (const auto& s : steps) {
    // The media keys carry no text, which keyClick() would look for.
    QTest::sendKeyEvent(QTest::Press, &app_->window, s.key, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, &app_->window, s.key, QString(), Qt::NoModifier);
    QVERIFY2(app_->delegate.playback().state() == s.state, qPrintable(QString::number(step)));
    QVERIFY(!se->startRequest.load());  // only Play (Space) restarts
    ++step;
  }
  // Stop, the last step, also goes back to the beginning, unlike Pause.
  QCOMPARE(se->shownFrame(), 0);
}

// Makes the application object and runs the slots. The moc output is included below it because a
// Q_OBJECT class defined in a .cpp file needs its generated code compiled after the class.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
