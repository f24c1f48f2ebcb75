// SPDX-License-Identifier: MIT
#pragma once

#include "PipeWireClock.h"

#include <string>
#include <vector>

// What happens to our samples after they leave the player: found out from the
// sound server (or the ALSA card) at runtime, then judged by a pure function,
// so that the judgement can be checked against facts made up by hand.

// One stage of the way to the loudspeaker, as the server reports it.
struct PathStage {
  bool known = false;
  std::string name;    // e.g. the sink's description
  std::string format;  // the server's or ALSA's own name: "s32le", "float32le", "S24_LE"...
  int rate = 0;
  bool hasVolume = false;
  bool volumeNorm = true;  // exactly 100 % on every channel
  int volumePercent = 100;  // the loudest channel
};

struct OutputFacts {
  // False when the path could not be found out; `unknownReason` says why.
  bool known = false;
  std::string unknownReason;
  std::string driver;  // SDL's audio driver
  int fileBits = 0;    // bits per sample the file carries (its container width)
  int fileRate = 0;    // the rate we play at
  float playerVolume = 1.0f;

  std::string serverName;  // "pulseaudio", or "PulseAudio (on PipeWire 0.3.65)"
  std::string serverVersion;
  PathStage stream;  // our sink input
  PathStage sink;
  // The card behind the sink, or the hw: device itself under SDL's alsa
  // driver. A sink without one (a null sink) ends the path.
  bool hasDevice = false;
  PathStage device;
  int otherStreams = 0;  // other uncorked streams on our sink
  // Where the server is PipeWire: its graph's clock, which resamples every
  // stream at another rate whatever the sink's nominal rate.
  PipeWireClock pipeWire;
};

enum class PathFinding { BitExact, SixteenBits, Resampled, TwentyFourBits, Volume, Mixed, Unknown };

struct PathVerdict {
  struct Line {
    PathFinding finding;
    bool warning;
    std::string text;
  };
  // Most serious first; never empty.
  std::vector<Line> lines;
  // One line per stage: our stream → server → sink → device.
  std::vector<std::string> stages;
  // The significant bits the narrowest stage keeps; 0 when the path is unknown.
  int keptBits = 0;

  // Under PipeWire, where its clock resamples our stream: the rate to force
  // (the one we play at), the lasting fix and the drop-in file it names;
  // 0 and empty elsewhere.
  int pipeWireRate = 0;
  std::string pipeWireFix;
  std::string pipeWireDropIn;

  const Line& headline() const { return lines.front(); }
  bool warning() const;
};

PathVerdict judgeOutputPath(const OutputFacts& facts);

// "PulseAudio (on PipeWire 0.3.65)": pipewire-pulse's name for itself.
bool isPipeWireServer(const std::string& serverName);

// Where PipeWire's lasting settings of this user go, and the two lines that
// let its graph run at `rate` besides the rates it allows now.
constexpr const char* kPipeWireDropIn = "~/.config/pipewire/pipewire.conf.d/velmora-rates.conf";
std::string pipeWireRatesDropIn(const PipeWireClock& clock, int rate);

// Significant bits a sample format carries through: 16 for "s16le", 24 for
// float32 and the 24-bit formats, 32 for s32; 0 for a format we don't know.
// Takes PulseAudio's and ALSA's names alike.
int formatBits(const std::string& format);
