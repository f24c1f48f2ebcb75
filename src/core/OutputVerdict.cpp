// SPDX-License-Identifier: MIT
#include "OutputVerdict.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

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

// The file's container width; 32 where it isn't known.
int widthOf(const OutputFacts& f) { return f.fileBits > 0 && f.fileBits <= kFullBits ? f.fileBits : kFullBits; }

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

bool VerdictData::operator==(const VerdictData& o) const {
  return findings == o.findings && stages == o.stages && clock == o.clock && driver == o.driver &&
         fileBits == o.fileBits && fileRate == o.fileRate && bitsInUse == o.bitsInUse && version == o.version &&
         reducedRate == o.reducedRate && playerVolumePercent == o.playerVolumePercent &&
         otherStreams == o.otherStreams && keptBits == o.keptBits && lowestRate == o.lowestRate &&
         bitExact == o.bitExact;
}

int bitsJudged(const OutputFacts& f) {
  const int width = widthOf(f);
  return f.bitsInUse > 0 && f.bitsInUse < width ? f.bitsInUse : width;
}

bool switchChangesNothing(const OutputFacts& f) {
  return bitsJudged(f) <= f.version.bits && (f.reducedRate == 0 || f.reducedRate >= f.fileRate);
}

std::string pipeWireVersion(const std::string& serverName) {
  const std::string key = "PipeWire ";
  const size_t at = serverName.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  size_t to = from;
  while (to < serverName.size() &&
         (std::isdigit(static_cast<unsigned char>(serverName[to])) || serverName[to] == '.'))
    ++to;
  return serverName.substr(from, to - from);
}

int pipeWireKeptBits(const std::string& version) {
  int major = 0, minor = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) < 1) return 24;
  return major > 1 || (major == 1 && minor >= 4) ? 25 : 24;
}

bool PathVerdict::warning() const {
  return std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.warning; });
}

namespace {

using Line = PathVerdict::Line;

// Every stage the sound passes, with the bits its format keeps.
struct Hop {
  std::string name;
  std::string format;
  int bits;
  bool isSink = false;
};

// The rates along the way, and a line for each stage that changes the rate.
struct Rates {
  std::vector<Line> lines;
  std::vector<int> chain;
};

// "16-bit", "16-bit 44100 Hz" for a version at a rate of its own, or
// "44100 Hz" for one that keeps every bit: what B is.
std::string depthOf(const OutputFacts& f) {
  const std::string rate = f.reducedRate > 0 ? hz(f.reducedRate) + " Hz" : std::string();
  if (f.version.bits >= kFullBits) return rate;
  return std::to_string(f.version.bits) + "-bit" + (rate.empty() ? rate : " " + rate);
}

// What resampling does to the switch's difference; none to tell of in a file
// the switch leaves as it is.
std::string altered(const OutputFacts& f) {
  if (switchChangesNothing(f)) {
    return "the low bits are altered; this file has no bits below " + std::to_string(f.version.bits) +
           ", so the switch changes nothing here anyway";
  }
  return "the low bits are altered, though the " + depthOf(f) + " difference may still be heard";
}

int playerPercent(const OutputFacts& f) { return static_cast<int>(std::lround(f.playerVolume * 100.0f)); }

PathVerdict unknownPath(const OutputFacts& f, const std::string& why) {
  PathVerdict v;
  v.lines = {{PathFinding::Unknown, false, "Output: path unknown (driver " + (f.driver.empty() ? "none" : f.driver) + ")"}};
  v.stages = {"Our stream → ?: " + why + ". Nothing is known about what happens after Velmora, so no verdict."};
  v.data.findings = {{PathFinding::Unknown, false}};
  v.data.driver = f.driver;
  return v;
}

// What PipeWire's float32 mixing keeps of a sample, in the version that runs.
int pipeWireBits(const OutputFacts& f) { return pipeWireKeptBits(pipeWireVersion(f.serverName)); }

VerdictStage serverStage(const OutputFacts& f) {
  PathStage server;
  server.known = true;
  server.name = f.serverName;
  if (!isPipeWire(f)) return {VerdictStage::Kind::server, server, 0};
  server.format = kPipeWireFormat;
  return {VerdictStage::Kind::server, server, pipeWireBits(f)};
}

// The server: whether anything past our stream is known at all.
std::optional<PathVerdict> judgeServer(const OutputFacts& f) {
  if (!f.known) return unknownPath(f, f.unknownReason.empty() ? "the path could not be found out" : f.unknownReason);
  if (!isPipeWire(f) || f.pipeWire.known) return std::nullopt;
  // Without the graph's rate nothing can be promised: it resamples any
  // stream at another rate, whatever the sink says.
  PathVerdict v = unknownPath(f, std::string());
  v.lines.front().text = "Output: path unknown (PipeWire's clock can't be read)";
  v.data.stages = {serverStage(f)};
  v.stages = {"Our stream → PipeWire → ?: " +
              (f.pipeWire.unknownReason.empty() ? std::string("PipeWire's clock can't be read")
                                                : f.pipeWire.unknownReason) +
              ". PipeWire mixes at its clock's rate, which the PulseAudio interface doesn't show, so no verdict."};
  return v;
}

// The formats: every hop's, or why one can't be judged.
std::vector<Hop> hopsOf(const OutputFacts& f) {
  std::vector<Hop> hops;
  hops.push_back({"our stream", f.stream.format, formatBits(f.stream.format)});
  if (isPipeWire(f)) hops.push_back({"PipeWire", kPipeWireFormat, pipeWireBits(f)});
  if (f.sink.known) hops.push_back({f.sink.name, f.sink.format, formatBits(f.sink.format), true});
  if (f.hasDevice) hops.push_back({f.device.name, f.device.format, formatBits(f.device.format)});
  return hops;
}

std::optional<std::string> unknownFormat(const std::vector<Hop>& hops) {
  for (const Hop& h : hops) {
    if (h.bits == 0) return "the sample format \"" + h.format + "\" of " + h.name + " is not one Velmora knows";
  }
  return std::nullopt;
}

const Hop& narrowestOf(const std::vector<Hop>& hops) {
  const Hop* narrowest = &hops.front();
  for (const Hop& h : hops) {
    if (h.bits < narrowest->bits) narrowest = &h;
  }
  return *narrowest;
}

// A sink with no card behind it that stays at its rate while PipeWire's
// graph runs at ours (WirePlumber's Dummy Output, a pipe sink): no rate of
// the graph's can help, so neither of PipeWire's fixes is one here.
std::string sinkOfItsOwnRate(const PathStage& sink, int ours) {
  return ". " + sink.name + " keeps " + hz(sink.rate) + " Hz while PipeWire's clock runs at " + hz(ours) +
         " Hz: it has a rate of its own, which neither a forced rate nor default.clock.allowed-rates changes. "
         "Fix: choose a sound card, or a sink at " +
         hz(ours) + " Hz, in Playback → Output device";
}

// Resampling: ours, then PipeWire's clock, then each later stage that has a
// rate; each compared with the one before it. Under PipeWire, its clock's
// resampling also offers the fixes.
Rates judgeResampling(const OutputFacts& f, PathVerdict& v) {
  Rates r;
  int rate = f.stream.rate > 0 ? f.stream.rate : f.fileRate;
  if (f.fileRate > 0) r.chain.push_back(f.fileRate);
  if (f.fileRate > 0 && rate != f.fileRate) {
    r.lines.push_back({PathFinding::Resampled, true,
                       "Output: the sound is resampled " + hz(f.fileRate) + " → " + hz(rate) +
                           " Hz before the server; " + altered(f)});
  }
  if (r.chain.empty() || r.chain.back() != rate) r.chain.push_back(rate);
  const int ours = rate;
  const bool pipeWire = isPipeWire(f);
  if (pipeWire && f.pipeWire.driverRate > 0 && f.pipeWire.driverRate != rate) {
    r.lines.push_back({PathFinding::Resampled, true,
                       "Output: PipeWire resamples " + hz(rate) + " → " + hz(f.pipeWire.driverRate) +
                           " Hz (its clock); " + altered(f)});
    v.pipeWireRate = rate;
    v.pipeWireFix = "Fix: add " + hz(rate) + " to default.clock.allowed-rates: put these two lines in " +
                    kPipeWireDropIn + " and restart PipeWire (systemctl --user restart pipewire pipewire-pulse)";
    v.pipeWireDropIn = pipeWireRatesDropIn(f.pipeWire, rate);
    rate = f.pipeWire.driverRate;
    r.chain.push_back(rate);
  }
  for (const PathStage* s : {&f.sink, &f.device}) {
    if (!s->known || s->rate <= 0 || s->rate == rate) continue;
    // A card's node under PipeWire is driven at the graph's rate; its
    // hw_params, not its nominal rate, say what the card gets.
    if (pipeWire && s == &f.sink && f.hasDevice) continue;
    if (s == &f.device && f.deviceSource == DeviceSource::pipeWireNode) {
      // The device runs at another rate than the graph: PipeWire's ALSA
      // node converts on its way to the device.
      r.lines.push_back({PathFinding::Resampled, true,
                         "Output: the ALSA stage resamples " + hz(rate) + " → " + hz(s->rate) + " Hz for " + s->name +
                             " (PipeWire's graph runs at " + hz(rate) + " Hz); " + altered(f)});
      rate = s->rate;
      r.chain.push_back(rate);
      continue;
    }
    const std::string who = pipeWire ? "PipeWire resamples " : "the sound server resamples ";
    std::string text = "Output: " + who + hz(rate) + " → " + hz(s->rate) + " Hz" +
                       (pipeWire ? " for " + s->name : std::string()) + "; " + altered(f);
    if (pipeWire && s == &f.sink && rate == ours) text += sinkOfItsOwnRate(*s, ours);
    r.lines.push_back({PathFinding::Resampled, true, text});
    rate = s->rate;
    r.chain.push_back(rate);
  }
  // B made at a lower rate differs from A only above that rate's half: a
  // path down to it takes the difference away itself.
  const int lowest = *std::min_element(r.chain.begin(), r.chain.end());
  if (f.reducedRate > 0 && lowest <= f.reducedRate && lowest < r.chain.front()) {
    r.lines.push_back({PathFinding::Resampled, true,
                       "Output: the sound is resampled down to " + hz(lowest) +
                           " Hz on its way, which takes away all that B's step to " + hz(f.reducedRate) +
                           " Hz does"});
  }
  return r;
}

// What a cut to `narrowest` leaves of the switch's difference. B at fewer
// bits than the cut still differs from A; at as many or more, PulseAudio's
// truncation makes A and B one, while a rounding (PipeWire's, or B's own
// dither) leaves at most the lowest bit between them.
std::string cutEffect(const OutputFacts& f, const Hop& narrowest, bool rounds) {
  const std::string bits = std::to_string(narrowest.bits);
  const std::string how = " (" + (rounds ? std::string("rounded") : narrowest.format) + "), so ";
  // B's own rate survives a cut of the bits.
  if (f.version.bits < narrowest.bits || f.reducedRate > 0) {
    return how + "A reaches you at " + bits + " bits, not at full resolution; the " + depthOf(f) +
           " switch still changes what you hear";
  }
  if (rounds || f.version.dithers) {
    return how + "the switch changes at most the lowest bit: A and B are both " + bits + "-bit";
  }
  return how + "the " + depthOf(f) + " switch can't change what you hear";
}

// The format's cut to 16 bits or fewer, which outranks everything else.
std::optional<Line> judgeSixteenBits(const OutputFacts& f, const Hop& narrowest, int fileBits, const Rates& rates) {
  if (narrowest.bits >= fileBits || narrowest.bits > 16) return std::nullopt;
  const bool pipeWire = isPipeWire(f);
  // A PulseAudio sink takes its format from the server's settings; a card
  // or our own stream can only be exchanged.
  const bool settable = narrowest.isSink && !pipeWire;
  const std::string fix = settable ? "Fix: set default-sample-format = s32le in daemon.conf and restart the "
                                     "sound server, or choose a 24-bit output"
                                   : "Fix: choose a 24-bit output in Playback → Output device";
  // PipeWire converts from float with rounding, PulseAudio's s32 → s16
  // drops the low bits.
  std::string text = "Output: " + narrowest.name + " cuts every sample to " + std::to_string(narrowest.bits) +
                     " bits" + cutEffect(f, narrowest, pipeWire);
  if (!rates.lines.empty()) {
    std::string chain;
    for (int r : rates.chain) chain += (chain.empty() ? "" : " → ") + hz(r);
    text += "; the sound is also resampled " + chain + " Hz";
  }
  return Line{PathFinding::SixteenBits, true, text + ". " + fix};
}

// The format's cut that keeps more than 16 bits: no warning for the switch.
std::optional<Line> judgeTwentyFourBits(const OutputFacts& f, const Hop& narrowest, int fileBits) {
  if (narrowest.bits >= fileBits || narrowest.bits <= 16) return std::nullopt;
  const std::string kept = std::to_string(narrowest.bits), lost = std::to_string(fileBits - narrowest.bits);
  const int width = widthOf(f);
  const std::string whose = fileBits == width ? "of this " + std::to_string(width) + "-bit file"
                                              : "of the " + std::to_string(fileBits) + " this file uses";
  const std::string works = "; the " + depthOf(f) + " switch still works";
  if (narrowest.name == "PipeWire") {
    // What the running version's float32 mixing keeps, measured or documented.
    return Line{PathFinding::TwentyFourBits, false,
                "Output: PipeWire keeps " + kept + " bits " + whose + " (float32, as PipeWire " +
                    pipeWireVersion(f.serverName) + " converts it): the lowest " + lost + " bits are lost" + works};
  }
  return Line{PathFinding::TwentyFourBits, false,
              "Output: " + narrowest.name + " keeps " + kept + " bits (" + narrowest.format + "): the lowest " + lost +
                  " bits " + whose + " are lost" + works};
}

// A volume anywhere but 100 %: ours first, then the server's on our stream, then the sink's.
std::optional<Line> judgeVolume(const OutputFacts& f) {
  std::string who;
  if (f.playerVolume != 1.0f) {
    who = "Velmora's volume is " + percent(playerPercent(f));
  } else if (f.stream.hasVolume && !f.stream.volumeNorm) {
    who = "our stream's volume in the sound server is " + percent(f.stream.volumePercent);
  } else if (f.sink.known && f.sink.hasVolume && !f.sink.volumeNorm) {
    who = "the volume of " + f.sink.name + " is " + percent(f.sink.volumePercent);
  }
  if (who.empty()) return std::nullopt;
  return Line{PathFinding::Volume, true,
              "Output: " + who + ", which scales every sample; at 100 % the samples pass unchanged"};
}

// Other streams mixed in on our sink.
std::optional<Line> judgeMixing(const OutputFacts& f) {
  if (f.otherStreams <= 0) return std::nullopt;
  return Line{PathFinding::Mixed, true,
              "Output: other sounds (" + std::to_string(f.otherStreams) + ") are mixed in on " +
                  (f.sink.known ? f.sink.name : std::string("this output")) + ", which may change the samples"};
}

// The device: where the sound ends, which a bit-exact path names.
Line bitExactTo(const OutputFacts& f) {
  const PathStage& last = f.hasDevice ? f.device : f.sink;
  // Where the device itself told what it runs at, the verdict names it so.
  if (f.hasDevice && (f.deviceSource == DeviceSource::pipeWireNode || f.deviceSource == DeviceSource::hwParams)) {
    return {PathFinding::BitExact, false, "Output: bit-exact to the device: " + formatAndRate(last)};
  }
  return {PathFinding::BitExact, false, "Output: bit-exact to " + last.name + " (" + formatAndRate(last) + ")"};
}

// Output details says where the device's facts come from.
std::string deviceSourceLine(const OutputFacts& f) {
  switch (f.deviceSource) {
    case DeviceSource::proc:
      return " (read from " + f.deviceSourceName + ")";
    case DeviceSource::pipeWireNode:
      return " (as PipeWire negotiated it: the Format of its node " + f.deviceSourceName + ")";
    case DeviceSource::hwParams:
      return " (the device's own hw_params: snd_pcm_hw_params_current)";
    case DeviceSource::none:
      break;
  }
  return {};
}

// The direct path's refusal: nothing plays, and the device says why.
PathVerdict refusedPath(const OutputFacts& f) {
  PathVerdict v;
  v.lines = {{PathFinding::Refused, true, f.refusal}};
  v.stages = {"Our stream → " + f.device.name +
              ": nothing is played. The direct path plays only what the device takes as it is, or nothing."};
  v.data.findings = {{PathFinding::Refused, true}};
  v.data.driver = f.driver;
  v.data.fileBits = f.fileBits;
  v.data.fileRate = f.fileRate;
  return v;
}

std::vector<std::string> serverStages(const OutputFacts& f) {
  std::vector<std::string> stages;
  if (!f.serverName.empty()) {
    stages.push_back("Server: " + serverLabel(f) +
                     (isPipeWire(f) ? ", mixes in float32 (" + std::to_string(pipeWireBits(f)) + " bits kept)"
                                    : std::string(", mixes in the sink's format")));
  }
  if (!isPipeWire(f)) return stages;
  const PipeWireClock& c = f.pipeWire;
  std::string allowed;
  for (int r : c.allowedRates) allowed += hz(r) + " ";
  stages.push_back("PipeWire's clock: " + hz(c.driverRate) + " Hz" +
                   (c.driverName.empty() ? std::string() : " (driver " + c.driverName + ")") + "; clock.rate " +
                   hz(c.clockRate) + ", clock.allowed-rates [ " + allowed + "], clock.force-rate " +
                   hz(c.forceRate) +
                   (c.forcedByUs ? std::string(" (set by Velmora until the file changes or Velmora quits)")
                                 : std::string()));
  return stages;
}

std::vector<std::string> deviceStages(const OutputFacts& f) {
  std::vector<std::string> stages;
  if (f.sink.known) stages.push_back(stageLine("Sink " + f.sink.name, f.sink));
  if (f.hasDevice) {
    stages.push_back(stageLine("Device " + f.device.name, f.device) + deviceSourceLine(f));
  } else if (f.sink.known) {
    stages.push_back("Device: none, the sink has no card behind it (the sound ends there)");
  }
  return stages;
}

VerdictData dataOf(const OutputFacts& f, const std::vector<Line>& lines, int keptBits, int lowestRate) {
  VerdictData d;
  for (const Line& line : lines) d.findings.push_back({line.finding, line.warning});
  using Kind = VerdictStage::Kind;
  d.stages.push_back({Kind::stream, f.stream, formatBits(f.stream.format)});
  if (!f.serverName.empty()) d.stages.push_back(serverStage(f));
  if (f.sink.known) d.stages.push_back({Kind::sink, f.sink, formatBits(f.sink.format)});
  if (f.hasDevice) d.stages.push_back({Kind::device, f.device, formatBits(f.device.format)});
  if (isPipeWire(f)) {
    d.clock = f.pipeWire;
    d.clock.unknownReason.clear();
  }
  d.driver = f.driver;
  d.fileBits = f.fileBits;
  d.fileRate = f.fileRate;
  d.bitsInUse = bitsJudged(f);
  d.version = f.version;
  d.reducedRate = f.reducedRate;
  d.playerVolumePercent = playerPercent(f);
  d.otherStreams = f.otherStreams;
  d.keptBits = keptBits;
  d.lowestRate = lowestRate;
  d.bitExact = lines.size() == 1 && lines.front().finding == PathFinding::BitExact;
  return d;
}

void add(PathVerdict& v, std::optional<Line> line) {
  if (line) v.lines.push_back(std::move(*line));
}

}  // namespace

// One stage at a time: the server, the device, the formats, resampling,
// volume and mixing; the most serious finding first.
PathVerdict judgeOutputPath(const OutputFacts& f) {
  if (std::optional<PathVerdict> unknown = judgeServer(f)) return *unknown;
  if (f.direct && !f.refusal.empty()) return refusedPath(f);
  if (f.hasDevice && !f.device.known) {
    return unknownPath(f, "the format of the card behind " + f.sink.name + " can't be read" +
                              (f.deviceUnknownReason.empty() ? std::string() : " (" + f.deviceUnknownReason + ")"));
  }
  const std::vector<Hop> hops = hopsOf(f);
  if (std::optional<std::string> why = unknownFormat(hops)) return unknownPath(f, *why);
  const Hop& narrowest = narrowestOf(hops);
  // Bits the file leaves at 0 are no loss to a narrower stage.
  const int fileBits = bitsJudged(f);

  PathVerdict v;
  const Rates rates = judgeResampling(f, v);
  add(v, judgeSixteenBits(f, narrowest, fileBits, rates));
  v.lines.insert(v.lines.end(), rates.lines.begin(), rates.lines.end());
  add(v, judgeVolume(f));
  add(v, judgeMixing(f));
  add(v, judgeTwentyFourBits(f, narrowest, fileBits));
  if (v.lines.empty()) v.lines.push_back(bitExactTo(f));

  v.stages.push_back(stageLine("Our stream", f.stream) + ", Velmora's volume " + percent(playerPercent(f)));
  for (std::string& s : serverStages(f)) v.stages.push_back(std::move(s));
  for (std::string& s : deviceStages(f)) v.stages.push_back(std::move(s));
  v.data = dataOf(f, v.lines, narrowest.bits, *std::min_element(rates.chain.begin(), rates.chain.end()));
  return v;
}
