// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class BlindTestController;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The part of the blind test's window that every kind of test shows: the
// output path, Start, the status, the choices and answers, the notes, the
// result and the log. The window builds it; the view of the chosen test fills it.
struct TrialWidgets {
  QLabel* path = nullptr;
  QPushButton* start = nullptr;
  QLabel* status = nullptr;
  QLabel* attempts = nullptr;
  QLabel* hint = nullptr;
  QPushButton* choices[3] = {};
  QPushButton* play = nullptr;
  QPushButton* answerA = nullptr;
  QPushButton* answerB = nullptr;
  QPushButton* stop = nullptr;
  QLabel* notes = nullptr;
  QLabel* reveal = nullptr;
  QLabel* result = nullptr;
  QLabel* picture = nullptr;
  QLabel* combined = nullptr;
  QLabel* log = nullptr;
};

// What both views show alike of the test that runs: the buttons' states, the
// path, the hint and the notes, from the controller.
void showTrials(const BlindTestController& c, TrialWidgets& w);

// The fixed ABX test: its setup (the number of trials, practice) and what
// the window shows of it (the count so far, the earlier tests, the p-value).
class FixedTestView : public QWidget {
  Q_OBJECT

 public:
  FixedTestView(BlindTestController* controller, TrialWidgets* widgets, QWidget* parent);
  // Starts a test with the count and practice set, or says why the count won't do.
  void start();
  void fill();
  // Another test was chosen: the count's message goes.
  void clearMessage() { countMessage_.clear(); }

 private:
  void showStatus(bool running, bool setup);
  void showResult(bool running, bool setup);

  BlindTestController* c_;
  TrialWidgets* w_;
  QSpinBox* trials_ = nullptr;
  QCheckBox* practice_ = nullptr;
  QString countMessage_;
};

// A threshold test: its setup (the start depth, the method) and what the
// window shows of it (the trial, the result, the track's picture). It knows
// the procedure only through ThresholdTest.
class ThresholdTestView : public QWidget {
  Q_OBJECT

 public:
  ThresholdTestView(BlindTestController* controller, TrialWidgets* widgets, QWidget* parent);
  void start();
  void fill();

 private:
  BlindTestController* c_;
  TrialWidgets* w_;
  QComboBox* method_ = nullptr;
  qint64 shownPicture_ = 0;
};
