// SPDX-License-Identifier: MIT
#pragma once

#include "OutputVerdict.h"
#include "ReducedVersion.h"

#include <QString>
#include <QStringList>

// Whether a blind test may run on an output path. A path that keeps no more
// bits than the reduced version B has makes A and B leave the server
// identical: a test there could only ever find "no difference", so it is
// refused. A path that is unknown, or that keeps the difference but alters
// it, lets the test run with a warning that stays in view and in the log.
struct BlindPath {
  enum class Decision { refuse, warn, allow };
  Decision decision = Decision::allow;
  // The refusal's reason and fix, or the warnings, each as the status bar
  // says it; empty when the path carries the difference unchanged.
  QStringList lines;

  // Refused because the output plays nothing at all (a direct device that
  // can't take the file as it is), not because it joins A and B.
  bool nothingPlays = false;

  bool refused() const { return decision == Decision::refuse; }
  // What the blind test's window shows.
  QString text() const;
};

// `reducedBits`: the bits B keeps in the test (the verdict's version, or a
// threshold test's top depth).
BlindPath judgeBlindPath(const PathVerdict& verdict, int reducedBits = 16);
// For B as the reduced version `b` plays for a sound at `playRate`: a path
// that itself resamples to B's rate or below erases B's rate step too. It is
// refused for a B that changes the rate alone, and warned of for one that
// changes the depth as well, whose depth step is still judged as above.
BlindPath judgeBlindPath(const PathVerdict& verdict, const ReducedVersion& b, int32_t playRate);

// The verdict's lines, then "Our stream → server → sink → device:" and a
// bullet per stage: what the Output details dialog shows, and the log keeps.
QStringList pathDetails(const PathVerdict& verdict);
