// SPDX-License-Identifier: MIT
#pragma once

// The longest the event loop went without turning while this lived: a timer
// that should fire every 5 ms notes the widest gap between two of its turns.
// What a user sees as a window that stands still. Less the time the thread
// was ready but waited for a core: on a busy machine that is the machine's
// stall, not the program's.

#include "CoreWait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class EventLoopStall {
 public:
  EventLoopStall() {
    tick_.setInterval(5);
    QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] { note(); });
    clock_.start();
    tick_.start();
  }

  // The widest gap so far in milliseconds, the one still open included.
  qint64 longestMs() {
    note();
    return longest_;
  }

 private:
  void note() {
    const qint64 now = clock_.elapsed();
    const qint64 waited = corewait::threadMs();
    longest_ = std::max(longest_, now - last_ - (waited - lastWaited_));
    last_ = now;
    lastWaited_ = waited;
  }

  QElapsedTimer clock_;
  QTimer tick_;
  qint64 last_ = 0;
  qint64 lastWaited_ = corewait::threadMs();
  qint64 longest_ = 0;
};
