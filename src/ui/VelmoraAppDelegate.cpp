// SPDX-License-Identifier: MIT
#include "VelmoraAppDelegate.h"

#include "BlindTestPanel.h"
#include "ErrAlert.h"
#include "OutputPanel.h"
#include "Playback.h"
#include "PositionPanel.h"
#include "ReducedVersionPanel.h"
#include "SEPlayer.h"
#include "SwitchModel.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>

#include <cmath>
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
constexpr int kSliderMax = 1000;
constexpr int kSliderStart = 100;
constexpr float kSliderPerVolume = 100.0f;
constexpr int kLabelPixelSize = 20;
const QString kSwitchText = QStringLiteral("16 bit Play (Switchable on playing)");
const QString kSwitchItemText = QStringLiteral("16 bit Play");
// What the switch says while a blind test decides what plays.
const QString kSwitchHeldText = QStringLiteral("16 bit Play (blind test running)");
// The bits in use are a note beside the bits label, smaller than the labels.
constexpr int kNotePixelSize = 14;
}  // namespace

VelmoraAppDelegate::VelmoraAppDelegate(QObject* parent)
    : QObject(parent), playback_(new Playback(this)), switch_(new SwitchModel(&sixteenBitPlay, this)) {}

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
  auto* label = new QLabel(window_->centralWidget());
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
  // The position panel sits below the controls' area, which keeps its frames.
  content->setFixedSize(kContentWidth, kContentHeight + PositionPanel::kHeight);

  auto* openButton = new QPushButton(QStringLiteral("Open"), content);
  openButton->setGeometry(contentFrame(10, 150, 200, 60));
  connect(openButton, &QPushButton::clicked, this, &VelmoraAppDelegate::open);

  auto* playButton = new QPushButton(QStringLiteral("Play"), content);
  playButton->setGeometry(contentFrame(10, 80, 200, 60));
  connect(playButton, &QPushButton::clicked, this, &VelmoraAppDelegate::play);

  CheckBox = new QCheckBox(kSwitchText, content);
  CheckBox->setGeometry(contentFrame(230, 150, 240, 60));
  CheckBox->setChecked(false);
  connect(CheckBox, &QCheckBox::toggled, this, &VelmoraAppDelegate::toggleSixteenBit);
  // The renderer's flag starts off with the box.
  switch_->setChosen(false);

  slider = new QSlider(Qt::Horizontal, content);
  slider->setGeometry(contentFrame(10, 6, 400, 40));
  slider->setRange(0, kSliderMax);
  slider->setValue(kSliderStart);
  connect(slider, &QSlider::valueChanged, this, &VelmoraAppDelegate::changeVolume);

  volLab = makeLabel(contentFrame(190, 30, 100, 30), QStringLiteral("Volume"));
  volValue = makeLabel(contentFrame(416, 8, 100, 30), QStringLiteral("100"));
  // 24 high about the same centre as 20: a 20-pixel font's line is 24 pixels,
  // and 20 cut the descenders of "SamplingFreq" and of file names.
  fileLab = makeLabel(contentFrame(10, 318, 1000, 24), QStringLiteral("File:"));
  freqLab = makeLabel(contentFrame(10, 288, 500, 24), QStringLiteral("SamplingFrequency:"));
  bitsLab = makeLabel(contentFrame(10, 260, 500, 20), QStringLiteral("bits"));
  channelLab = makeLabel(contentFrame(10, 230, 500, 20), QStringLiteral("channel"));
  // Beside the bits label, whose text stays as it is.
  bitsInUse_ = new QLabel(content);
  bitsInUse_->setObjectName(QStringLiteral("bitsInUse"));
  bitsInUse_->setTextFormat(Qt::PlainText);
  bitsInUse_->setGeometry(contentFrame(110, 260, 520, 20));
  QFont note = QApplication::font();
  note.setPixelSize(kNotePixelSize);
  bitsInUse_->setFont(note);

  positionPanel_ = new PositionPanel(kContentWidth, content);
  positionPanel_->move(0, kContentHeight);
  positionPanel_->connectActions(*ui_);

  // The menu bar of the interface description: the same actions by keyboard.
  connect(ui_->actionOpen, &QAction::triggered, this, &VelmoraAppDelegate::open);
  connect(ui_->actionQuit, &QAction::triggered, window_.data(), &QWidget::close);
  connect(ui_->actionPlay, &QAction::triggered, this, &VelmoraAppDelegate::play);
  ui_->actionSixteenBit->setChecked(false);
  connect(ui_->actionSixteenBit, &QAction::toggled, CheckBox, &QCheckBox::setChecked);
  connect(switch_, &SwitchModel::chosenChanged, this, &VelmoraAppDelegate::showSixteenBit);
  connect(switch_, &SwitchModel::heldChanged, this, &VelmoraAppDelegate::showSixteenBit);
  connect(ui_->actionBlindTest, &QAction::triggered, this, &VelmoraAppDelegate::openBlindTest);
  // Its note sits beside the switch, which it names.
  reducedVersion_ = new ReducedVersionPanel(*ui_, *switch_, content, contentFrame(472, 150, 166, 60), this);

  window_->setAcceptDrops(true);
  window_->installEventFilter(this);

  outputPanel_ = new OutputPanel(window_, *ui_, this);

  // The window's labels first, then the panels, in the order they were told before.
  connect(playback_, &Playback::playerChanged, this, &VelmoraAppDelegate::playerChanged);
  connect(playback_, &Playback::playerChanged, outputPanel_, &OutputPanel::playerOpened);
  connect(playback_, &Playback::playerChanged, positionPanel_, &PositionPanel::setPlayer);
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
  CheckBox->setText(held ? kSwitchHeldText : kSwitchText);
  ui_->actionSixteenBit->setText(held ? kSwitchHeldText : kSwitchItemText);
}

void VelmoraAppDelegate::applicationWillTerminate() {}

bool VelmoraAppDelegate::windowShouldClose() {
  QCoreApplication::quit();
  return true;
}

bool VelmoraAppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return QObject::eventFilter(watched, event);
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

bool VelmoraAppDelegate::acceptsDrop(const QMimeData* data, QByteArray* path) {
  if (!data || !data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return false;
  // The URL's own bytes: toLocalFile() would decode them as UTF-8, and a name
  // that isn't would come back as another file's.
  const QByteArray local = QByteArray::fromPercentEncoding(
      urls.front()
          .adjusted(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveQuery | QUrl::RemoveFragment)
          .toEncoded());
  // A NUL byte would cut the name short, naming another file.
  if (local.contains('\0')) return false;
  if (!local.toLower().endsWith(".wav")) return false;
  // A folder named like a sound would end the program as an unreadable file.
  std::error_code ignored;
  if (std::filesystem::is_directory(local.toStdString(), ignored)) return false;
  if (path) *path = local;
  return true;
}

void VelmoraAppDelegate::open() {
  const QString path = QFileDialog::getOpenFileName(window_, QStringLiteral("Open"), QString(),
                                                    QStringLiteral("WAV files (*.wav *.WAV *.Wav)"));
  if (path.isEmpty()) return;
  // The dialog speaks QString only, so its names are the ones that are valid UTF-8.
  openPath(QFile::encodeName(path));
}

void VelmoraAppDelegate::openPath(const QByteArray& path) {
  // A blind test on a sound hears of the new one from playback; one that
  // refused for want of a sound goes here.
  if (!playback_->player()) delete blindTest_;
  playback_->open(path, outputPanel_->chosenDevice());
}

void VelmoraAppDelegate::playerChanged(SEPlayer* player) {
  if (!player) return;
  setVolume(static_cast<float>(slider->value()) / kSliderPerVolume);
  const QByteArray& path = playback_->path();
  const wav& sound = *player->wave;
  // Shown readable, with U+FFFD for bytes that aren't UTF-8.
  setLabel(fileLab, QStringLiteral("File: %1").arg(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1))));
  setLabel(freqLab, sound.sampleRate == kDecimatedRate
                        ? QString::asprintf("SamplingFreq: %d Hz (file:192kHz)", sound.playRate)
                        : QString::asprintf("SamplingFreq: %d Hz", sound.playRate));
  setLabel(bitsLab, QString::asprintf("%d bits", sound.bitsPerSample));
  bitsInUse_->setText(bitsInUseText(sound.bitsInUse(), sound.bitsPerSample));
  setLabel(channelLab, sound.channels == 1 ? QStringLiteral("Monoral") : QStringLiteral("Stereo"));
}

void VelmoraAppDelegate::play() {
  if (SEPlayer* player = playback_->player()) player->start();
}

void VelmoraAppDelegate::openBlindTest() {
  // A test that is over gives way to a new one; one that runs or waits to start comes back.
  if (blindTest_ && blindTest_->test().state() != BlindTest::State::setup && !blindTest_->test().running()) {
    delete blindTest_;
  }
  if (!blindTest_) {
    blindTest_ = new BlindTestPanel(playback_->player(), switch_, playback_->path(), window_,
                                    BlindTest::systemSource(), playback_->digest());
    blindTest_->setAttribute(Qt::WA_DeleteOnClose);
    connect(playback_, &Playback::playerChanged, blindTest_.data(), &BlindTestPanel::playerChanged);
    connect(blindTest_.data(), &BlindTestPanel::playRequested, this, &VelmoraAppDelegate::play);
    // The test learns what the output path does from the output's verdict, now and on each change.
    connect(outputPanel_, &OutputPanel::judging, blindTest_.data(), &BlindTestPanel::outputJudging);
    connect(outputPanel_, &OutputPanel::judged, blindTest_.data(), &BlindTestPanel::outputJudged);
    if (outputPanel_->verdict()) blindTest_->outputJudged(*outputPanel_->verdict());
  }
  blindTest_->show();
  blindTest_->raise();
  blindTest_->activateWindow();
}

void VelmoraAppDelegate::changeVolume() { setVolume(static_cast<float>(slider->value()) / kSliderPerVolume); }

void VelmoraAppDelegate::toggleSixteenBit() { switch_->setChosen(CheckBox->checkState() == Qt::Checked); }

void VelmoraAppDelegate::setVolume(float volume) {
  setLabel(volValue, QString::number(std::lround(kSliderPerVolume * volume)));
  SEPlayer* player = playback_->player();
  if (player && player->setVolume(volume) != 0) ErrAlert::alert("エラー", "音量設定エラー");
  if (outputPanel_) outputPanel_->volumeChanged(volume);
}
