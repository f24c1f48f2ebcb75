// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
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

  const Line& headline() const { return lines.front(); }
  bool warning() const;
};

PathVerdict judgeOutputPath(const OutputFacts& facts);

// Significant bits a sample format carries through: 16 for "s16le", 24 for
// float32 and the 24-bit formats, 32 for s32; 0 for a format we don't know.
// Takes PulseAudio's and ALSA's names alike.
int formatBits(const std::string& format);

// The "format" and "rate" of a /proc/asound/.../hw_params text; unknown when
// the device is closed or the text isn't one.
PathStage parseHwParams(const std::string& text);
// The hw_params file of an ALSA "hw:" device name ("hw:0,0", "hw:CARD=PCH,DEV=0");
// empty for any other name.
std::string hwParamsPath(const std::string& device);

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
class OutputPath : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTimeoutMs = 1000;

  explicit OutputPath(QObject* parent = nullptr);
  ~OutputPath() override;

  // Starts finding the path of this output; forgets the one before.
  void watch(const OutputTarget& target);
  // The same path with another player volume: judged again without asking.
  void setPlayerVolume(float volume);
  const OutputFacts& facts() const { return facts_; }

 signals:
  void found(const OutputFacts& facts);
  // The server this watch was connected to went away.
  void serverGone();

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
