// SPDX-License-Identifier: MIT
#pragma once

#include "BlindLog.h"
#include "BlindPath.h"
#include "BlindTest.h"
#include "EarlierAttempts.h"
#include "ListeningRule.h"
#include "ReducedVersion.h"
#include "SampleAnalysis.h"
#include "ThresholdLog.h"
#include "ThresholdTest.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <future>
#include <memory>
#include <optional>
#include <vector>

class Playback;
class SEPlayer;
class SwitchModel;

// What a blind test's window does besides showing it: it runs one test at a
// time, the fixed ABX test or a threshold test, on the sound loaded when it
// was made. It holds the 16-bit switch while a test runs, keeps the listening
// rule's clock from the sound the renderer played, applies the output path's
// rule, looks up the earlier tests of the file and writes every log. It has
// no widgets: views show it and call it.
class BlindTestController : public QObject {
  Q_OBJECT

 public:
  enum class Mode { fixed, threshold };
  // Makes the threshold procedure of a test; the window never learns which one it is.
  using Procedure = std::function<std::unique_ptr<ThresholdTest>(int top, AbxTest::Source, ThresholdTest::Output)>;
  static Procedure psi();

  BlindTestController(Playback* playback, SwitchModel* sixteenBit, AbxTest::Source source,
                      ListeningRule::Clock clock, QObject* parent = nullptr);
  ~BlindTestController() override;

  // Where the logs go: AppDataLocation/blind-tests.
  static QString logDirectory();

  Mode mode() const { return mode_; }
  // Only while no test runs; false when it did not change.
  bool setMode(Mode mode);
  const BlindTest& fixed() const { return test_; }
  // The threshold test, once one has started.
  const ThresholdTest* threshold() const { return threshold_.get(); }
  // The test of the chosen mode, once it has started.
  const AbxTest* current() const;
  bool anyRunning() const { return test_.running() || (threshold_ && threshold_->running()); }
  const ListeningRule& listening() const { return rule_; }
  // Whether an answer now counts.
  bool mayAnswer() const { return anyRunning() && rule_.check() == ListeningRule::Answer::counts; }

  // The loaded file's name, and why this sound can't be tested in the chosen
  // mode (empty when it can).
  QString fileName() const;
  const QString& refusal() const { return refusal_; }
  // B: the reduced version of the fixed test, fixed from its start.
  const ReducedVersion& version() const { return version_; }
  // B's name, with the file's depth for a B of the rate alone: "as a CD, 16
  // bits at 44.1 kHz, TPDF dither".
  QString bText() const;
  // The highest depth a threshold test reaches on this file.
  int thresholdTop() const;
  // What a finished threshold test takes on this passage, as its procedure reckons it.
  QString thresholdLength() const;
  // What B keeps at most in the chosen test, for the output path's rule.
  int bitsOfB() const { return mode_ == Mode::threshold ? thresholdTop() : version_.bits; }
  bool pathKnown() const { return verdict_.has_value(); }
  const BlindPath& pathRule() const { return pathRule_; }
  // No refusal, a verdict, and a path that carries the difference.
  bool mayStart() const { return refusal_.isEmpty() && pathKnown() && !pathRule_.refused(); }

  // The earlier tests of the file, once read.
  const std::optional<EarlierAttempts>& earlier() const { return earlier_; }
  // The last log written, or empty; whether writing it failed.
  const QString& logPath() const { return logPath_; }
  bool logFailed() const { return logFailed_; }
  // The threshold test's track beside its log, or empty; and as drawn when it ended.
  const QString& picturePath() const { return picturePath_; }
  const QImage& picture() const { return picture_; }

  // Starts a test when the file and the output path allow one; after the
  // end, a new one. False when none started.
  bool startFixed(int trials, bool practice);
  bool startThreshold(ReducedVersion::Method method);
  void choose(AbxTest::Choice c);
  void playFromStart();
  // Takes the answer when the listening rule lets it count.
  void answer(AbxTest::Version v);
  // Ends the test before its last answer (logged), stopping the sound.
  void stop();
  // Ends a running test (closed early) and writes its log; safe to call twice.
  void end();

  // The output path's verdict, first and whenever it changes.
  void outputJudged(const PathVerdict& verdict);
  // A new output's path is being found out: no test starts until its verdict.
  void outputJudging();
  // What the file really holds, once known (null before): the logs record it,
  // and a file with no more real bits than B is warned of.
  void setAnalysis(const AnalysisFacts* facts);
  // "This file holds about 16 bits of real resolution, no more than B keeps…", or empty.
  QString analysisWarning() const;
  // Whether `player` is another sound than the one this test is on.
  bool isOtherSound(const SEPlayer* player) const { return player != player_; }

 signals:
  // Something shown changed.
  void changed();
  // An answer was taken in the fixed test (a practice run shows it).
  void fixedAnswered(const AbxTest::Trial& trial);
  // Play from the beginning, through the main window's Play.
  void playRequested();
  void switchLocked(bool locked);

 private:
  bool hasSound() const;
  BlindPath judgePath(const PathVerdict& verdict) const;
  // B's text and the refusal follow the reduced version until the test starts.
  void followVersion();
  // The output as the test starts: the device, the path's details and warning.
  void noteStart();
  // The log's facts as the test ends.
  BlindLog::Facts endFacts() const;
  void endFixed();
  void endThreshold();
  void pause();
  void startSound();
  // Counts the sound heard since the last tick, and takes what the threads found.
  void tick();
  void countHeard();
  // Reads the earlier tests of this file, off this thread, once its SHA-256 is known.
  void lookUpEarlierTests();
  void takeEarlierTests();
  // Rewrites logs written before everything they hold was known.
  void rewritePending();
  AbxTest* running();

  Playback* playback_;
  std::optional<AnalysisFacts> analysis_;
  const SEPlayer* player_;
  const FileDigest* digest_;
  QPointer<SwitchModel> switch_;
  QByteArray path_;
  AbxTest::Source source_;
  Procedure procedure_ = psi();
  BlindTest test_;
  std::unique_ptr<ThresholdTest> threshold_;
  ListeningRule rule_;
  Mode mode_ = Mode::fixed;
  ReducedVersion version_;
  QString refusal_;
  // What the output path does; none until the first verdict arrives.
  std::optional<PathVerdict> verdict_;
  BlindPath pathRule_;

  QString logPath_;
  bool logFailed_ = false;
  QString deviceAtStart_;
  BlindLog::Facts startFacts_;
  // The output was paused by this test and nothing has played since.
  bool paused_ = false;
  // The renderer's position at the last tick.
  int64_t lastFrame_ = 0;
  QTimer ticker_;

  // The earlier tests: wanted once a test starts, looked up once the file's
  // SHA-256 is there, shown once read.
  bool earlierWanted_ = false;
  std::shared_future<EarlierAttempts> earlierScan_;
  std::optional<EarlierAttempts> earlier_;
  // Fixed tests' logs written before everything they hold was known.
  struct PendingLog {
    QString path;
    BlindTest test;
    BlindLog::Facts facts;
    bool wantsEarlier = false;
  };
  std::vector<PendingLog> pending_;

  ThresholdLog::Conditions conditions_;
  BlindLog::Facts thresholdFacts_;
  // The threshold log, written before the file's digest was known: rewritten once it is.
  bool thresholdPending_ = false;
  bool thresholdLogged_ = false;
  QString picturePath_;
  QImage picture_;
};
