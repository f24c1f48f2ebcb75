// SPDX-License-Identifier: MIT
#include "OutputPanel.h"

#include "ElidedLabel.h"
#include "BlindPath.h"
#include "TestSignal.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QThread>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const QString kMatchText = QStringLiteral("Match PipeWire's rate to this file");
constexpr int kIconSize = 16;
}  // namespace

OutputPanel::OutputPanel(QMainWindow* window, const Ui::MainWindow& ui, OutputPath* path, QObject* parent)
    : QObject(parent), window_(window), path_(path) {
  QStatusBar* bar = window_->statusBar();
  icon_ = new QLabel(bar);
  icon_->setFixedSize(kIconSize, kIconSize);
  // One line, so that a long verdict doesn't make the window grow; the
  // tooltip has it whole.
  text_ = new ElidedLabel(Qt::ElideRight, bar);
  text_->setText(QStringLiteral("Output: no sound open"));
  text_->setObjectName(QStringLiteral("outputVerdict"));
  bar->addWidget(icon_);
  bar->addWidget(text_, 1);

  QMenu* playback = ui.menuPlayback;
  playback->addSeparator();
  QAction* signal = playback->addAction(QStringLiteral("&Write a test signal…"));
  signal->setObjectName(QStringLiteral("actionWriteTestSignal"));
  signal->setToolTip(QStringLiteral("A WAV file of independent random frames, to check the verdict at a DAC "
                                    "or through a digital loopback"));
  connect(signal, &QAction::triggered, this, &OutputPanel::writeTestSignal);
  deviceMenu_ = playback->addMenu(QStringLiteral("Output &device"));
  deviceMenu_->setObjectName(QStringLiteral("menuOutputDevice"));
  devices_ = new QActionGroup(this);
  devices_->setExclusive(true);
  // Devices come and go: the list is read each time it opens, and only then,
  // so that launching never waits for the sound server.
  connect(deviceMenu_, &QMenu::aboutToShow, this, &OutputPanel::fillDeviceMenu);
  QAction* details = playback->addAction(QStringLiteral("Output de&tails…"));
  details->setObjectName(QStringLiteral("actionOutputDetails"));
  connect(details, &QAction::triggered, this, &OutputPanel::showDetails);

  connect(path_, &OutputPath::judging, this, &OutputPanel::showJudging);
  connect(path_, &OutputPath::verdictChanged, this, &OutputPanel::showVerdict);
  connect(path_, &OutputPath::lost, this, &OutputPanel::showLost);
  connect(path_, &OutputPath::back, this, &OutputPanel::showBack);
  backNote_.setSingleShot(true);
  // The verdict found meanwhile replaces the note.
  connect(&backNote_, &QTimer::timeout, this, &OutputPanel::showVerdict);
}

void OutputPanel::showJudging() {
  backNote_.stop();
  // A rate forced for the output before is set back by the model's new watch.
  matchAsked_ = false;
  pipeWireRate_ = 0;
  updateMatchButton();
  if (path_->isLost()) return;
  text_->setText(QStringLiteral("Output: finding out where the sound goes…"));
  text_->setToolTip(text_->text());
  icon_->clear();
}

void OutputPanel::showNote(const QString& text, bool warning) {
  text_->setText(text);
  const QIcon icon = QApplication::style()->standardIcon(warning ? QStyle::SP_MessageBoxWarning
                                                                 : QStyle::SP_MessageBoxInformation);
  icon_->setPixmap(icon.pixmap(kIconSize, kIconSize));
  icon_->setProperty("warning", warning);
}

void OutputPanel::showLost(const QString& reason) {
  backNote_.stop();
  // Never opened: SDL's own words say why. Gone: the server took our stream with it.
  showNote(reason.isEmpty() ? QStringLiteral("Output lost: the sound server went away")
                            : QStringLiteral("No sound output: %1 (trying again every %2 s)")
                                  .arg(reason)
                                  .arg(OutputKeeper::kRetryMs / 1000),
           true);
}

void OutputPanel::showBack() {
  showNote(QStringLiteral("Output back"), false);
  backNote_.start(kBackNoteMs);
}

void OutputPanel::showVerdict() {
  if (!path_->verdict()) return;
  const PathVerdict& verdict = *path_->verdict();
  // A lost output, and the note that it is back, stay until they no longer hold.
  if (!path_->isLost() && !backNote_.isActive()) {
    text_->setText(QString::fromStdString(verdict.headline().text));
    QStyle* style = QApplication::style();
    const QIcon icon = style->standardIcon(verdict.warning() ? QStyle::SP_MessageBoxWarning
                                           : verdict.headline().finding == PathFinding::BitExact
                                               ? QStyle::SP_DialogApplyButton
                                               : QStyle::SP_MessageBoxInformation);
    icon_->setPixmap(icon.pixmap(kIconSize, kIconSize));
    icon_->setProperty("warning", verdict.warning());
  }

  QStringList lines = pathDetails(verdict);
  // A blank line between the findings and the stages.
  lines.insert(static_cast<qsizetype>(verdict.lines.size()), QString());
  pipeWireRate_ = verdict.pipeWireRate;
  if (pipeWireRate_ > 0) {
    lines << QString() << QString::fromStdString(verdict.pipeWireFix);
    for (const QString& line :
         QString::fromStdString(verdict.pipeWireDropIn).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      lines << QStringLiteral("    ") + line;
    lines << QStringLiteral("Or, until Velmora quits or opens another file: “%1” below.").arg(kMatchText);
  }
  details_ = lines.join(QLatin1Char('\n'));
  updateMatchButton();
  text_->setToolTip(details_);
  icon_->setToolTip(details_);
  showDetailsText(details_);
}

void OutputPanel::showDetailsText(const QString& text) {
  if (!dialogText_) return;
  dialogText_->setText(text);
  // Showing sizes a hidden dialog to its text. An open one fits its new
  // text at the width it has: a shorter verdict (once a fix is taken)
  // leaves no blank band where the longer one was.
  if (!dialog_->isVisible()) return;
  QLayout* layout = dialog_->layout();
  layout->activate();
  const int height = layout->totalHeightForWidth(dialog_->width());
  if (height > 0) dialog_->resize(dialog_->width(), height);
}

void OutputPanel::fillDeviceMenu() {
  deviceMenu_->clear();
  for (QAction* a : devices_->actions()) devices_->removeAction(a);
  const QString chosen = QString::fromStdString(chosenDevice());
  auto add = [&](QMenu* menu, const QString& text, const QString& name) {
    QAction* a = menu->addAction(text);
    a->setCheckable(true);
    a->setChecked(name == chosen);
    a->setData(name);
    devices_->addAction(a);
    connect(a, &QAction::triggered, this, [this, name] { chooseDevice(name); });
  };
  add(deviceMenu_, QStringLiteral("Default"), QString());
  for (const std::string& name : OutputPath::deviceNames()) {
    const QString n = QString::fromStdString(name);
    add(deviceMenu_, n, n);
  }
  // hw: devices and the user's own PCMs, opened with nothing converting between.
  QMenu* direct = deviceMenu_->addMenu(QStringLiteral("Directly to an ALSA device"));
  direct->setObjectName(QStringLiteral("menuDirectDevice"));
  const std::vector<AlsaDirect::Device> devices = OutputPath::directDevices();
  for (const AlsaDirect::Device& d : devices) {
    add(direct, QString::fromStdString(d.name + " — " + d.description), QString::fromStdString(d.choice));
  }
  if (devices.empty()) direct->addAction(QStringLiteral("No ALSA playback device"))->setEnabled(false);
}

void OutputPanel::writeTestSignal() {
  const TestSignal signal = path_->testSignal();
  const QString suggested = QDir::home().filePath(
      QStringLiteral("velmora-test-%1bit-%2.wav").arg(signal.bits).arg(signal.rate));
  const QString path = QFileDialog::getSaveFileName(window_, QStringLiteral("Write a test signal"), suggested,
                                                    QStringLiteral("WAV files (*.wav)"));
  if (path.isEmpty()) return;
  // Some megabytes: written beside the UI, which hears back when it is done.
  auto* error = new std::string;
  QThread* writer = QThread::create([signal, file = path.toStdString(), error] { signal.write(file, *error); });
  connect(writer, &QThread::finished, this, [this, writer, error, path, signal] {
    const QString text = error->empty()
                             ? QStringLiteral("Test signal written: %1 (%2-bit, %3 Hz, %4 s of random frames)")
                                   .arg(path)
                                   .arg(signal.bits)
                                   .arg(signal.rate)
                                   .arg(signal.seconds)
                             : QStringLiteral("The test signal could not be written: %1: %2")
                                   .arg(path, QString::fromStdString(*error));
    delete error;
    writer->deleteLater();
    window_->statusBar()->showMessage(text, kSignalNoteMs);
  });
  writer->start();
}

void OutputPanel::chooseDevice(const QString& name) {
  // Reopened paused, with the same volume; Play starts it there.
  path_->chooseDevice(name.toStdString());
}

void OutputPanel::matchPipeWireRate() {
  if (pipeWireRate_ <= 0 || matchAsked_) return;
  // The verdict turns bit-exact by itself once PipeWire reports the new rate.
  matchAsked_ = path_->matchPipeWireRate();
  updateMatchButton();
  if (!matchAsked_) {
    details_ += QStringLiteral("\n\nPipeWire's settings could not be written.");
    showDetailsText(details_);
  }
}

void OutputPanel::updateMatchButton() {
  if (!matchButton_) return;
  // Shown only where PipeWire's clock resamples the file.
  matchButton_->setVisible(pipeWireRate_ > 0 || matchAsked_);
  matchButton_->setEnabled(pipeWireRate_ > 0 && !matchAsked_);
}

void OutputPanel::showDetails() {
  if (!dialog_) {
    dialog_ = new QDialog(window_);
    dialog_->setObjectName(QStringLiteral("outputDetails"));
    dialog_->setWindowTitle(QStringLiteral("Output details"));
    auto* layout = new QVBoxLayout(dialog_);
    dialogText_ = new QLabel(dialog_);
    dialogText_->setTextFormat(Qt::PlainText);
    dialogText_->setWordWrap(true);
    dialogText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialogText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dialogText_->setMinimumWidth(560);
    layout->addWidget(dialogText_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog_);
    connect(buttons, &QDialogButtonBox::rejected, dialog_.data(), &QDialog::close);
    matchButton_ = buttons->addButton(QStringLiteral("&") + kMatchText, QDialogButtonBox::ActionRole);
    matchButton_->setObjectName(QStringLiteral("matchPipeWireRate"));
    matchButton_->setToolTip(QStringLiteral("Sets PipeWire's clock.force-rate to the file's rate while Velmora plays "
                                            "it; set back when the file changes or Velmora quits"));
    connect(matchButton_, &QPushButton::clicked, this, &OutputPanel::matchPipeWireRate);
    updateMatchButton();
    layout->addWidget(buttons);
  }
  showDetailsText(details_.isEmpty() ? text_->text() : details_);
  dialog_->show();
  dialog_->raise();
}
