// SPDX-License-Identifier: MIT
#include "VelmoraAppDelegate.h"

#include "BlindTestPanel.h"
#include "ElidedLabel.h"
#include "FileFactsPanel.h"
#include "HelpPanel.h"
#include "MprisAdaptor.h"
#include "OutputPanel.h"
#include "OutputPath.h"
#include "PlayRate.h"
#include "Playback.h"
#include "PositionPanel.h"
#include "ReducedVersionPanel.h"
#include "SoundAnalysis.h"
#include "SwitchModel.h"
#include "VolumeModel.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

QSlider* slider = nullptr;
QLabel* volValue = nullptr;
QLabel* volLab = nullptr;
QCheckBox* CheckBox = nullptr;
QLabel* fileLab = nullptr;
QLabel* freqLab = nullptr;
QLabel* bitsLab = nullptr;
QLabel* channelLab = nullptr;

namespace {
constexpr int kLabelPixelSize = 20;
// The file name's frame in the narrowest window; a wider one widens it.
constexpr int kFileLabelWidth = 1000;
// The switch names the depth it plays: "16 bit Play (Switchable on playing)",
// "12 bit Play (Switchable on playing)". While a blind test decides what
// plays it says so instead, with the listener's own depth (a threshold
// test's depth of the moment would give the trial away).
QString switchText(int bits, bool held) {
  return QStringLiteral("%1 bit Play (%2)")
      .arg(bits)
      .arg(held ? QStringLiteral("blind test running") : QStringLiteral("Switchable on playing"));
}
// The menu item's text, with its Alt key on the depth's first digit.
QString switchItemText(int bits, bool held) {
  return QStringLiteral("&%1 bit Play%2").arg(bits).arg(held ? QStringLiteral(" (blind test running)") : QString());
}
const QString kOpenFolderKey = QStringLiteral("open/folder");

QSettings settings() { return QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")); }
}  // namespace

VelmoraAppDelegate::VelmoraAppDelegate(QObject* parent)
    : QObject(parent),
      volume_(new VolumeModel(this)),
      playback_(new Playback(this)),
      switch_(new SwitchModel(&sixteenBitPlay, this)) {}

QRect VelmoraAppDelegate::contentFrame(int x, int y, int width, int height) {
  return QRect(x, kContentHeight - y - height, width, height);
}

AttributedString VelmoraAppDelegate::getAttString(const QString& text) const {
  QFont font = QApplication::font();
  font.setPixelSize(kLabelPixelSize);
  return {text, font, QColor(Qt::black)};
}

void VelmoraAppDelegate::setLabel(QLabel* label, const QString& text) const {
  const AttributedString s = getAttString(text);
  label->setFont(s.font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, s.color);
  label->setPalette(palette);
  label->setText(s.text);
}

QLabel* VelmoraAppDelegate::makeLabel(const QRect& frame, const QString& text) {
  return placeLabel(new QLabel(window_->centralWidget()), frame, text);
}

QLabel* VelmoraAppDelegate::placeLabel(QLabel* label, const QRect& frame, const QString& text) {
  label->setGeometry(frame);
  label->setTextFormat(Qt::PlainText);
  // A label only shows; it takes no input and draws no background or border.
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setFocusPolicy(Qt::NoFocus);
  label->setAutoFillBackground(false);
  label->setFrameShape(QFrame::NoFrame);
  setLabel(label, text);
  label->show();
  return label;
}

void VelmoraAppDelegate::applicationDidFinishLaunching() {
  QWidget* content = window_->centralWidget();
  // The position panel sits below the controls' area, which keeps its frames
  // at the top left; the panel and the status bar take the window's width.
  content->setMinimumSize(kContentWidth, kContentHeight + PositionPanel::kHeight);
  buildControls(content);
  buildLabels(content);
  buildPanels(content);
  connectMenus();
  connectKeys(content);
  connectVolume();
  connectPlayback();

  // The desktop matches the window to its entry and its icon by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
  window_->setWindowIcon(appIcon());
  window_->resize(window_->minimumSizeHint());
}

void VelmoraAppDelegate::buildControls(QWidget* content) {
  auto* openButton = new QPushButton(QStringLiteral("Open"), content);
  openButton->setGeometry(contentFrame(10, 150, 200, 60));
  connect(openButton, &QPushButton::clicked, this, &VelmoraAppDelegate::open);

  auto* playButton = new QPushButton(QStringLiteral("Play"), content);
  playButton->setGeometry(contentFrame(10, 80, 200, 60));
  connect(playButton, &QPushButton::clicked, this, &VelmoraAppDelegate::play);

  CheckBox = new QCheckBox(switchText(switch_->version().bits, false), content);
  CheckBox->setGeometry(contentFrame(230, 150, 240, 60));
  CheckBox->setChecked(false);
  connect(CheckBox, &QCheckBox::toggled, this, &VelmoraAppDelegate::toggleSixteenBit);
  // The renderer's flag starts off with the box.
  switch_->setChosen(false);

  slider = new QSlider(Qt::Horizontal, content);
  slider->setGeometry(contentFrame(10, 6, 400, 40));
  slider->setRange(0, VolumeModel::kMaxSteps);
  slider->setValue(volume_->steps());
  connect(slider, &QSlider::valueChanged, this, &VelmoraAppDelegate::changeVolume);
  connect(slider, &QSlider::sliderMoved, this, &VelmoraAppDelegate::sliderMoved);
}

void VelmoraAppDelegate::buildLabels(QWidget* content) {
  volLab = makeLabel(contentFrame(190, 30, 100, 30), QStringLiteral("Volume"));
  volValue = makeLabel(contentFrame(416, 8, 100, 30), VolumeModel::shownText(1.0f));
  // 24 high about the same centre as 20: a 20-pixel font's line is 24 pixels,
  // and 20 cut the descenders of "SamplingFreq" and of file names. A long
  // name is cut in its middle where the window ends; the tooltip has it whole.
  fileLab = placeLabel(new ElidedLabel(Qt::ElideMiddle, content), contentFrame(10, 318, kFileLabelWidth, 24),
                       QStringLiteral("File:"));
  freqLab = makeLabel(contentFrame(10, 288, 500, 24), QStringLiteral("SamplingFrequency:"));
  bitsLab = makeLabel(contentFrame(10, 260, 500, 20), QStringLiteral("bits"));
  channelLab = makeLabel(contentFrame(10, 230, 500, 20), QStringLiteral("channel"));
}

void VelmoraAppDelegate::buildPanels(QWidget* content) {
  positionPanel_ = new PositionPanel(*playback_, kContentWidth, content);
  positionPanel_->move(0, kContentHeight);
  positionPanel_->connectActions(*ui_);
  fileFacts_ = new FileFactsPanel(*playback_, {fileLab, freqLab, bitsLab, channelLab}, content, window_, this);
  // Its note sits beside the switch, which it names.
  // Its first line level with the switch's text, room below for a long one.
  reducedVersion_ = new ReducedVersionPanel(*ui_, *switch_, content, contentFrame(472, 80, 166, 111), this);
  // After the panel, which brings back the version chosen last time: the analysis measures that B.
  analysis_ = new SoundAnalysis(switch_->version(), this);
  outputPath_ = new OutputPath(this);
  outputPanel_ = new OutputPanel(window_, *ui_, outputPath_, this);
  mpris_ = new Mpris(playback_, volume_, window_, this);
  help_ = new HelpPanel(window_, *ui_, this);
}

void VelmoraAppDelegate::connectMenus() {
  // The menu bar of the interface description: the same actions by keyboard.
  connect(ui_->actionOpen, &QAction::triggered, this, &VelmoraAppDelegate::open);
  connect(ui_->actionQuit, &QAction::triggered, window_.data(), &QWidget::close);
  connect(ui_->actionPlay, &QAction::triggered, this, &VelmoraAppDelegate::play);
  connect(ui_->actionPlayPause, &QAction::triggered, playback_, &Playback::playOrPause);
  connect(ui_->actionPause, &QAction::triggered, playback_, &Playback::pauseOrResume);
  connect(ui_->actionStop, &QAction::triggered, playback_, &Playback::stop);
  connect(ui_->actionUnityVolume, &QAction::triggered, volume_, &VolumeModel::toUnity);
  ui_->actionSixteenBit->setChecked(false);
  connect(ui_->actionSixteenBit, &QAction::toggled, CheckBox, &QCheckBox::setChecked);
  connect(switch_, &SwitchModel::chosenChanged, this, &VelmoraAppDelegate::showSixteenBit);
  connect(switch_, &SwitchModel::heldChanged, this, &VelmoraAppDelegate::showSixteenBit);
  connect(switch_, &SwitchModel::versionChanged, this, &VelmoraAppDelegate::showSixteenBit);
  // The version may have come from the settings before these were connected.
  showSixteenBit();
  connect(ui_->actionBlindTest, &QAction::triggered, this, &VelmoraAppDelegate::openBlindTest);

  // The keyboard's media keys: Play and Pause each do only their own half,
  // the toggle is P's, Stop is S's.
  ui_->actionPause->setShortcuts({ui_->actionPause->shortcut(), QKeySequence(Qt::Key_MediaTogglePlayPause)});
  ui_->actionStop->setShortcuts({ui_->actionStop->shortcut(), QKeySequence(Qt::Key_MediaStop)});
  mediaPlay_ = new QAction(QStringLiteral("Media Play"), window_);
  mediaPlay_->setObjectName(QStringLiteral("actionMediaPlay"));
  mediaPlay_->setShortcut(QKeySequence(Qt::Key_MediaPlay));
  connect(mediaPlay_, &QAction::triggered, playback_, [this] {
    if (playback_->state() != Playback::State::playing) playback_->resume();
  });
  mediaPause_ = new QAction(QStringLiteral("Media Pause"), window_);
  mediaPause_->setObjectName(QStringLiteral("actionMediaPause"));
  mediaPause_->setShortcut(QKeySequence(Qt::Key_MediaPause));
  connect(mediaPause_, &QAction::triggered, playback_, &Playback::pause);
  window_->addAction(mediaPlay_);
  window_->addAction(mediaPause_);
}

void VelmoraAppDelegate::connectKeys(QWidget* content) {
  window_->setAcceptDrops(true);
  window_->installEventFilter(this);
  content->installEventFilter(this);
  slider->installEventFilter(this);
  // Space on a focused button presses it; elsewhere it is Play/Pause. Buttons
  // take the focus from Tab only, so that a click leaves Space to Play/Pause, and the
  // window starts with the focus on none of them.
  for (QAbstractButton* b : content->findChildren<QAbstractButton*>()) {
    b->installEventFilter(this);
    b->setFocusPolicy(Qt::TabFocus);
  }
  content->setFocusPolicy(Qt::ClickFocus);
  content->setFocus();
}

void VelmoraAppDelegate::connectPlayback() {
  // What drives the output first (the actions and the volume, then the output
  // path), then what only shows the sound.
  connect(playback_, &Playback::playerChanged, this, &VelmoraAppDelegate::playerChanged);
  connect(playback_, &Playback::playerChanged, outputPath_, &OutputPath::playerOpened);
  // Before anything else shows the sound, and before Playback makes another B.
  connectAnalysis();
  connect(playback_, &Playback::soundChanged, this, &VelmoraAppDelegate::soundChanged);
  connect(playback_, &Playback::soundChanged, fileFacts_, &FileFactsPanel::showSound);
  connect(playback_, &Playback::filtering, fileFacts_, &FileFactsPanel::showFiltering);
  // B with a rate is made for what the switch plays, and shown while it is.
  connect(switch_, &SwitchModel::versionChanged, playback_, [this] { showPlayingVersion(); });
  // A B with a rate made earlier for this sound is there at once.
  connect(switch_, &SwitchModel::versionChanged, analysis_, [this] { analysis_->bMade(playback_->madeB()); });
  // A hi-res file plays at its own rate where PipeWire's graph runs at it.
  connect(outputPath_, &OutputPath::verdictChanged, playback_,
          [this](const VerdictData& d) { playback_->setOutputTop(playrate::outputTop(d.clock)); });
  connect(playback_, &Playback::makingB, reducedVersion_, &ReducedVersionPanel::showMaking);
  connect(playback_, &Playback::soundChanged, positionPanel_, &PositionPanel::showSound);
  connect(playback_, &Playback::soundChanged, reducedVersion_,
          [this](const wav* sound) { reducedVersion_->setBitsInUse(sound ? sound->bitsInUse() : -1); });
  connect(playback_, &Playback::stateChanged, positionPanel_, &PositionPanel::showState);
  playerChanged(nullptr);
  fileFacts_->showSound(nullptr);
}

void VelmoraAppDelegate::connectVolume() {
  // The slider shows the model's position; the value label, the desktop's
  // media controls, the player and the output path take its volume, in this order.
  connect(volume_, &VolumeModel::stepsChanged, slider, &QSlider::setValue);
  connect(volume_, &VolumeModel::volumeChanged, this, &VelmoraAppDelegate::showVolume);
  connect(volume_, &VolumeModel::volumeChanged, mpris_, &Mpris::volumeChanged);
  connect(volume_, &VolumeModel::volumeChanged, playback_, &Playback::setVolume);
  connect(volume_, &VolumeModel::volumeChanged, outputPath_, &OutputPath::setPlayerVolume);
  showVolume(volume_->volume());
}

QLabel* VelmoraAppDelegate::bitsNote() const { return fileFacts_->bitsNote(); }

QLabel* VelmoraAppDelegate::channelNote() const { return fileFacts_->channelNote(); }

QLabel* VelmoraAppDelegate::rateNote() const { return fileFacts_->rateNote(); }

void VelmoraAppDelegate::soundChanged(const wav* sound) {
  // What the switch plays follows the sound's rate: a file at or below a
  // version's rate gets its depth alone.
  switch_->setPlayRate(sound ? sound->playRate : 0);
  reducedVersion_->setSound(sound ? sound->playRate : 0, sound ? sound->bitsPerSample : 24);
  showPlayingVersion();
}

void VelmoraAppDelegate::showPlayingVersion() {
  const ReducedVersion plays = switch_->playing();
  playback_->setReducedVersion(plays);
  outputPath_->setReducedRate(plays.changesRate(switch_->playRate()) ? plays.rate : 0);
  // The verdict's sentences name what the switch plays.
  outputPath_->setVersion(plays);
}

QList<QAction*> VelmoraAppDelegate::soundActions() const {
  return {ui_->actionPlay,      ui_->actionPlayFromPosition, ui_->actionPause,     ui_->actionStop,
          ui_->actionSeekBack,  ui_->actionSeekForward,      ui_->actionLoopStart, ui_->actionLoopEnd,
          ui_->actionLoop,      ui_->actionBlindTest,        mediaPlay_,           mediaPause_,
          ui_->actionPlayPause};
}

QString VelmoraAppDelegate::installedIconPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor/scalable/apps/velmora.svg");
}

QIcon VelmoraAppDelegate::appIcon() {
  const QString installed = QFileInfo(installedIconPath()).canonicalFilePath();
  return QIcon::fromTheme(QStringLiteral("velmora"), installed.isEmpty() ? QIcon() : QIcon(installed));
}

void VelmoraAppDelegate::contentResized() {
  QWidget* content = window_->centralWidget();
  positionPanel_->resize(content->width(), PositionPanel::kHeight);
  // The name takes the room beside it, up to the window's right margin.
  fileLab->resize(std::max(kFileLabelWidth, content->width() - fileLab->x() - ElidedLabel::kRightMargin),
                  fileLab->height());
  fileLab->update();
}

void VelmoraAppDelegate::sliderMoved(int value) {
  const int snapped = VolumeModel::snapped(value);
  if (snapped != value) slider->setSliderPosition(snapped);
}

bool VelmoraAppDelegate::controlEvent(QObject* watched, QEvent* event) {
  if (watched == slider) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      volume_->toUnity();
      return true;
    }
    // A focused slider takes its arrows before the window's seek keys do.
    if (event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && key->modifiers() == Qt::NoModifier) {
        event->accept();
        return true;
      }
    }
    return false;
  }
  if (qobject_cast<QAbstractButton*>(watched) && event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      event->accept();
      return true;
    }
  }
  return false;
}

void VelmoraAppDelegate::showSixteenBit() {
  // While a blind test holds the switch, what plays is the test's secret:
  // ticked or not would each say something false half the time, so the switch
  // shows neither, and the listener's choice comes back afterwards. Only the
  // look changes here; the model keeps the choice.
  const bool held = switch_->held();
  const bool shown = switch_->chosen() && !held;
  const QSignalBlocker boxQuiet(CheckBox);
  const QSignalBlocker itemQuiet(ui_->actionSixteenBit);
  CheckBox->setChecked(shown);
  ui_->actionSixteenBit->setChecked(shown);
  CheckBox->setEnabled(!held);
  ui_->actionSixteenBit->setEnabled(!held);
  const int bits = switch_->version().bits;
  CheckBox->setText(switchText(bits, held));
  ui_->actionSixteenBit->setText(switchItemText(bits, held));
}

void VelmoraAppDelegate::applicationWillTerminate() {}


bool VelmoraAppDelegate::windowShouldClose() {
  QCoreApplication::quit();
  return true;
}

bool VelmoraAppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (window_ && watched == window_->centralWidget()) {
    if (event->type() == QEvent::Resize) contentResized();
    return QObject::eventFilter(watched, event);
  }
  if (watched != window_) return controlEvent(watched, event) || QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Close:
      if (windowShouldClose()) {
        event->accept();
      } else {
        event->ignore();
      }
      return true;
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (acceptsDrop(drag->mimeData())) drag->acceptProposedAction();
      return true;
    }
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (acceptsDrop(drag->mimeData())) drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QByteArray path;
      if (acceptsDrop(drop->mimeData(), &path)) {
        drop->acceptProposedAction();
        openPath(path);
      }
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

void VelmoraAppDelegate::open() {
  // The current file's folder, else the one last chosen from.
  const QByteArray current = playback_->path();
  const QString folder = current.isEmpty() ? settings().value(kOpenFolderKey).toString()
                                           : QFileInfo(QFile::decodeName(current)).absolutePath();
  const QString path = QFileDialog::getOpenFileName(window_, QStringLiteral("Open"), folder,
                                                    QStringLiteral("Audio files (*.wav *.flac *.aif *.aiff);;All files (*)"));
  if (path.isEmpty()) return;
  settings().setValue(kOpenFolderKey, QFileInfo(path).absolutePath());
  // The dialog speaks QString only, so its names are the ones that are valid UTF-8.
  openPath(QFile::encodeName(path));
}

Playback::Opened VelmoraAppDelegate::openPath(const QByteArray& path) {
  // A blind test on a sound hears of the new one from playback; one that
  // refused for want of a sound goes here.
  if (!playback_->player()) delete blindTest_;
  return playback_->open(path, outputPath_->chosenDevice());
}

void VelmoraAppDelegate::playerChanged(SEPlayer* player) {
  for (QAction* action : soundActions()) action->setEnabled(player != nullptr);
  // A new sound starts at the slider's volume.
  if (player) volume_->reapply();
}

void VelmoraAppDelegate::play() { playback_->play(); }

void VelmoraAppDelegate::openBlindTest() {
  // A test that is over gives way to a new one; one that runs or waits to start comes back.
  if (blindTest_ && blindTest_->test().state() != BlindTest::State::setup && !blindTest_->test().running()) {
    delete blindTest_;
  }
  if (!blindTest_) {
    blindTest_ = new BlindTestPanel(playback_, switch_, window_);
    blindTest_->setAttribute(Qt::WA_DeleteOnClose);
    connect(playback_, &Playback::playerChanged, blindTest_.data(), &BlindTestPanel::playerChanged);
    connect(blindTest_.data(), &BlindTestPanel::playRequested, this, &VelmoraAppDelegate::play);
    // The test learns what the output path does from the output's verdict, now and on each change.
    connect(outputPath_, &OutputPath::judging, blindTest_.data(), &BlindTestPanel::outputJudging);
    BlindTestPanel* test = blindTest_.data();
    connect(outputPath_, &OutputPath::verdictChanged, test, [this, test] { test->outputJudged(*outputPath_->verdict()); });
    if (outputPath_->verdict()) blindTest_->outputJudged(*outputPath_->verdict());
    connect(analysis_, &SoundAnalysis::factsChanged, test, &BlindTestPanel::analysisDone);
    test->analysisDone(analysis_->facts());
  }
  blindTest_->show();
  blindTest_->raise();
  blindTest_->activateWindow();
}

void VelmoraAppDelegate::changeVolume() { volume_->setSteps(slider->value()); }

void VelmoraAppDelegate::toggleSixteenBit() { switch_->setChosen(CheckBox->checkState() == Qt::Checked); }

void VelmoraAppDelegate::setVolume(float volume) { volume_->setVolume(volume); }

void VelmoraAppDelegate::showVolume(float volume) {
  setLabel(volValue, VolumeModel::shownText(volume));
  volValue->setToolTip(VolumeModel::toolTip(volume));
  slider->setToolTip(volValue->toolTip());
}
