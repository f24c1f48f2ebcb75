// SPDX-License-Identifier: MIT
#pragma once

#include "EarlierAttempts.h"
#include "FileDigest.h"
#include "ReducedVersion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class BlindTest;
class wav;

// What a blind test's log holds and where it goes: the file and the output
// it ran on, each trial, and the result.
class BlindLog {
 public:
  struct Facts {
    QString version;
    QString fileName;
    qint64 fileSize = 0;
    QString sha256;
    int sampleRate = 0;
    int bits = 0;
    int channels = 0;
    QString driver;
    QString device;
    // The file's digest was still being computed, or the file changed after it was loaded.
    bool hashPending = false;
    bool changedSinceLoad = false;
    // The output path when the test started, as the Output details dialog
    // shows it, and the warning the test ran under (empty for none).
    QStringList outputDetails;
    QString pathWarning;
    // The earlier tests of this file, once they have been read.
    bool earlierRead = false;
    EarlierAttempts earlier;
    // What the file really holds (AnalysisText::logLines); empty when its
    // analysis had not finished as the test ended.
    QStringList analysis;
    // What B was, in an ABX test.
    QString reduced = ReducedVersion{}.text();
  };
  // Size and SHA-256 of the file, the sound's format and the output in use.
  // A path's last component as text, with U+FFFD for bytes that aren't UTF-8.
  static QString displayName(const QByteArray& path);
  // The path is the file's bytes, as the reader opened it.
  // With a digest, the size and SHA-256 are its own, found at load; without
  // one the file is hashed now, on the calling thread.
  static Facts factsOf(const QByteArray& path, const wav& sound, const QString& driver, const QString& device,
                       const FileDigest* digest = nullptr);
  // The lines from "File:" to "Output:", which every kind of test's log holds.
  static QString factLines(const Facts& facts);
  static QString text(const BlindTest& test, const Facts& facts);
  // Writes text() into `dir` (made if missing), one file per test named by
  // its start; the file's path, or empty.
  static QString write(const QString& dir, const BlindTest& test, const Facts& facts);
  // Writes (or rewrites, whole) the log at `path`.
  static bool writeTo(const QString& path, const BlindTest& test, const Facts& facts);
};
