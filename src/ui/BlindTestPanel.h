// SPDX-License-Identifier: MIT
#pragma once

#include "BlindTest.h"

#include <QDialog>
#include <QTimer>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class SEPlayer;
class SwitchModel;

// The window of a blind test on the current sound: shows a BlindTest and
// drives it by buttons and keys (1/2/3 play A/B/X, Space plays from the
// beginning, Q/W answer "X is A"/"X is B"). While a test runs it holds the
// 16-bit switch, which selects A or B (the reduced version); the main
// window's switch keeps its state.
class BlindTestPanel : public QDialog {
  Q_OBJECT

 public:
  // `path` is the loaded file's bytes, as the reader opened it.
  // `digest` gives the file's SHA-256 for the log; without one the log hashes
  // the file itself.
  BlindTestPanel(SEPlayer* player, SwitchModel* sixteenBit, const QByteArray& path, QWidget* parent,
                 BlindTest::Source source = BlindTest::systemSource(), const FileDigest* digest = nullptr);
  ~BlindTestPanel() override;

  const BlindTest& test() const { return test_; }
  // Where the logs go: AppDataLocation/blind-tests.
  static QString logDirectory();
  // The last log written, or empty.
  QString logPath() const { return logPath_; }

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

 signals:
  // Play from the beginning, through the main window's Play.
  void playRequested();
  void switchLocked(bool locked);

 private:
  // Ends a running test (closed early) and writes its log; safe to call twice.
  void endTest();
  void pause();
  // SDL's name of the playback device in use, or "default".
  QString deviceName() const;
  void startSound();
  void awaitDigest();
  static constexpr int kDigestPollMs = 250;
  void refresh();
  // B's text and the refusal follow the reduced version until the test starts.
  void showVersion();

  SEPlayer* player_;
  const FileDigest* digest_;
  BlindTest::Facts logFacts_;
  // Rewrites the log once the file's digest is known, if it wasn't when the test ended.
  QTimer* digestWait_ = nullptr;
  QPointer<SwitchModel> switch_;
  QByteArray path_;
  BlindTest test_;
  // B: the reduced version, fixed from the test's start.
  ReducedVersion version_;
  // Why this sound can't be tested, or empty.
  QString refusal_;
  QString logPath_;
  bool logFailed_ = false;
  QString deviceAtStart_;
  // The output was paused by this panel and nothing has played since.
  bool paused_ = false;

  QSpinBox* trials_ = nullptr;
  QCheckBox* practice_ = nullptr;
  QPushButton* start_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* choices_[3] = {};
  QPushButton* play_ = nullptr;
  QPushButton* answerA_ = nullptr;
  QPushButton* answerB_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* reveal_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* log_ = nullptr;
  QPushButton* showLog_ = nullptr;
};
