// SPDX-License-Identifier: MIT
// Writes the arguments of every row of the command line's unit table into
// DIR, each as the fuzzer reads them: NUL between arguments. Both the raw
// arguments and what the toolkit leaves of them.

#include "CommandLineRows.h"
#include "CorpusFiles.h"

#include <set>

int main(int argc, char** argv) {
  const std::string dir = corpusfiles::folder(argc, argv);
  if (dir.empty()) return 2;
  std::set<std::string> inputs;
  for (const commandlinerows::Row& row : commandlinerows::rows()) {
    for (const std::vector<std::string>* arguments : {&row.arguments, &row.left}) {
      std::string bytes;
      for (size_t i = 0; i < arguments->size(); ++i) bytes += (i ? std::string(1, '\0') : std::string()) + (*arguments)[i];
      inputs.insert(bytes);
    }
  }
  int written = 0;
  for (const std::string& bytes : inputs) {
    if (!corpusfiles::write(dir, "row-" + std::to_string(++written), bytes)) return 1;
  }
  std::printf("%d starting inputs in %s\n", written, dir.c_str());
  return 0;
}
