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

  bool operator==(const PathStage& o) const {
    return known == o.known && name == o.name && format == o.format && rate == o.rate && hasVolume == o.hasVolume &&
           volumeNorm == o.volumeNorm && volumePercent == o.volumePercent;
  }
};

// What the switch plays as B, as the verdict reasons with it.
// Its rate, where it has one of its own, is OutputFacts::reducedRate.
struct SwitchVersion {
  int bits = 16;  // 32 for a version that keeps every bit and changes the rate alone
  bool dithers = false;

  bool operator==(const SwitchVersion& o) const { return bits == o.bits && dithers == o.dithers; }
};

// Where the device's format and rate come from, as Output details says.
enum class DeviceSource {
  none,
  proc,          // the kernel's /proc/asound/.../hw_params of a card
  pipeWireNode,  // PipeWire's ALSA node: its Format param, which it negotiated with the device
  hwParams,      // the device itself, opened directly: snd_pcm_hw_params_current
};

struct OutputFacts {
  // False when the path could not be found out; `unknownReason` says why.
  bool known = false;
  std::string unknownReason;
  std::string driver;  // SDL's audio driver
  int fileBits = 0;    // bits per sample the file carries (its container width)
  int fileRate = 0;    // the rate we play at
  // The bits the file's values use (wav::bitsInUse()); 0: not known, taken as fileBits.
  int bitsInUse = 0;
  SwitchVersion version;  // the reduced version chosen: its depth and method
  // The rate of the switch's B where it is made at another rate ("as a CD":
  // 44100), else 0.
  int reducedRate = 0;
  float playerVolume = 1.0f;

  std::string serverName;  // "pulseaudio", or "PulseAudio (on PipeWire 0.3.65)"
  std::string serverVersion;
  PathStage stream;  // our sink input
  PathStage sink;
  // The card behind the sink, or the hw: device itself under SDL's alsa
  // driver. A sink without one (a null sink) ends the path.
  bool hasDevice = false;
  PathStage device;
  DeviceSource deviceSource = DeviceSource::none;
  std::string deviceSourceName;     // the /proc file, PipeWire's node or the device's name
  std::string deviceUnknownReason;  // why the device's format can't be read, where it can't
  std::string sinkNode;             // the sink's name in the server: PipeWire's node.name
  // The direct path: Velmora plays to the ALSA device itself, no server
  // between; `refusal` says why nothing plays, where the device can't take
  // the file as it is (or is busy).
  bool direct = false;
  std::string refusal;
  int otherStreams = 0;  // other uncorked streams on our sink
  // Where the server is PipeWire: its graph's clock, which resamples every
  // stream at another rate whatever the sink's nominal rate.
  PipeWireClock pipeWire;
};

// Refused: the direct path plays nothing rather than convert.
enum class PathFinding { BitExact, SixteenBits, Resampled, TwentyFourBits, Volume, Mixed, Unknown, Refused };

// One stage the sound passes, as the verdict took it.
struct VerdictStage {
  enum class Kind { stream, server, sink, device };
  Kind kind = Kind::stream;
  // As reported; for the server its name, and the format PipeWire mixes in.
  PathStage reported;
  int bits = 0;  // the significant bits its format keeps; 0 for a server that mixes in the sink's format

  bool operator==(const VerdictStage& o) const { return kind == o.kind && reported == o.reported && bits == o.bits; }
};

// The verdict as data, without its words: two verdicts with equal data say
// the same thing, however they say it. A reason why a path is unknown, or a
// server's version, is wording, and no part of it.
struct VerdictData {
  struct Finding {
    PathFinding finding = PathFinding::Unknown;
    bool warning = false;
    bool operator==(const Finding& o) const { return finding == o.finding && warning == o.warning; }
  };
  std::vector<Finding> findings;  // one per line of the verdict, most serious first
  // Our stream → server → sink → device; none when the path is unknown,
  // only the server where PipeWire's clock can't be read.
  std::vector<VerdictStage> stages;
  PipeWireClock clock;  // under PipeWire
  std::string driver;   // SDL's
  int fileBits = 0;
  int fileRate = 0;
  int bitsInUse = 0;  // as judged: the file's bits in use, or its width when not known
  SwitchVersion version;
  int reducedRate = 0;
  int playerVolumePercent = 100;
  int otherStreams = 0;
  // The significant bits the narrowest stage keeps; 0 when the path is unknown.
  int keptBits = 0;
  // The lowest rate the sound passes at on its way, ours included; 0 when
  // the path is unknown. Below the file's, it takes away all above its half.
  int lowestRate = 0;
  bool bitExact = false;

  bool operator==(const VerdictData& o) const;
  bool operator!=(const VerdictData& o) const { return !(*this == o); }
};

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
  // What the lines and stages say, as data.
  VerdictData data;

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

// The bits of the file the verdict reasons with: those in use when known,
// else its width, else 32.
int bitsJudged(const OutputFacts& facts);
// Whether the switch leaves this file as it is: no bits below B's depth, and
// B at the file's own rate.
bool switchChangesNothing(const OutputFacts& facts);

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

// PipeWire's version in pipewire-pulse's name for itself ("0.3.65"); empty if none.
std::string pipeWireVersion(const std::string& serverName);
// The bits of a 32-bit sample PipeWire keeps through its float32 mixing:
// 24 before 1.4 (measured with 0.3.65, which cuts the low 8), 25 from 1.4
// on, whose conversion keeps one more (its release notes).
int pipeWireKeptBits(const std::string& version);
