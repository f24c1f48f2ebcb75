// SPDX-License-Identifier: MIT
#pragma once

// The longest the event loop went without turning while this lived: a timer
// that should fire every 5 ms notes the widest gap between two of its turns.
// What a user sees as a window that stands still.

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
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }

  QElapsedTimer clock_;
  QTimer tick_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};
