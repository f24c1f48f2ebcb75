// SPDX-License-Identifier: MIT
// Writes every value of the unit tables that the settings metadata or the
// server could hand over into DIR, one file each: rates, lists of rates and
// sample formats' names.

#include "CorpusFiles.h"
#include "OutputTexts.h"

#include <set>

int main(int argc, char** argv) {
  const std::string dir = corpusfiles::folder(argc, argv);
  if (dir.empty()) return 2;
  std::set<std::string> texts;
  for (const outputtexts::Rates& r : outputtexts::allowedRates()) {
    if (r.text) texts.insert(r.text);
  }
  for (const outputtexts::Rate& r : outputtexts::clockRates()) {
    if (r.text) texts.insert(r.text);
  }
  for (const outputtexts::HwParams& h : outputtexts::hwParams()) {
    if (!h.format.empty()) texts.insert(h.format);
  }
  int written = 0;
  for (const std::string& text : texts) {
    if (!corpusfiles::write(dir, "value-" + std::to_string(++written), text)) return 1;
  }
  std::printf("%d starting inputs in %s\n", written, dir.c_str());
  return 0;
}
