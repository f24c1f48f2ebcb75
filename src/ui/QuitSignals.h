// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in a terminal)
// into a call on the event loop, so that the program ends as Ctrl+Q ends it,
// with everything written that closing writes. The handler only writes the
// signal's number into a pipe; all the rest happens when the loop reads it.
// A second signal of the same kind finds the default action back and ends the
// process at once, should the loop be stuck.
class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Only one may exist at a time: the handler has one pipe to write to.
  QuitSignals(std::initializer_list<int> numbers, std::function<void(int)> onSignal, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  bool installed() const { return notifier_ != nullptr; }

 private:
  void readPipe();

  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
  int pipe_[2] = {-1, -1};
  std::vector<int> signals_;
};
