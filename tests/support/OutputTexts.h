// SPDX-License-Identifier: MIT
#pragma once
// The texts the card and the sound server hand over, and what is read from
// them: the unit tests' tables, and the fuzzers' starting corpus.

#include <ostream>
#include <string>
#include <vector>

namespace outputtexts {

// A /proc/asound hw_params text.
struct HwParams {
  const char* name;  // a test's name
  std::string text;
  bool known;
  std::string format;
  int rate;
  int bits;  // formatBits(format)
};

inline void PrintTo(const HwParams& row, std::ostream* os) { *os << row.name; }

inline std::vector<HwParams> hwParams() {
  return {
      {"openDevice", "access: MMAP_INTERLEAVED\nformat: S24_3LE\nsubformat: STD\nchannels: 2\nrate: 96000 (96000/1)\n"
                         "period_size: 1024\nbuffer_size: 4096\n", true, "S24_3LE", 96000, 24},
      {"closedDevice", "closed\n", false, "", 0, 0},
      {"rateBeyondIntsRangeIsNoRate", "format: S32_LE\nrate: 14121411412\n", false, "S32_LE", 0, 32},
      {"rateBeyondLongsRangeIsNoRate", "format: S16_LE\nrate: 99999999999999999999999\n", false, "S16_LE", 0, 16},
      {"negativeRateIsNoRate", "format: S16_LE\nrate: -48000\n", false, "S16_LE", 0, 16},
  };
}

// An ALSA device's name, and its hw_params file (empty: none).
struct HwDevice {
  const char* device;
  const char* path;
};

inline std::vector<HwDevice> hwDevices() {
  return {
      {"hw:0,0", "/proc/asound/card0/pcm0p/sub0/hw_params"},
      {"hw:CARD=PCH,DEV=3", "/proc/asound/PCH/pcm3p/sub0/hw_params"},
      {"hw:1", "/proc/asound/card1/pcm0p/sub0/hw_params"},
      {"default", ""},
      {"plughw:0,0", ""},
      {"hw:../x,0", ""},
  };
}

// A value of PipeWire's settings metadata (nullptr: the key has none).
struct Rates {
  const char* text;
  std::vector<int> rates;  // read as clock.allowed-rates
};

inline std::vector<Rates> allowedRates() {
  return {{"[ 44100 48000 96000 ]", {44100, 48000, 96000}}, {"[ ]", {}}, {nullptr, {}}};
}

struct Rate {
  const char* text;
  int rate;  // read as clock.rate or clock.force-rate
};

inline std::vector<Rate> clockRates() {
  return {{"48000", 48000}, {"0", 0}, {"none", 0}, {"99999999", 0}, {nullptr, 0}};
}

}  // namespace outputtexts
