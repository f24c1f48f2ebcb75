// SPDX-License-Identifier: MIT
#pragma once

#include "OutputVerdict.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

// What to look for: the output that was just opened.
struct OutputTarget {
  std::string driver;
  std::string device;  // SDL's device name; empty for the default
  int fileBits = 0;
  int fileRate = 0;
  float playerVolume = 1.0f;
};

// Finds the facts for an output, on a PulseAudio threaded mainloop of its own
// (never the audio thread), and again whenever the server reports a change to
// our stream or its sink. Results arrive as found() on the owner's thread; a
// server that is missing, vanishes or takes longer than kTimeoutMs gives
// facts with known == false. Nothing here blocks the caller.
class PulseWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTimeoutMs = 1000;

  explicit PulseWatch(QObject* parent = nullptr);
  ~PulseWatch() override;

  // Starts finding the path of this output; forgets the one before.
  void watch(const OutputTarget& target);
  // The same path with another player volume: judged again without asking.
  void setPlayerVolume(float volume);
  const OutputFacts& facts() const { return facts_; }

 signals:
  void found(const OutputFacts& facts);

 private:
  struct Pulse;
  void deliver(uint64_t generation, OutputFacts facts);
  void timedOut();

  OutputTarget target_;
  OutputFacts facts_;
  uint64_t generation_ = 0;
  bool answered_ = false;
  QTimer timeout_;
  std::unique_ptr<Pulse> pulse_;
};
