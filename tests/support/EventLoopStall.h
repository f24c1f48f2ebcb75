// SPDX-License-Identifier: MIT
#pragma once

// The longest the event loop went without turning while this lived: a timer
// that should fire every 5 ms notes the widest gap between two of its turns.
// What a user sees as a window that stands still. The time the window's
// thread was ready but waited for a core (a busy machine's doing, not the
// program's) is left out of each gap, and so is the longest wait of another
// thread the window's thread may have waited on (see CoreWait.h).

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
    waitedNs_ = corewait::threadNs();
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
    const long long waited = corewait::threadNs();
    const long long others = others_.longestWaitNs();
    const qint64 gap = now - last_ - static_cast<qint64>((waited - waitedNs_ + others) / 1000000);
    longest_ = std::max(longest_, gap);
    last_ = now;
    waitedNs_ = waited;
  }

  QElapsedTimer clock_;
  QTimer tick_;
  qint64 last_ = 0;
  long long waitedNs_ = 0;
  corewait::OtherThreads others_;
  qint64 longest_ = 0;
};
