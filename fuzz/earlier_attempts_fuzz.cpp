// SPDX-License-Identifier: MIT
// libFuzzer target: a log folder holding anything, read for the earlier
// tests of one file, and what the window and the next log say of them.
//
// The input is the folder: pieces split at each 0xFF byte (which UTF-8
// never holds). The first piece names the running test's own log, to pass
// over; each further one is a file, its name up to the first line's end and
// its text after it. Beyond the sanitizers, it stops on a count no log
// gave, a file both counted and skipped, and texts the window can't show.

#include "EarlierAttempts.h"
#include "TestLog.h"

#include <QDir>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// The file the logs are looked up for; the starting corpus's logs are of it
// or of kOther (tests/support/AttemptLogs.h).
const QString kThis(64, QLatin1Char('a'));
constexpr char kSeparator = '\xff';
// A name longer than a folder takes is cut; ".txt" is added where missing.
constexpr size_t kLongestStem = 200;

std::string folder;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "earlier_attempts_fuzz: %s\n", what);
  std::abort();
}

void removeFolder() {
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlink((folder + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
}

std::string fileName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.size() > kLongestStem) name.resize(kLongestStem);
  const std::string txt = ".txt";
  if (name.size() < txt.size() || name.compare(name.size() - txt.size(), txt.size(), txt) != 0) name += txt;
  return name;
}

void writeFile(const std::string& name, const char* text, size_t size) {
  const int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) broken("the folder takes no file");
  if (size > 0 && write(fd, text, size) != static_cast<ssize_t>(size)) broken("the folder takes no text");
  close(fd);
}

void checkCombined(const EarlierAttempts& earlier, bool thisFinished, int k, int n) {
  const EarlierAttempts::Combined c = earlier.combined(thisFinished, k, n);
  int64_t tests = thisFinished ? 1 : 0, correct = thisFinished ? k : 0, trials = thisFinished ? n : 0;
  for (const EarlierAttempts::Attempt& a : earlier.tests) {
    if (!a.finished) continue;
    ++tests;
    correct += a.correct;
    trials += a.trials;
  }
  if (c.tests != tests || c.correct != correct || c.trials != trials) broken("a combined count no log gave");
  if (!(c.p >= 0.0 && c.p <= 1.0)) broken("a combined p-value outside [0, 1]");
  if (c.count.isZero() != (correct > trials)) broken("no answer set counted where one is");
  const bool shown = tests >= 2;
  if (EarlierAttempts::combinedText(c).isEmpty() == shown || EarlierAttempts::caveat(c).isEmpty() == shown)
    broken("a combined count shown for one test, or not for several");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* shm = "/dev/shm";
  std::string base = access(shm, W_OK) == 0 ? shm : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  std::string pattern = base + "/velmora-attempts-XXXXXX";
  if (!mkdtemp(pattern.data())) broken("no folder for the logs");
  folder = pattern;
  std::atexit([] {
    removeFolder();
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  removeFolder();
  const char* text = reinterpret_cast<const char*>(data);
  const char* end = text + size;
  const char* piece = std::find(text, end, kSeparator);
  const std::string except(text, std::find(text, piece, '\n'));
  std::set<std::string> names;
  while (piece != end) {
    const char* begin = piece + 1;
    piece = std::find(begin, end, kSeparator);
    const char* newline = std::find(begin, piece, '\n');
    const std::string name = fileName(std::string(begin, newline));
    names.insert(name);
    const char* body = newline == piece ? piece : newline + 1;
    writeFile(name, body, static_cast<size_t>(piece - body));
  }

  const QString own = QString::fromUtf8(except.data(), static_cast<qsizetype>(except.size()));
  const EarlierAttempts earlier = EarlierAttempts::read(QString::fromStdString(folder), kThis, own);

  std::set<QString> seen;
  for (const EarlierAttempts::Attempt& a : earlier.tests) {
    if (a.trials <= 0 || a.correct < 0 || a.correct > a.answered || a.answered > a.trials)
      broken("a test no log of ours could have held");
    if (!seen.insert(a.log).second) broken("one log counted twice");
  }
  for (const QString& name : earlier.unreadable) {
    if (!seen.insert(name).second) broken("a log both counted and skipped");
  }
  for (const QString& name : seen) {
    if (name == own && !own.isEmpty()) broken("the running test's own log read as an earlier one");
    if (name.startsWith(QLatin1String(TestLog::kThresholdPrefix))) broken("a threshold test's log read as a fixed one");
  }
  if (seen.size() > names.size()) broken("more logs than files");
  auto begun = [](const EarlierAttempts::Attempt& a) { return a.date.isValid() ? a.date.toMSecsSinceEpoch() : 0; };
  if (!std::is_sorted(earlier.tests.begin(), earlier.tests.end(),
                      [&begun](const auto& x, const auto& y) { return begun(x) < begun(y); }))
    broken("earlier tests out of their order in time");

  if (earlier.summary().isEmpty()) broken("no summary");
  if (earlier.skippedNote().isEmpty() != earlier.unreadable.isEmpty()) broken("skipped logs without a note");
  // This test finished at 12 of 16, or closed early.
  checkCombined(earlier, true, 12, 16);
  checkCombined(earlier, false, 0, 0);
  return 0;
}
