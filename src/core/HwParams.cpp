// SPDX-License-Identifier: MIT
#include "HwParams.h"

#include <cstdlib>
#include <sstream>

namespace {
// Anything above is no audio rate; a number past long's range reads as
// LONG_MAX, past int's it would wrap around to another rate.
constexpr long kLargestRate = 10'000'000;

int rateOf(const std::string& value) {
  const long v = std::strtol(value.c_str(), nullptr, 10);
  return v > 0 && v < kLargestRate ? static_cast<int>(v) : 0;
}
}  // namespace

PathStage parseHwParams(const std::string& text) {
  PathStage s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (key == "format") s.format = value.substr(0, value.find(' '));
    if (key == "rate") s.rate = rateOf(value);
  }
  s.known = !s.format.empty() && s.rate > 0;
  return s;
}
std::string hwParamsPath(const std::string& device) {
  // "hw:0,0", "hw:0", "hw:CARD=PCH,DEV=0"
  if (device.compare(0, 3, "hw:") != 0) return {};
  std::string card, dev = "0";
  std::string rest = device.substr(3);
  const size_t comma = rest.find(',');
  card = rest.substr(0, comma);
  if (comma != std::string::npos) dev = rest.substr(comma + 1);
  if (card.compare(0, 5, "CARD=") == 0) card = card.substr(5);
  if (dev.compare(0, 4, "DEV=") == 0) dev = dev.substr(4);
  if (card.empty() || dev.empty() || dev.find_first_not_of("0123456789") != std::string::npos) return {};
  if (card.find('/') != std::string::npos || card[0] == '.') return {};
  const bool number = card.find_first_not_of("0123456789") == std::string::npos;
  // /proc/asound/<id> links to its card<N> directory.
  return "/proc/asound/" + (number ? "card" + card : card) + "/pcm" + dev + "p/sub0/hw_params";
}
