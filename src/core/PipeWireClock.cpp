// SPDX-License-Identifier: MIT
#include "PipeWireClock.h"

#include <cctype>
#include <cstdlib>

namespace {
// Anything above is no audio rate, and a number that long is no rate at all.
constexpr long kLargestRate = 10'000'000;
}  // namespace

// Trailing text is tolerated, so "48000 Hz" gives 48000; the end != text test turns text without a
// number into 0.
int pipeWireRate(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end != text && v > 0 && v < kLargestRate ? static_cast<int>(v) : 0;
}

std::vector<int> pipeWireRates(const char* text) {
  std::vector<int> rates;
  if (!text) return rates;
  for (const char* p = text; *p;) {
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      char* end = nullptr;
      const long v = std::strtol(p, &end, 10);
      if (v > 0 && v < kLargestRate) rates.push_back(static_cast<int>(v));
      // strtol began on a digit, so end lies past p and the loop must advance. Brackets and spaces
      // are stepped over singly, and order and duplicates are kept.
      p = end;
    } else {
      ++p;
    }
  }
  return rates;
}

uint32_t ourStreamNode(const std::vector<StreamNodeFacts>& streams, const std::string& pid,
                       const std::string& streamName) {
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t best = kNone;
  bool bestNamed = false;
  for (const StreamNodeFacts& n : streams) {
    if (n.pid != pid) continue;
    const bool named = n.mediaName == streamName;
    // A matching name outranks any id; ids decide only between equals. Named 50 beats unnamed 70,
    // whichever comes first in the list.
    if (best == kNone || (named && !bestNamed) || (named == bestNamed && n.id > best)) {
      best = n.id;
      bestNamed = named;
    }
  }
  return best;
}
