// SPDX-License-Identifier: MIT
#include "TestLog.h"

#include "Retirement.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace TestLog {
const char* versionName(AbxTest::Version v) { return v == AbxTest::Version::A ? "A" : "B"; }

QString timeText(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); }

QString rightText(const AbxTest::Trial& t) { return t.correct ? QStringLiteral("correct") : QStringLiteral("wrong"); }

QString playsText(const AbxTest::Trial& t) {
  return QStringLiteral("played A %1, B %2, X %3; heard %4 s")
      .arg(t.plays[0])
      .arg(t.plays[1])
      .arg(t.plays[2])
      .arg(QString::number(static_cast<double>(t.heardMs) / 1000.0, 'f', 1));
}

QString trialLines(const AbxTest& test, const std::function<QString(size_t index)>& trialLine) {
  QString text;
  const std::vector<AbxTest::Note>& notes = test.notes();
  // A note comes before the answer of the trial it happened in.
  size_t nextNote = 0;
  auto notesUpTo = [&](int trial) {
    for (; nextNote < notes.size() && notes[nextNote].trial <= trial; ++nextNote) {
      text += QStringLiteral("During trial %1: %2\n").arg(notes[nextNote].trial).arg(notes[nextNote].text);
    }
  };
  for (size_t i = 0; i < test.results().size(); ++i) {
    notesUpTo(static_cast<int>(i) + 1);
    text += trialLine(i) + QLatin1Char('\n');
  }
  // Those after the last answer.
  notesUpTo(std::numeric_limits<int>::max());
  return text;
}

QString freeStem(const QString& dir, const char* prefix, const QDateTime& begun, const QStringList& suffixes) {
  if (!QDir().mkpath(dir)) return QString();
  const QString stem = QLatin1String(prefix) + begun.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString base = QDir(dir).filePath(stem);
  auto taken = [&suffixes](const QString& b) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&b](const QString& s) { return QFileInfo::exists(b + s); });
  };
  for (int i = 2; taken(base); ++i) base = QDir(dir).filePath(stem + QStringLiteral("-%1").arg(i));
  return base;
}

namespace {
void syncToDisk(const std::string& name, int flags) {
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::close(fd);
}
}  // namespace

bool save(const QString& path, const QString& text) {
  // Written beside its place and renamed over it, so that no reader ever
  // sees half a log. Synced to the disk afterwards, off the UI thread: a
  // sync there holds the window up for as long as a busy disk takes.
  const QString part = path + QStringLiteral(".part");
  const QByteArray bytes = text.toUtf8();
  QFile file(part);
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  file.close();
  written = written && file.error() == QFileDevice::NoError &&
            std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
  if (!written) {
    QFile::remove(part);
    return false;
  }
  retirement::inTurn([file = QFile::encodeName(path).toStdString(),
                      folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString()] {
    syncToDisk(file, O_RDONLY);
    // The rename lives in the folder.
    syncToDisk(folder, O_RDONLY | O_DIRECTORY);
  });
  return true;
}
}  // namespace TestLog
