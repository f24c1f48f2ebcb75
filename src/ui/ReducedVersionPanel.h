// SPDX-License-Identifier: MIT
#pragma once

#include "ReducedVersion.h"

#include <QObject>
#include <QPointer>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QRect;
class QSpinBox;
class QWidget;
class SwitchModel;
namespace Ui {
class MainWindow;
}

// Playback → "Reduced version": what the 16-bit switch plays, at which depth,
// rate and by which method, remembered in the settings; and the note beside
// the switch that always says it ("→ 16 bits, TPDF dither"), or that it
// changes nothing in a file with no bits below its depth, and while a B with
// a rate is made, how far it is. A blind test's hold on the switch greys the
// menu, as B must not change while a test runs.
class ReducedVersionPanel : public QObject {
  Q_OBJECT

 public:
  // The note goes into `content` at `noteFrame`; the menu after the switch's item.
  ReducedVersionPanel(const Ui::MainWindow& ui, SwitchModel& model, QWidget* content, const QRect& noteFrame,
                      QObject* parent = nullptr);

  QMenu* menu() const { return menu_; }
  QLabel* note() const { return note_; }
  // "Other depth…": the depth, the rate and the method, taken on OK. Null until asked for.
  void showDepthDialog();
  QDialog* depthDialog() const { return dialog_; }
  // The open file's bits in use (wav::bitsInUse()); negative: no file.
  void setBitsInUse(int bits);
  // The loaded file's play rate and bits, which the versions with a rate
  // are judged against ("the file is at 44.1 kHz: the depth alone").
  void setSound(int32_t playRate, int fileBits);
  // How far B with a rate is made (0 to 1), or -1 once it is there (or none is needed).
  void showMaking(double fraction);

 private:
  void choose(const ReducedVersion& version);
  void show();
  void buildDepthDialog();

  SwitchModel& model_;
  QMenu* menu_ = nullptr;
  QAction* truncated16_ = nullptr;
  QAction* dithered16_ = nullptr;
  QAction* asCd_ = nullptr;
  QAction* asDat_ = nullptr;
  QAction* other_ = nullptr;
  int32_t playRate_ = 0;
  int fileBits_ = 24;
  double making_ = -1;
  QLabel* note_ = nullptr;
  QPointer<QDialog> dialog_;
  QSpinBox* depth_ = nullptr;
  QComboBox* method_ = nullptr;
  QComboBox* rate_ = nullptr;
  QCheckBox* fullDepth_ = nullptr;
  int bitsInUse_ = -1;
};
