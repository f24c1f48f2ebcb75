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

bool isPipeWire(const OutputFacts& f) { return isPipeWireServer(f.serverName); }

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

std::string hz(int rate) { return std::to_string(rate); }

}  // namespace

bool isPipeWireServer(const std::string& serverName) { return serverName.find("PipeWire") != std::string::npos; }

std::string pipeWireRatesDropIn(const PipeWireClock& clock, int rate) {
  std::vector<int> rates = clock.allowedRates;
  if (rates.empty() && clock.clockRate > 0) rates.push_back(clock.clockRate);
  rates.push_back(rate);
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  std::string list;
  for (int r : rates) list += hz(r) + " ";
  return "context.properties = {\n    default.clock.allowed-rates = [ " + list + "] }\n";
}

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
  if (isPipeWire(f) && !f.pipeWire.known) {
    // Without the graph's rate nothing can be promised: it resamples any
    // stream at another rate, whatever the sink says.
    v.lines = {{PathFinding::Unknown, false, "Output: path unknown (PipeWire's clock can't be read)"}};
    v.stages = {"Our stream → PipeWire → ?: " +
                (f.pipeWire.unknownReason.empty() ? std::string("PipeWire's clock can't be read")
                                                  : f.pipeWire.unknownReason) +
                ". PipeWire mixes at its clock's rate, which the PulseAudio interface doesn't show, so no verdict."};
    return v;
  }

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
  v.keptBits = narrowest->bits;
  const PathStage& last = f.hasDevice ? f.device : f.sink;
  const int fileBits = f.fileBits > 0 && f.fileBits <= kFullBits ? f.fileBits : kFullBits;

  // Rates along the way: ours, then PipeWire's clock, then each later stage
  // that has one; each compared with the one before it.
  std::vector<PathVerdict::Line> rateLines;
  std::vector<int> chain;
  int rate = f.stream.rate > 0 ? f.stream.rate : f.fileRate;
  if (f.fileRate > 0) chain.push_back(f.fileRate);
  if (f.fileRate > 0 && rate != f.fileRate) {
    rateLines.push_back({PathFinding::Resampled, true,
                         "Output: the sound is resampled " + hz(f.fileRate) + " → " + hz(rate) +
                             " Hz before the server; the low bits are altered, though the 16-bit difference may "
                             "still be heard"});
  }
  if (chain.empty() || chain.back() != rate) chain.push_back(rate);
  const bool pipeWire = isPipeWire(f);
  if (pipeWire && f.pipeWire.driverRate > 0 && f.pipeWire.driverRate != rate) {
    rateLines.push_back({PathFinding::Resampled, true,
                         "Output: PipeWire resamples " + hz(rate) + " → " + hz(f.pipeWire.driverRate) +
                             " Hz (its clock); the low bits are altered, though the 16-bit difference may still be "
                             "heard"});
    v.pipeWireRate = rate;
    v.pipeWireFix = "Fix: add " + hz(rate) + " to default.clock.allowed-rates: put these two lines in " +
                    kPipeWireDropIn + " and restart PipeWire (systemctl --user restart pipewire pipewire-pulse)";
    v.pipeWireDropIn = pipeWireRatesDropIn(f.pipeWire, rate);
    rate = f.pipeWire.driverRate;
    chain.push_back(rate);
  }
  for (const PathStage* s : {&f.sink, &f.device}) {
    if (!s->known || s->rate <= 0 || s->rate == rate) continue;
    // A card's node under PipeWire is driven at the graph's rate; its
    // hw_params, not its nominal rate, say what the card gets.
    if (pipeWire && s == &f.sink && f.hasDevice) continue;
    const std::string who = pipeWire ? "PipeWire resamples " : "the sound server resamples ";
    rateLines.push_back({PathFinding::Resampled, true,
                         "Output: " + who + hz(rate) + " → " + hz(s->rate) + " Hz" +
                             (pipeWire ? " for " + s->name : std::string()) +
                             "; the low bits are altered, though the 16-bit difference may still be heard"});
    rate = s->rate;
    chain.push_back(rate);
  }

  if (narrowest->bits < fileBits && narrowest->bits <= 16) {
    // A PulseAudio sink takes its format from the server's settings; a card
    // or our own stream can only be exchanged.
    const bool settable = narrowest->isSink && !pipeWire;
    const std::string fix = settable ? "Fix: set default-sample-format = s32le in daemon.conf and restart the "
                                       "sound server, or choose a 24-bit output"
                                     : "Fix: choose a 24-bit output in Playback → Output device";
    // PipeWire converts from float with rounding, PulseAudio's s32 → s16
    // drops the low bits: with rounding the switch still moves the lowest bit.
    std::string text = "Output: " + narrowest->name + " cuts every sample to " + std::to_string(narrowest->bits) +
                       " bits " +
                       (pipeWire ? "(rounded), so the switch changes at most the lowest bit: A and B are both " +
                                       std::to_string(narrowest->bits) + "-bit"
                                 : "(" + narrowest->format + "), so the 16-bit switch can't change what you hear");
    if (!rateLines.empty()) {
      std::string rates;
      for (int r : chain) rates += (rates.empty() ? "" : " → ") + hz(r);
      text += "; the sound is also resampled " + rates + " Hz";
    }
    v.lines.push_back({PathFinding::SixteenBits, true, text + ". " + fix});
  }
  v.lines.insert(v.lines.end(), rateLines.begin(), rateLines.end());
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
                           (hasSink ? f.sink.name : std::string("this output")) +
                           ", which may change the samples"});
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
  if (isPipeWire(f)) {
    const PipeWireClock& c = f.pipeWire;
    std::string allowed;
    for (int r : c.allowedRates) allowed += hz(r) + " ";
    v.stages.push_back("PipeWire's clock: " + hz(c.driverRate) + " Hz" +
                       (c.driverName.empty() ? std::string() : " (driver " + c.driverName + ")") + "; clock.rate " +
                       hz(c.clockRate) + ", clock.allowed-rates [ " + allowed + "], clock.force-rate " +
                       hz(c.forceRate) +
                       (c.forcedByUs ? std::string(" (set by Velmora until the file changes or Velmora quits)")
                                     : std::string()));
  }
  if (hasSink) v.stages.push_back(stageLine("Sink " + f.sink.name, f.sink));
  if (f.hasDevice) {
    v.stages.push_back(stageLine("Device " + f.device.name, f.device));
  } else if (hasSink) {
    v.stages.push_back("Device: none, the sink has no card behind it (the sound ends there)");
  }
  return v;
}
