// SPDX-License-Identifier: MIT
// Reads the program's own sources and reports what the design forbids: an
// include circle between files (a header and its .cpp counted as one), a
// widget looked up by its object name, and a file too long to read whole.
//   source_rules DIR...   exit 0 when nothing is found, else 1 with one line each
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxFileLines = 500;

bool isSource(const fs::path& p) {
  const std::string e = p.extension().string();
  return e == ".h" || e == ".cpp";
}

// A header and its .cpp are one unit, named by their stem.
std::string unitOf(const fs::path& p) { return p.stem().string(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: source_rules DIR...\n");
    return 2;
  }
  std::map<std::string, std::set<std::string>> edges;
  std::set<std::string> units;
  std::vector<std::string> findings;
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::regex byName(R"re(findChild\s*<[^>]*>\s*\(\s*(QStringLiteral\s*\(|QLatin1String\s*\(|u?")\s*)re");

  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
      if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) units.insert(unitOf(file));

  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      std::smatch m;
      if (std::regex_search(line, m, include)) {
        const std::string target = fs::path(m[1].str()).stem().string();
        if (units.count(target) && target != unitOf(file)) edges[unitOf(file)].insert(target);
      }
      if (std::regex_search(line, byName)) {
        findings.push_back(file.string() + ":" + std::to_string(lines) + ": a child looked up by its name");
      }
    }
    if (lines > kMaxFileLines) {
      findings.push_back(file.string() + ": " + std::to_string(lines) + " lines, over " +
                         std::to_string(kMaxFileLines));
    }
  }

  // Depth-first search; a grey node met again closes a circle.
  std::map<std::string, int> colour;  // 0 white, 1 grey, 2 black
  std::vector<std::string> stack;
  std::set<std::string> reported;
  std::function<void(const std::string&)> visit = [&](const std::string& u) {
    colour[u] = 1;
    stack.push_back(u);
    for (const std::string& v : edges[u]) {
      if (colour[v] == 1) {
        auto from = std::find(stack.begin(), stack.end(), v);
        std::string circle;
        for (auto it = from; it != stack.end(); ++it) circle += *it + " -> ";
        circle += v;
        if (reported.insert(circle).second) findings.push_back("include circle: " + circle);
      } else if (colour[v] == 0) {
        visit(v);
      }
    }
    stack.pop_back();
    colour[u] = 2;
  };
  for (const std::string& u : units) {
    if (colour[u] == 0) visit(u);
  }

  for (const std::string& f : findings) std::printf("%s\n", f.c_str());
  return findings.empty() ? 0 : 1;
}
