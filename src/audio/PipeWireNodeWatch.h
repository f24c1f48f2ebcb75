// SPDX-License-Identifier: MIT
#pragma once

#include "PipeWireDevice.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

// Reads what an ALSA sink node of PipeWire's negotiated with its device: the
// node's Format param and its api.alsa.* properties, with libpipewire on a
// loop thread of its own. Answers arrive as found() on the owner's thread,
// once the Format is known and again at each change; with known == false
// when PipeWire can't be reached, the node isn't there, or no Format comes
// within kTimeoutMs (a node PipeWire has suspended has none).
class PipeWireNodeWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTimeoutMs = 1000;

  explicit PipeWireNodeWatch(QObject* parent = nullptr);
  ~PipeWireNodeWatch() override;

  // Starts watching the node named `nodeName`; forgets the one before.
  void watch(const std::string& nodeName);
  void stop();
  const PipeWireDevice& device() const { return device_; }

 signals:
  void found(const PipeWireDevice& device);

 private:
  struct Loop;
  void deliver(uint64_t generation, PipeWireDevice device);
  void timedOut();

  PipeWireDevice device_;
  uint64_t generation_ = 0;
  bool answered_ = false;
  QTimer timeout_;
  std::unique_ptr<Loop> loop_;
};
