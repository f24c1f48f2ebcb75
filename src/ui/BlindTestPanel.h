// SPDX-License-Identifier: MIT
#pragma once

#include "BlindTestController.h"
#include "BlindTestViews.h"

#include <QDialog>
#include <QString>

class FixedTestView;
class Playback;
class QRadioButton;
class QVBoxLayout;
class SEPlayer;
class SwitchModel;
class ThresholdTestView;

// The window of a blind test on the current sound: it switches between the
// view of the fixed test and that of the threshold test, and takes the
// buttons and keys (1/2/3 play A/B/X, Space plays from the beginning, Q/W
// answer "X is A"/"X is B") to the controller, which runs the test.
//
// A test starts only on an output path that can carry the difference (the
// verdict comes in through outputJudged()); an answer counts only once X has
// been heard (ListeningRule); every test that starts leaves a log.
class BlindTestPanel : public QDialog {
  Q_OBJECT

 public:
  // The test runs on the sound `playback` has loaded now.
  BlindTestPanel(Playback* playback, SwitchModel* sixteenBit, QWidget* parent,
                 AbxTest::Source source = AbxTest::systemSource(),
                 ListeningRule::Clock clock = ListeningRule::steadyClock());
  ~BlindTestPanel() override;

  const BlindTestController& controller() const { return *controller_; }
  const BlindTest& test() const { return controller_->fixed(); }
  // The window's two tests: the fixed ABX test at one depth, or the search
  // for the depth at which this listener stops hearing a difference.
  using Mode = BlindTestController::Mode;
  Mode mode() const { return controller_->mode(); }
  // Only while no test runs.
  void setMode(Mode mode);
  // The threshold test, once one has started.
  const ThresholdTest* threshold() const { return controller_->threshold(); }
  // The threshold test's track beside its log, or empty.
  QString picturePath() const { return controller_->picturePath(); }
  const ListeningRule& listening() const { return controller_->listening(); }
  // Where the logs go: AppDataLocation/blind-tests.
  static QString logDirectory() { return BlindTestController::logDirectory(); }
  // The last log written, or empty.
  QString logPath() const { return controller_->logPath(); }

  // Starts a test of the chosen kind with its settings, when the file and the
  // output path allow one; after the end, a new test with the same settings.
  void startTest();
  void choose(AbxTest::Choice c) { controller_->choose(c); }
  void playFromStart() { controller_->playFromStart(); }
  void answer(AbxTest::Version v) { controller_->answer(v); }
  // Ends the test before its last answer; the window stays, showing how far it got.
  void stopTest() { controller_->stop(); }
  void showLog();

  void done(int result) override;
  // The current player changed: a test belongs to the sound it started on,
  // so it ends (and is logged) while that sound is still there, and the
  // window goes.
  void playerChanged(SEPlayer* player);
  // The output path's verdict, first and whenever it changes.
  void outputJudged(const PathVerdict& verdict) { controller_->outputJudged(verdict); }
  // A new output's path is being found out: no test starts until its verdict.
  void outputJudging() { controller_->outputJudging(); }
  // What the file really holds, when its analysis is done (null before).
  void analysisDone(const AnalysisFacts* facts) { controller_->setAnalysis(facts); }

 signals:
  // Play from the beginning, through the main window's Play.
  void playRequested();
  void switchLocked(bool locked);

 private:
  void buildSetup(QVBoxLayout* layout);
  void buildModes(QVBoxLayout* layout);
  void buildTrials(QVBoxLayout* layout);
  void buildResult(QVBoxLayout* layout);
  void refresh();

  BlindTestController* controller_;
  TrialWidgets w_;
  FixedTestView* fixedView_ = nullptr;
  ThresholdTestView* thresholdView_ = nullptr;
  QRadioButton* fixedMode_ = nullptr;
  QRadioButton* thresholdMode_ = nullptr;
};
