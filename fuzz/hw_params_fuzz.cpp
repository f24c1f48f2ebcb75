// SPDX-License-Identifier: MIT
// libFuzzer target: an ALSA device name and a /proc/asound hw_params text,
// both as the card or the sound server hand them over. The input's first
// line is the device's name, the rest the file's text. Beyond the
// sanitizers, it stops on a stage the verdict would misread and on a path
// that leaves /proc/asound.

#include "HwParams.h"
#include "OutputVerdict.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "hw_params_fuzz: %s\n", what);
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a "rate:" line of `text` says `rate` itself, not a number it
// would only wrap around to.
bool saysRate(const std::string& text, int rate) {
  const std::string digits = std::to_string(rate);
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, 5, "rate:") == 0) {
      size_t v = 5;
      while (v < line.size() && std::strchr(" \t\v\f\r", line[v])) ++v;
      if (v < line.size() && line[v] == '+') ++v;
      while (v + 1 < line.size() && line[v] == '0' && isDigit(line[v + 1])) ++v;
      if (line.compare(v, digits.size(), digits) == 0 &&
          (v + digits.size() == line.size() || !isDigit(line[v + digits.size()])))
        return true;
    }
    at = end + 1;
  }
  return false;
}

void checkStage(const std::string& text) {
  const PathStage s = parseHwParams(text);
  if (s.known != (!s.format.empty() && s.rate > 0)) broken("known doesn't follow the format and the rate");
  if (s.format.find_first_of(" \n") != std::string::npos) broken("a format name holds a space or a line's end");
  if (!s.format.empty() && text.find("format:") == std::string::npos) broken("a format without a format line");
  if (s.known && !saysRate(text, s.rate)) broken("a rate the text doesn't say");
  const int bits = formatBits(s.format);
  if (bits != 0 && bits != 8 && bits != 16 && bits != 24 && bits != 32) broken("bits no format has");
}

void checkPath(const char* device) {
  const std::string path = hwParamsPath(device);
  if (path.empty()) return;
  const std::string head = "/proc/asound/", tail = "/sub0/hw_params";
  if (path.compare(0, head.size(), head) != 0 || path.size() < head.size() + tail.size() ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
    broken("a path outside a card's hw_params");
  // /proc/asound/CARD/pcmNp/sub0/hw_params: the card's name is one
  // component, and not one that climbs.
  size_t slashes = 0;
  for (char c : path) slashes += c == '/';
  if (slashes != 6) broken("a card name that adds a folder");
  const size_t cardEnd = path.find('/', head.size());
  const std::string card = path.substr(head.size(), cardEnd - head.size());
  if (card.empty() || card == "." || card == "..") broken("a card name that names no card");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  // A device's name reaches us as a C string.
  const std::string device = input.substr(0, newline).c_str();
  checkPath(device.c_str());
  checkStage(newline == std::string::npos ? std::string() : input.substr(newline + 1));
  checkStage(input);
  return 0;
}
