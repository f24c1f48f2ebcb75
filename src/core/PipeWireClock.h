// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What decides the rate PipeWire's graph mixes at, as read from PipeWire
// itself: libpulse only shows a sink's nominal rate, which the graph ignores.
struct PipeWireClock {
  // False when PipeWire could not be reached or did not tell in time.
  bool known = false;
  std::string unknownReason;

  // The "settings" metadata.
  int clockRate = 0;  // clock.rate: the graph's default rate
  std::vector<int> allowedRates;  // clock.allowed-rates
  int forceRate = 0;  // clock.force-rate; 0 when nothing forces one
  // The rate the driver of our stream's node runs at while it plays, as
  // PipeWire's profiler reports it (pw-top's RATE); 0 when not seen.
  int driverRate = 0;
  std::string driverName;
  // clock.force-rate is set by this program, to forceRate.
  bool forcedByUs = false;

  bool operator==(const PipeWireClock& o) const {
    return known == o.known && unknownReason == o.unknownReason && clockRate == o.clockRate &&
           allowedRates == o.allowedRates && forceRate == o.forceRate && driverRate == o.driverRate &&
           driverName == o.driverName && forcedByUs == o.forcedByUs;
  }
  bool operator!=(const PipeWireClock& o) const { return !(*this == o); }
};

// "[ 44100 48000 ]", as the settings metadata shows clock.allowed-rates, and
// one rate as it shows clock.rate; 0 or none for anything else.
int pipeWireRate(const char* text);
std::vector<int> pipeWireRates(const char* text);

// A stream node of any client, as its info shows it.
struct StreamNodeFacts {
  uint32_t id = 0;
  std::string pid;        // application.process.id
  std::string mediaName;  // media.name
};

// Which of the streams is ours: from this process (`pid`), and named
// `streamName` where the name came through; the newest of them, since the
// stream of the file before may linger a while. UINT32_MAX when none is.
uint32_t ourStreamNode(const std::vector<StreamNodeFacts>& streams, const std::string& pid,
                       const std::string& streamName);
