// SPDX-License-Identifier: MIT
// libFuzzer target: the texts the sound server hands over, as C strings:
// clock.rate, clock.force-rate and clock.allowed-rates of PipeWire's
// settings metadata, and a sample format's name. Beyond
// the sanitizers, it stops on a rate no audio runs at, a list that invents a
// rate, and a drop-in that loses one.

#include "OutputVerdict.h"
#include "PipeWireClock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLargestRate = 10'000'000;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "pipewire_text_fuzz: %s\n", what);
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool plausible(int rate) { return rate > 0 && rate < kLargestRate; }

void checkRates(const char* text) {
  const int rate = pipeWireRate(text);
  if (rate != 0 && !plausible(rate)) broken("a rate no audio runs at");
  const std::vector<int> rates = pipeWireRates(text);
  size_t numbers = 0;
  for (const char* p = text; *p; ++p) numbers += isDigit(*p) && (p == text || !isDigit(p[-1]));
  if (rates.size() > numbers) broken("more rates than numbers in the text");
  if (!std::all_of(rates.begin(), rates.end(), plausible)) broken("a listed rate no audio runs at");
  // One rate alone reads the same either way.
  if (isDigit(text[0]) && rate != 0 && (rates.empty() || rates.front() != rate))
    broken("the list's first rate differs from the rate");

  // The drop-in offered for this clock names each rate once, in order, and ours.
  PipeWireClock clock;
  clock.clockRate = rate;
  clock.allowedRates = rates;
  const int ours = rates.empty() ? 44100 : rates.back();
  const std::string dropIn = pipeWireRatesDropIn(clock, ours);
  const std::string head = "context.properties = {\n    default.clock.allowed-rates = [ ", tail = "] }\n";
  if (dropIn.compare(0, head.size(), head) != 0 || dropIn.size() < head.size() + tail.size() ||
      dropIn.compare(dropIn.size() - tail.size(), tail.size(), tail) != 0)
    broken("a drop-in that isn't one");
  const std::vector<int> offered = pipeWireRates(dropIn.c_str() + head.size());
  if (!std::is_sorted(offered.begin(), offered.end()) ||
      std::adjacent_find(offered.begin(), offered.end()) != offered.end())
    broken("a drop-in's rates out of order or twice");
  std::vector<int> wanted = rates;
  if (wanted.empty() && rate > 0) wanted.push_back(rate);
  wanted.push_back(ours);
  for (int r : wanted) {
    if (!std::binary_search(offered.begin(), offered.end(), r)) broken("a drop-in that drops a rate");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The metadata's values are C strings: they end at the first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkRates(text.c_str());
  const int bits = formatBits(text);
  if (bits != 0 && bits != 8 && bits != 16 && bits != 24 && bits != 32) broken("bits no format has");
  return 0;
}
