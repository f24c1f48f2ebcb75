// SPDX-License-Identifier: MIT
#pragma once

#include "OutputPath.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QActionGroup;
class QDialog;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
namespace Ui {
class MainWindow;
}

// Shows where the sound goes: the verdict on the output path in the window's
// status bar, its stages in a tooltip and in Playback → "Output details…",
// and Playback → "Output device" to choose SDL's playback device, or an ALSA
// device to play to directly, and Playback → "Write a test signal…". An output
// that is lost, or never opened, is said there until it is back. It only
// shows the output path's model, and passes the choices made here to it.
class OutputPanel : public QObject {
  Q_OBJECT

 public:
  OutputPanel(QMainWindow* window, const Ui::MainWindow& ui, OutputPath* path, QObject* parent = nullptr);

  // The device chosen last time; empty for the default.
  std::string chosenDevice() const { return path_->chosenDevice(); }
  // How long "Output back" stays before the verdict on the new path.
  static constexpr int kBackNoteMs = 3000;
  // How long the note that a test signal is written stays.
  static constexpr int kSignalNoteMs = 10000;
  QLabel* statusText() const { return text_; }
  // The icon before the verdict: a warning sign, or the all-clear.
  QLabel* statusIcon() const { return icon_; }
  QMenu* deviceMenu() const { return deviceMenu_; }
  // The details dialog's text, as shown (or to be shown).
  QString detailsText() const { return details_; }
  // Output details' "Match PipeWire's rate to this file", once the dialog
  // has been shown; null before.
  QPushButton* matchRateButton() const { return matchButton_; }

 private:
  void showJudging();
  // The model's verdict; in the status bar only while no note stands there.
  void showVerdict();
  void showLost(const QString& reason);
  void showBack();
  void showNote(const QString& text, bool warning);
  void fillDeviceMenu();
  // Writes the test signal on a thread of its own, then says where.
  void writeTestSignal();
  void chooseDevice(const QString& name);
  void showDetails();
  // Output details' text, with the dialog fitted to it.
  void showDetailsText(const QString& text);
  void matchPipeWireRate();
  void updateMatchButton();

  QMainWindow* window_;
  OutputPath* path_;
  QTimer backNote_;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  QMenu* deviceMenu_ = nullptr;
  QActionGroup* devices_ = nullptr;
  QPointer<QDialog> dialog_;
  QLabel* dialogText_ = nullptr;
  QString details_;
  QPushButton* matchButton_ = nullptr;
  int pipeWireRate_ = 0;  // the rate the verdict offers to force; 0: none
  bool matchAsked_ = false;
};
