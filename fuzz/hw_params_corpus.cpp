// SPDX-License-Identifier: MIT
// Writes every device name and hw_params text of the unit tables into DIR,
// each as the fuzzer reads them: the device's name, a line's end, the text.

#include "CorpusFiles.h"
#include "OutputTexts.h"

int main(int argc, char** argv) {
  const std::string dir = corpusfiles::folder(argc, argv);
  if (dir.empty()) return 2;
  const std::vector<outputtexts::HwParams> texts = outputtexts::hwParams();
  int written = 0;
  for (const outputtexts::HwDevice& d : outputtexts::hwDevices()) {
    if (!corpusfiles::write(dir, "device-" + std::to_string(++written), std::string(d.device) + "\n" + texts[0].text))
      return 1;
  }
  for (const outputtexts::HwParams& t : texts) {
    if (!corpusfiles::write(dir, std::string("text-") + t.name, "hw:0,0\n" + t.text)) return 1;
    ++written;
  }
  std::printf("%d starting inputs in %s\n", written, dir.c_str());
  return 0;
}
