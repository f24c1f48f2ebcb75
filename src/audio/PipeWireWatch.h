// SPDX-License-Identifier: MIT
#pragma once

#include "PipeWireClock.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

// Reads the rate PipeWire's graph really runs our stream at, and what decides
// it, with libpipewire on a loop thread of its own (never the audio or the UI
// thread). Answers arrive as found() on the owner's thread: once when all is
// known, again whenever the settings or our stream's driver change, and with
// known == false when PipeWire can't be reached or doesn't tell within
// kTimeoutMs. Nothing here blocks the caller, except the destructor, which
// waits up to kRestoreMs for a forced rate to be set back.
class PipeWireWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTimeoutMs = 1000;
  static constexpr int kRestoreMs = 500;

  explicit PipeWireWatch(QObject* parent = nullptr);
  // Sets clock.force-rate back to what it was, if this watch changed it.
  ~PipeWireWatch() override;

  // Starts reading the clock for the stream this process plays under the
  // media name `streamName`. A rate forced before stays: stop() sets it back.
  void watch(const std::string& streamName);
  // Stops watching and sets a forced rate back (as the destructor does).
  void stop();
  // Sets clock.force-rate to `rate` until stop() or the end of this object.
  // False when the settings can't be written now.
  bool forceRate(int rate);
  const PipeWireClock& clock() const { return clock_; }

 signals:
  void found(const PipeWireClock& clock);

 private:
  struct Loop;
  void deliver(uint64_t generation, PipeWireClock clock);
  void timedOut();

  PipeWireClock clock_;
  uint64_t generation_ = 0;
  bool answered_ = false;
  QTimer timeout_;
  std::unique_ptr<Loop> loop_;
};
