// SPDX-License-Identifier: MIT
#pragma once

#include "ReducedVersion.h"

#include <QObject>
#include <QPointer>

class QAction;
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

// Playback → "Reduced version": what the 16-bit switch plays, at which depth
// and by which method, remembered in the settings; and the note beside the
// switch that always says it ("→ 16 bits, TPDF dither"), or that it changes
// nothing in a file with no bits below its depth. A blind test's hold
// on the switch greys the menu, as B must not change while a test runs.
class ReducedVersionPanel : public QObject {
  Q_OBJECT

 public:
  // The note goes into `content` at `noteFrame`; the menu after the switch's item.
  ReducedVersionPanel(const Ui::MainWindow& ui, SwitchModel& model, QWidget* content, const QRect& noteFrame,
                      QObject* parent = nullptr);

  QMenu* menu() const { return menu_; }
  QLabel* note() const { return note_; }
  // "Other depth…": the depth and the method, taken on OK. Null until asked for.
  void showDepthDialog();
  QDialog* depthDialog() const { return dialog_; }
  // The open file's bits in use (wav::bitsInUse()); negative: no file.
  void setBitsInUse(int bits);

 private:
  void choose(const ReducedVersion& version);
  void show();

  SwitchModel& model_;
  QMenu* menu_ = nullptr;
  QAction* truncated16_ = nullptr;
  QAction* dithered16_ = nullptr;
  QAction* other_ = nullptr;
  QLabel* note_ = nullptr;
  QPointer<QDialog> dialog_;
  QSpinBox* depth_ = nullptr;
  QComboBox* method_ = nullptr;
  int bitsInUse_ = -1;
};
