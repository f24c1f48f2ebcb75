// SPDX-License-Identifier: MIT
#pragma once

#include "BlindPath.h"
#include "BlindTest.h"
#include "EarlierAttempts.h"
#include "ListeningRule.h"
#include "Staircase.h"
#include "ReducedVersion.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <future>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QRadioButton;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class SEPlayer;
class SwitchModel;

// The window of a blind test on the current sound: shows a BlindTest and
// drives it by buttons and keys (1/2/3 play A/B/X, Space plays from the
// beginning, Q/W answer "X is A"/"X is B"). While a test runs it holds the
// 16-bit switch, which selects A or B (the reduced version).
//
// A test starts only on an output path that can carry the difference (the
// verdict comes in through outputJudged()); an answer counts only once X has
// been heard (ListeningRule); the earlier tests of the same file are read from
// their logs when a test starts, and every test that starts leaves a log.
class BlindTestPanel : public QDialog {
  Q_OBJECT

 public:
  // `path` is the loaded file's bytes, as the reader opened it.
  // `digest` gives the file's SHA-256 for the log; without one the log hashes
  // the file itself.
  BlindTestPanel(SEPlayer* player, SwitchModel* sixteenBit, const QByteArray& path, QWidget* parent,
                 BlindTest::Source source = BlindTest::systemSource(), const FileDigest* digest = nullptr,
                 ListeningRule::Clock clock = ListeningRule::steadyClock());
  ~BlindTestPanel() override;

  const BlindTest& test() const { return test_; }
  // The window's two tests: the fixed ABX test at one depth, or the search
  // for the depth at which this listener stops hearing a difference.
  enum class Mode { fixed, threshold };
  Mode mode() const { return mode_; }
  // Only while no test runs.
  void setMode(Mode mode);
  // The threshold test, once one has started.
  const Staircase* staircase() const { return stair_.get(); }
  // The threshold test's track beside its log, or empty.
  QString picturePath() const { return picturePath_; }
  const ListeningRule& listening() const { return rule_; }
  // Where the logs go: AppDataLocation/blind-tests.
  static QString logDirectory();
  // The last log written, or empty.
  QString logPath() const { return logPath_; }

  // Starts a test with the trials and practice set, when the file and the
  // output path allow one; after the end, a new test with the same settings.
  void startTest();
  void choose(BlindTest::Choice c);
  void playFromStart();
  void answer(BlindTest::Version v);
  // Ends the test before its last answer; the panel stays, showing how far it got.
  void stopTest();
  void showLog();

  void done(int result) override;
  // The current player changed: a test belongs to the sound it started on,
  // so it ends (and is logged) while that sound is still there, and the
  // panel goes.
  void playerChanged(SEPlayer* player);
  // The output path's verdict, first and whenever it changes.
  void outputJudged(const PathVerdict& verdict);
  // A new output's path is being found out: no test starts until its verdict.
  void outputJudging();

 signals:
  // Play from the beginning, through the main window's Play.
  void playRequested();
  void switchLocked(bool locked);

 private:
  void buildSetup(QVBoxLayout* layout);
  void buildTrials(QVBoxLayout* layout);
  void buildResult(QVBoxLayout* layout);

  // Ends a running test (closed early) and writes its log; safe to call twice.
  void endTest();
  void pause();
  // SDL's name of the playback device in use, or "default".
  QString deviceName() const;
  void startSound();
  // Reads the earlier tests of this file, off this thread, once its SHA-256 is known.
  void lookUpEarlierTests();
  // Counts the sound heard since the last tick, and takes what the threads found.
  void tick();
  void refresh();
  // B's text and the refusal follow the reduced version until the test starts.
  void showVersion();

  // The threshold test beside the fixed one: its setup row, start, end and
  // what the window shows of it.
  // The mode row goes above `setup`, the threshold's own controls into it.
  void buildThreshold(QVBoxLayout* layout, QHBoxLayout* setup);
  void startThreshold();
  // Ends a running threshold test (closed early), writes its log and picture; safe to call twice.
  void endThreshold();
  void refreshThreshold();
  bool anyRunning() const { return test_.running() || (stair_ && stair_->running()); }
  // The highest depth a threshold test reaches on this file.
  int thresholdTop() const;
  // What B keeps at most in the chosen test, for the output path's rule.
  int bitsOfB() const { return mode_ == Mode::threshold ? thresholdTop() : version_.bits; }
  QString thresholdRefusal() const;

  SEPlayer* player_;
  const FileDigest* digest_;
  QPointer<SwitchModel> switch_;
  QByteArray path_;
  BlindTest::Source source_;
  BlindTest test_;
  ListeningRule rule_;
  // B: the reduced version, fixed from the test's start.
  ReducedVersion version_;
  // Why this sound can't be tested, or empty.
  QString refusal_;
  // What the output path does; none until the first verdict arrives.
  std::optional<PathVerdict> verdict_;
  BlindPath pathRule_;
  QString countMessage_;
  QString logPath_;
  bool logFailed_ = false;
  QString deviceAtStart_;
  BlindTest::Facts logFacts_;
  // The output was paused by this panel and nothing has played since.
  bool paused_ = false;
  // The renderer's position at the last tick.
  int64_t lastFrame_ = 0;

  // The earlier tests: wanted once a test starts, looked up once the file's
  // SHA-256 is there, shown once read.
  bool earlierWanted_ = false;
  std::shared_future<EarlierAttempts> earlierScan_;
  std::optional<EarlierAttempts> earlier_;
  // Logs written before everything they hold was known, rewritten once it is.
  struct PendingLog {
    QString path;
    BlindTest test;
    BlindTest::Facts facts;
    bool wantsEarlier = false;
  };
  std::vector<PendingLog> pending_;
  QTimer ticker_;

  Mode mode_ = Mode::fixed;
  std::unique_ptr<Staircase> stair_;
  Staircase::Conditions conditions_;
  BlindTest::Facts thresholdFacts_;
  // The threshold log, written before the file's digest was known: rewritten once it is.
  bool thresholdPending_ = false;
  bool thresholdLogged_ = false;
  QString picturePath_;
  QRadioButton* fixedMode_ = nullptr;
  QRadioButton* thresholdMode_ = nullptr;
  QWidget* fixedSetup_ = nullptr;
  QWidget* thresholdSetup_ = nullptr;
  QSpinBox* startDepth_ = nullptr;
  QComboBox* method_ = nullptr;
  QLabel* picture_ = nullptr;

  QLabel* pathText_ = nullptr;
  QSpinBox* trials_ = nullptr;
  QCheckBox* practice_ = nullptr;
  QPushButton* start_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* attempts_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* choices_[3] = {};
  QPushButton* play_ = nullptr;
  QPushButton* answerA_ = nullptr;
  QPushButton* answerB_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* notes_ = nullptr;
  QLabel* reveal_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* combined_ = nullptr;
  QLabel* log_ = nullptr;
  QPushButton* showLog_ = nullptr;
};
