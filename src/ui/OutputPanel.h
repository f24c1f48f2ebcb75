// SPDX-License-Identifier: MIT
#pragma once

#include "OutputKeeper.h"
#include "PulseWatch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>
#include <string>

class QActionGroup;
class QDialog;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class SEPlayer;
namespace Ui {
class MainWindow;
}

// Shows where the sound goes: the verdict on the output path in the window's
// status bar, its stages in a tooltip and in Playback → "Output details…",
// and Playback → "Output device" to choose SDL's playback device. An output
// that is lost, or never opened, is said there until it is back.
class OutputPanel : public QObject {
  Q_OBJECT

 public:
  OutputPanel(QMainWindow* window, const Ui::MainWindow& ui, QObject* parent = nullptr);

  // The device chosen last time (QSettings); empty for the default.
  std::string chosenDevice() const;
  // A new current player (or none); its path is found anew.
  void playerOpened(SEPlayer* player);
  void volumeChanged(float volume);

  const PulseWatch& path() const { return path_; }
  const OutputKeeper& keeper() const { return keeper_; }
  // How long "Output back" stays before the verdict on the new path.
  static constexpr int kBackNoteMs = 3000;
  QLabel* statusText() const { return text_; }
  QMenu* deviceMenu() const { return deviceMenu_; }
  // The details dialog's text, as shown (or to be shown).
  QString detailsText() const { return details_; }
  // Output details' "Match PipeWire's rate to this file", once the dialog
  // has been shown; null before.
  QPushButton* matchRateButton() const { return matchButton_; }
  // The verdict on the current output path; none while it is being found out.
  const std::optional<PathVerdict>& verdict() const { return verdict_; }

 signals:
  // The path of a newly opened output is being found out.
  void judging();
  // A verdict on the current output path: the first, and each change.
  void judged(const PathVerdict& verdict);

 private:
  void show(const OutputFacts& facts);
  void showLost(const QString& reason);
  void showBack();
  void showNote(const QString& text, bool warning);
  // Finds the path of the current player's output anew.
  void watchPath();
  void fillDeviceMenu();
  void chooseDevice(const QString& name);
  void showDetails();
  void matchPipeWireRate();
  void updateMatchButton();

  QMainWindow* window_;
  PulseWatch path_;
  OutputKeeper keeper_;
  QTimer backNote_;
  SEPlayer* player_ = nullptr;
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
  std::optional<PathVerdict> verdict_;
};
