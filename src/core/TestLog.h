// SPDX-License-Identifier: MIT
#pragma once

#include "AbxTest.h"

#include <QDateTime>
#include <QString>

#include <functional>

// What every kind of test's log shares: how its files are named, how a time
// and a version are written, the notes among the trials, and how a log
// reaches the disk whole.
namespace TestLog {
// The logs' names begin so, each kind apart, so that their counts never mix.
inline constexpr const char* kFixedPrefix = "blind-test-";
inline constexpr const char* kThresholdPrefix = "threshold-test-";

const char* versionName(AbxTest::Version v);
// Local time with its offset from UTC, so that a log read elsewhere still says when.
QString timeText(const QDateTime& t);
// "correct" or "wrong".
QString rightText(const AbxTest::Trial& t);
// The plays and the time heard: "played A 1, B 1, X 2; heard 1.5 s".
QString playsText(const AbxTest::Trial& t);

// The trials' lines, each after the notes of its trial: `trialLine` writes
// trial `index` (0-based); notes after the last answer come last.
QString trialLines(const AbxTest& test, const std::function<QString(size_t index)>& trialLine);

// A path without suffix in `dir` (made if missing): prefix + the start's
// time, which no earlier file took (…-2, …-3 for tests in the same second); empty
// when the folder can't be made. Each of `suffixes` must be free at the stem.
QString freeStem(const QString& dir, const char* prefix, const QDateTime& begun,
                 const QStringList& suffixes = {QStringLiteral(".txt")});
// Writes (or rewrites, whole) `text` at `path`.
bool save(const QString& path, const QString& text);
}  // namespace TestLog
