// SPDX-License-Identifier: MIT
#pragma once

#include "OutputVerdict.h"
#include "PipeWireNodeWatch.h"
#include "PipeWireWatch.h"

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
  int bitsInUse = 0;
  int fileRate = 0;
  float playerVolume = 1.0f;
  // The direct path (driver AudioOutput::kDirectDriver): what the device
  // negotiated, or why it refused the file.
  std::string directFormat;
  int directRate = 0;
  std::string refusal;
};

// Finds the facts for an output, on a PulseAudio threaded mainloop of its own
// (never the audio thread), and again whenever the server reports a change to
// our stream or its sink. Results arrive as found() on the owner's thread; a
// server that is missing, vanishes or takes longer than kTimeoutMs gives
// facts with known == false. Where the server is PipeWire, the facts also
// carry its graph's clock (PipeWireWatch) and, for a sink that is an ALSA
// device, what that device negotiated (PipeWireNodeWatch); elsewhere a
// card's format comes from /proc. Nothing here blocks the caller.
class PulseWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTimeoutMs = 1000;

  explicit PulseWatch(QObject* parent = nullptr);
  ~PulseWatch() override;

  // Starts finding the path of this output; forgets the one before, as stop() does.
  void watch(const OutputTarget& target);
  // Forgets the output watched: no more answers, and a rate forced for it
  // is set back.
  void stop();
  // The same path with another player volume: judged again without asking.
  void setPlayerVolume(float volume);
  const OutputFacts& facts() const { return facts_; }
  // Under PipeWire: sets the graph's clock to the file's rate (clock.force-rate)
  // until stop(), another watch() or the end of this object; the verdict follows
  // by itself once PipeWire reports the new rate. False where it can't.
  bool matchPipeWireRate();

 signals:
  void found(const OutputFacts& facts);
  // The server this watch was connected to went away.
  void serverGone();

 private:
  struct Pulse;
  void deliver(uint64_t generation, OutputFacts facts);
  void timedOut();
  void clockFound(const PipeWireClock& clock);
  void deviceFound(const PipeWireDevice& device);
  // Under PipeWire, once both its clock and the device (where there is one) are known.
  void sendWhenWhole();
  void takeDevice(const PipeWireDevice& device);
  static OutputFacts directFacts(const OutputTarget& target);

  OutputTarget target_;
  OutputFacts facts_;
  uint64_t generation_ = 0;
  bool answered_ = false;
  QTimer timeout_;
  std::unique_ptr<Pulse> pulse_;
  // Under PipeWire, the graph's clock; asked once per watch().
  PipeWireWatch pipeWire_;
  uint64_t clockGeneration_ = 0;
  bool waitingForClock_ = false;
  // Under PipeWire, the ALSA device behind our sink: asked once per sink.
  PipeWireNodeWatch node_;
  std::string nodeWatched_;
  bool waitingForDevice_ = false;
};
