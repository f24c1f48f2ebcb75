// SPDX-License-Identifier: MIT
// Writes the log folders of the earlier-attempts unit tests into DIR, each
// as the fuzzer reads a folder (earlier_attempts_fuzz.cpp), and each log of
// them, and each text that is no log of ours, alone.

#include "AttemptLogs.h"
#include "CorpusFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using attemptlogs::kThis;
using attemptlogs::writeLog;

using Files = std::vector<std::pair<std::string, std::string>>;  // name, text

constexpr char kSeparator = '\xff';

std::string input(const Files& files, const std::string& except = {}) {
  std::string bytes = except;
  for (const auto& [name, text] : files) bytes += kSeparator + name + "\n" + text;
  return bytes;
}

// What `fill` leaves in a new folder, by name.
Files folder(const std::function<void(const QString& dir)>& fill) {
  QTemporaryDir dir;
  fill(dir.path());
  Files files;
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) {
    QFile f(QDir(dir.path()).filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    files.emplace_back(name.toStdString(), f.readAll().toStdString());
  }
  return files;
}

void starting(const QString& dir) {
  for (const attemptlogs::Log& l : attemptlogs::startingFolder()) writeLog(dir, l.sha, l.trials, l.right);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = corpusfiles::folder(argc, argv);
  if (dir.empty()) return 2;
  std::vector<std::pair<std::string, std::string>> inputs;
  const Files start = folder(starting);
  inputs.emplace_back("starting", input(start));
  inputs.emplace_back("own-log-passed-over", input(start, start.back().first));
  inputs.emplace_back("closed-early", input(folder([](const QString& d) {
                        starting(d);
                        writeLog(d, kThis, 20, 2, 3);
                      })));
  inputs.emplace_back("threshold-log-beside", input(folder([](const QString& d) {
                        starting(d);
                        attemptlogs::writeThresholdLog(d, kThis);
                      })));
  // A log cut before its result, and text that is no log.
  Files unreadable = start;
  std::string cut = folder([](const QString& d) { writeLog(d, kThis, 16, 3); }).front().second;
  cut.resize(cut.find("Result:"));
  unreadable.emplace_back("blind-test-cut.txt", cut);
  unreadable.emplace_back("notes.txt", "shopping: milk\n");
  inputs.emplace_back("unreadable", input(unreadable));
  // Tests begun in the same millisecond, told apart by their names.
  Files same;
  int i = 0;
  for (const char* name : {"blind-test-20260101-120000-10.txt", "blind-test-20260101-120000-2.txt",
                           "blind-test-20260101-120000.txt"}) {
    QString text = QString::fromStdString(folder([i](const QString& d) { writeLog(d, kThis, 16, 5 + i); }).front().second);
    text.replace(QRegularExpression(QStringLiteral("^Date: .*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("Date: 2026-01-01T12:00:00.250Z"));
    same.emplace_back(name, text.toStdString());
    ++i;
  }
  inputs.emplace_back("same-millisecond", input(same));
  for (const attemptlogs::NotOurs& t : attemptlogs::notOurs()) {
    inputs.emplace_back(std::string("not-ours-") + t.name, input({{"blind-test-20260101-120000.txt", t.text}}));
  }
  for (size_t n = 0; n < start.size(); ++n) inputs.emplace_back("alone-" + std::to_string(n + 1), input({start[n]}));

  for (const auto& [name, bytes] : inputs) {
    if (!corpusfiles::write(dir, name, bytes)) return 1;
  }
  std::printf("%zu starting inputs in %s\n", inputs.size(), dir.c_str());
  return 0;
}
