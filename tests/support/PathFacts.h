// SPDX-License-Identifier: MIT
#pragma once

// Output paths made up by hand, as the sound server would report them.

#include "OutputVerdict.h"

#include <string>

namespace pathfacts {

constexpr const char* kPipeWire = "PulseAudio (on PipeWire 0.3.65)";

inline PathStage stage(const std::string& name, const std::string& format, int rate, int volume = 100) {
  PathStage s;
  s.known = true;
  s.name = name;
  s.format = format;
  s.rate = rate;
  s.hasVolume = true;
  s.volumePercent = volume;
  s.volumeNorm = volume == 100;
  return s;
}

// A stock PipeWire's settings, with its graph running at `rate`.
inline PipeWireClock clockAt(int rate, bool known = true) {
  PipeWireClock c;
  c.known = known;
  c.clockRate = 48000;
  c.allowedRates = {48000};
  c.driverRate = known ? rate : 0;
  c.driverName = "Dummy-Driver";
  return c;
}

// A 24-bit file at 44.1 kHz, our s32le stream on PulseAudio 16.1 into the
// sink "Studio DAC", all at 100 %, nothing else playing.
inline OutputFacts pulseFacts(const std::string& sinkFormat, int sinkRate = 44100) {
  OutputFacts f;
  f.known = true;
  f.driver = "pulseaudio";
  f.fileBits = 24;
  f.fileRate = 44100;
  f.serverName = "pulseaudio";
  f.serverVersion = "16.1";
  f.stream = stage("Velmora playback", "s32le", 44100);
  f.sink = stage("Studio DAC", sinkFormat, sinkRate);
  return f;
}

}  // namespace pathfacts
