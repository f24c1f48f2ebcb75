// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>

class SEPlayer;

// Whether a sound server answers now, asked on the calling thread within
// `timeoutMs`. Drivers that need no server (SDL_AUDIODRIVER says so) always
// may be tried; `why` gets the server's refusal.
bool soundServerAnswers(int timeoutMs, std::string* why = nullptr);

// Follows the current player's output. When it is lost (SDL removes the
// device, or the output path's watch sees the server go) the output stops,
// so that the position stops with the sound, and lost() is said; an output
// that never opened is lost from the start. Every kRetryMs a worker thread
// asks whether a server answers; once one does, the output is opened again
// on the chosen device, paused where it was, and back() is said. Nothing
// plays until the listener starts it. A device of another driver that went
// away (a card unplugged) has no server to ask: it is simply tried again.
// Main thread, but for the question.
class OutputKeeper : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCheckMs = 200;
  static constexpr int kRetryMs = 2000;
  static constexpr int kAskMs = 1000;

  explicit OutputKeeper(QObject* parent = nullptr);
  ~OutputKeeper() override;

  // The player to follow; null for none.
  void follow(SEPlayer* player);
  // The output path's watch lost its server: ours went with it.
  void serverGone();
  bool isLost() const { return lost_; }

 signals:
  // `reason`: SDL's words when the output never opened; empty when it went away.
  void lost(const QString& reason);
  void back();

 private:
  void check();
  void markLost(const QString& reason);
  void ask();
  void answered(bool answers);

  SEPlayer* player_ = nullptr;
  bool lost_ = false;
  bool askServer_ = true;  // whether a server's answer comes before trying again
  QTimer checkTimer_;
  QTimer retryTimer_;
  std::thread asker_;
  std::atomic<bool> asking_{false};
};
