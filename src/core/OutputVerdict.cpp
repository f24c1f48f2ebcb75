// SPDX-License-Identifier: MIT
#include "OutputVerdict.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isPipeWire(const OutputFacts& f) { return f.serverName.find("PipeWire") != std::string::npos; }

std::string serverLabel(const OutputFacts& f) {
  if (isPipeWire(f) || f.serverVersion.empty()) return f.serverName;
  return "PulseAudio " + f.serverVersion;
}

std::string percent(int value) { return std::to_string(value) + " %"; }

std::string formatAndRate(const PathStage& s) { return s.format + ", " + std::to_string(s.rate) + " Hz"; }

std::string stageLine(const std::string& title, const PathStage& s) {
  std::string line = title + ": " + formatAndRate(s);
  if (s.hasVolume) line += ", volume " + percent(s.volumePercent);
  return line;
}

// PipeWire mixes in float32, whose 24-bit mantissa is what a sample keeps.
constexpr const char* kPipeWireFormat = "float32";
constexpr int kFullBits = 32;

}  // namespace

int formatBits(const std::string& format) {
  const std::string f = lower(format);
  if (f == "u8" || f == "s8" || f == "alaw" || f == "ulaw" || f == "a_law" || f == "mu_law") return 8;
  if (f == "s16le" || f == "s16be" || f == "s16_le" || f == "s16_be") return 16;
  if (f == "s24le" || f == "s24be" || f == "s24-32le" || f == "s24-32be" || f == "s24_le" || f == "s24_be" ||
      f == "s24_3le" || f == "s24_3be")
    return 24;
  if (f == "float32le" || f == "float32be" || f == "float32" || f == "float_le" || f == "float_be") return 24;
  if (f == "s32le" || f == "s32be" || f == "s32_le" || f == "s32_be") return 32;
  return 0;
}

bool PathVerdict::warning() const {
  return std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.warning; });
}

PathVerdict judgeOutputPath(const OutputFacts& f) {
  PathVerdict v;
  const std::string unknownText = "Output: path unknown (driver " + (f.driver.empty() ? "none" : f.driver) + ")";
  auto unknown = [&](const std::string& why) {
    v.lines = {{PathFinding::Unknown, false, unknownText}};
    v.stages = {"Our stream → ?: " + why + ". Nothing is known about what happens after Velmora, so no verdict."};
    return v;
  };
  if (!f.known) return unknown(f.unknownReason.empty() ? "the path could not be found out" : f.unknownReason);

  // Every stage the sound passes, with the bits its format keeps.
  struct Hop {
    std::string name;
    std::string format;
    int bits;
    bool isSink = false;
  };
  std::vector<Hop> hops;
  hops.push_back({"our stream", f.stream.format, formatBits(f.stream.format)});
  if (isPipeWire(f)) hops.push_back({"PipeWire", kPipeWireFormat, formatBits(kPipeWireFormat)});
  const bool hasSink = f.sink.known;
  if (hasSink) hops.push_back({f.sink.name, f.sink.format, formatBits(f.sink.format), true});
  if (f.hasDevice) {
    if (!f.device.known) return unknown("the format of the card behind " + f.sink.name + " can't be read");
    hops.push_back({f.device.name, f.device.format, formatBits(f.device.format)});
  }
  for (const Hop& h : hops) {
    if (h.bits == 0) return unknown("the sample format \"" + h.format + "\" of " + h.name + " is not one Velmora knows");
  }
  const Hop* narrowest = &hops.front();
  for (const Hop& h : hops) {
    if (h.bits < narrowest->bits) narrowest = &h;
  }
  const PathStage& last = f.hasDevice ? f.device : f.sink;
  const int fileBits = f.fileBits > 0 && f.fileBits <= kFullBits ? f.fileBits : kFullBits;

  if (narrowest->bits < fileBits && narrowest->bits <= 16) {
    // A PulseAudio sink takes its format from the server's settings; a card
    // or our own stream can only be exchanged.
    const bool settable = narrowest->isSink && !isPipeWire(f);
    const std::string fix = settable ? "Fix: set default-sample-format = s32le in daemon.conf and restart the "
                                       "sound server, or choose a 24-bit output"
                                     : "Fix: choose a 24-bit output in Playback → Output device";
    v.lines.push_back({PathFinding::SixteenBits, true,
                       "Output: " + narrowest->name + " cuts every sample to " + std::to_string(narrowest->bits) +
                           " bits (" + narrowest->format + "), so the 16-bit switch can't change what you hear. " +
                           fix});
  }
  // Rates along the way: ours, then each later stage that has one.
  int rate = f.stream.rate > 0 ? f.stream.rate : f.fileRate;
  if (f.fileRate > 0 && rate != f.fileRate) {
    v.lines.push_back({PathFinding::Resampled, true,
                       "Output: the sound is resampled " + std::to_string(f.fileRate) + " → " + std::to_string(rate) +
                           " Hz before the server; the low bits are altered, though the 16-bit difference may "
                           "still be heard"});
  }
  for (const PathStage* s : {&f.sink, &f.device}) {
    if (!s->known || s->rate <= 0 || s->rate == rate) continue;
    v.lines.push_back({PathFinding::Resampled, true,
                       "Output: the sound server resamples " + std::to_string(rate) + " → " + std::to_string(s->rate) +
                           " Hz; the low bits are altered, though the 16-bit difference may still be heard"});
    rate = s->rate;
  }
  std::string volumeWho;
  if (f.playerVolume != 1.0f) {
    volumeWho = "Velmora's volume is " + percent(static_cast<int>(std::lround(f.playerVolume * 100.0f)));
  } else if (f.stream.hasVolume && !f.stream.volumeNorm) {
    volumeWho = "our stream's volume in the sound server is " + percent(f.stream.volumePercent);
  } else if (f.sink.known && f.sink.hasVolume && !f.sink.volumeNorm) {
    volumeWho = "the volume of " + f.sink.name + " is " + percent(f.sink.volumePercent);
  }
  if (!volumeWho.empty()) {
    v.lines.push_back({PathFinding::Volume, true,
                       "Output: " + volumeWho + ", which scales every sample; at 100 % the samples pass unchanged"});
  }
  if (f.otherStreams > 0) {
    v.lines.push_back({PathFinding::Mixed, true,
                       "Output: other sounds (" + std::to_string(f.otherStreams) + ") are mixed in on " +
                           (hasSink ? f.sink.name : std::string("this output")) + ", which changes every sample"});
  }
  if (narrowest->bits < fileBits && narrowest->bits > 16) {
    v.lines.push_back({PathFinding::TwentyFourBits, false,
                       "Output: " + narrowest->name + " keeps 24 bits (" + narrowest->format +
                           "): the lowest " + std::to_string(fileBits - narrowest->bits) + " bits of this " +
                           std::to_string(fileBits) + "-bit file are lost; the 16-bit switch still works"});
  }
  if (v.lines.empty()) {
    v.lines.push_back({PathFinding::BitExact, false,
                       "Output: bit-exact to " + last.name + " (" + formatAndRate(last) + ")"});
  }

  v.stages.push_back(stageLine("Our stream", f.stream) + ", Velmora's volume " +
                     percent(static_cast<int>(std::lround(f.playerVolume * 100.0f))));
  if (!f.serverName.empty()) {
    v.stages.push_back("Server: " + serverLabel(f) +
                       (isPipeWire(f) ? std::string(", mixes in float32 (24 bits kept)")
                                      : std::string(", mixes in the sink's format")));
  }
  if (hasSink) v.stages.push_back(stageLine("Sink " + f.sink.name, f.sink));
  if (f.hasDevice) {
    v.stages.push_back(stageLine("Device " + f.device.name, f.device));
  } else if (hasSink) {
    v.stages.push_back("Device: none, the sink has no card behind it (the sound ends there)");
  }
  return v;
}
