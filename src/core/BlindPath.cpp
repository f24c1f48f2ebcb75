// SPDX-License-Identifier: MIT
#include "BlindPath.h"

namespace {
QString words(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

BlindPath judgeBlindPath(const PathVerdict& verdict, int reducedBits) {
  BlindPath p;
  if (verdict.headline().finding == PathFinding::Refused) {
    // Nothing plays on this path: there is nothing to compare.
    p.decision = BlindPath::Decision::refuse;
    p.nothingPlays = true;
    p.lines << words(verdict.headline().text);
    return p;
  }
  if (verdict.headline().finding == PathFinding::Unknown) {
    p.decision = BlindPath::Decision::warn;
    p.lines << words(verdict.headline().text) +
                   QStringLiteral(": whether the sound server keeps the difference between A and B is not known");
    return p;
  }
  // A path that keeps every bit the file uses erases nothing; a file with
  // nothing below B's depth is refused for itself, not for its path.
  const int kept = verdict.data.keptBits;
  if (kept > 0 && kept <= reducedBits && kept < verdict.data.bitsInUse) {
    p.decision = BlindPath::Decision::refuse;
    // The verdict's words hold for the B it was judged with; a test of
    // another depth (a threshold's top) gets its own line.
    for (const PathVerdict::Line& line : verdict.lines) {
      if (line.finding == PathFinding::SixteenBits && verdict.data.version.bits == reducedBits) {
        p.lines << words(line.text);
      }
    }
    if (p.lines.isEmpty()) {
      p.lines << QStringLiteral("Output: the path keeps only %1 bits, no more than B's %2").arg(verdict.data.keptBits).arg(reducedBits);
    }
    return p;
  }
  for (const PathVerdict::Line& line : verdict.lines) {
    // 24 bits kept is no warning for the switch, but A reaches you altered.
    if (line.warning || line.finding == PathFinding::TwentyFourBits) p.lines << words(line.text);
  }
  if (!p.lines.isEmpty()) p.decision = BlindPath::Decision::warn;
  return p;
}

BlindPath judgeBlindPath(const PathVerdict& verdict, const ReducedVersion& b, int32_t playRate) {
  const ReducedVersion plays = b.atRate(playRate);
  const bool rateErased = plays.changesRate(playRate) && verdict.headline().finding != PathFinding::Unknown &&
                          verdict.data.lowestRate > 0 && verdict.data.lowestRate <= plays.rate;
  if (!plays.changesDepth()) {
    // Every bit kept: no depth for the path to erase.
    BlindPath p = judgeBlindPath(verdict, 0);
    if (!rateErased) return p;
    p.decision = BlindPath::Decision::refuse;
    p.lines = QStringList{
        QStringLiteral("Output: the sound is resampled to %1 Hz on its way, which takes away all that B's step to "
                       "%2 Hz does: B changes nothing else. Fix: let the output run at %3 Hz")
            .arg(verdict.data.lowestRate)
            .arg(plays.rate)
            .arg(playRate)};
    return p;
  }
  BlindPath p = judgeBlindPath(verdict, plays.bits);
  if (rateErased && !p.refused()) {
    p.decision = BlindPath::Decision::warn;
    p.lines << QStringLiteral("Output: the sound is resampled to %1 Hz on its way, which takes away all that B's "
                              "step to %2 Hz does: only B's depth can make a difference")
                   .arg(verdict.data.lowestRate)
                   .arg(plays.rate);
  }
  return p;
}

QString BlindPath::text() const {
  switch (decision) {
    case Decision::refuse:
      if (nothingPlays) return QStringLiteral("The test can't start: nothing is played on this output.\n") + lines.join(QLatin1Char('\n'));
      return QStringLiteral("The test can't start: A and B would leave the sound server identical.\n") +
             lines.join(QLatin1Char('\n'));
    case Decision::warn:
      return QStringLiteral("Warning: ") + lines.join(QStringLiteral("\nWarning: "));
    case Decision::allow:
      break;
  }
  return QString();
}

QStringList pathDetails(const PathVerdict& verdict) {
  QStringList lines;
  for (const PathVerdict::Line& line : verdict.lines) lines << words(line.text);
  lines << QStringLiteral("Our stream → server → sink → device:");
  for (const std::string& stage : verdict.stages) lines << QStringLiteral("  • ") + words(stage);
  return lines;
}
