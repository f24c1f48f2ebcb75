// SPDX-License-Identifier: MIT
#pragma once

#include "BlindLog.h"
#include "ThresholdTest.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The log of a threshold test, whatever procedure chose its depths: the file
// and output, what the threshold depends on besides them, the procedure's own
// rule, each trial, what the procedure found and the result.
class ThresholdLog {
 public:
  // What the threshold depends on besides the file: the log holds them.
  struct Conditions {
    double volume = 1.0;
    // The volume when the test ended, where it differs.
    std::optional<double> volumeAtEnd;
    bool loopOn = false;
    int64_t loopFirst = 0;  // frames [first, end)
    int64_t loopEnd = 0;
    int sampleRate = 0;
    int bitsInUse = 0;
  };
  static QString text(const ThresholdTest& test, const BlindLog::Facts& facts, const Conditions& conditions,
                      const QString& pictureName = QString());
  // Writes the log into `dir` (made if missing), as threshold-test-DATE.txt;
  // `picture`, when given, first saves the track beside it under the same name
  // with .png, and the log names it if that worked. The log's path, or empty.
  using PictureWriter = std::function<bool(const QString& pngPath)>;
  static QString write(const QString& dir, const ThresholdTest& test, const BlindLog::Facts& facts,
                       const Conditions& conditions, const PictureWriter& picture = {});
  // Writes (or rewrites, whole) the log at `path`.
  static bool writeTo(const QString& path, const ThresholdTest& test, const BlindLog::Facts& facts,
                      const Conditions& conditions, const QString& pictureName);
};
