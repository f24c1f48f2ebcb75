// SPDX-License-Identifier: MIT
#include "AnalysisText.h"

#include <cmath>

namespace {

// Words the results of an analysis for people and for programs. Each public function takes the
// finished AnalysisFacts and returns text, keeping no state, so they can be called in any order.
// The small helpers above them settle how signs, levels, frequencies and JSON values are written.
// logLines is put together from the same sentences the single functions give, while summary has
// shorter wording of its own.
const QChar kMinus(0x2212);

// "−0.5", "+1.5": a sign always, and the minus a typesetter would use.
QString signedNumber(double x, int decimals) {
  QString digits = QString::number(std::fabs(x), 'f', decimals);
  // A value that rounds to zero gets no sign: -0.04 at one decimal is "0.0", not a minus zero.
  if (digits.toDouble() == 0) return digits;
  return (x < 0 ? QString(kMinus) : QStringLiteral("+")) + digits;
}

// A level as the texts show it: "−93.3"; a sine at full scale is "0.0".
QString level(double dbfs, int decimals) {
  const QString digits = QString::number(std::fabs(dbfs), 'f', decimals);
  // Unlike signedNumber, a level above zero gets no plus: 1.2 is "1.2". One that rounds to zero
  // has no minus either.
  return (dbfs < 0 && digits.toDouble() != 0 ? QString(kMinus) : QString()) + digits;
}

// 21900 as "21.9", 48000 as "48"; a rate's half as "22.05".
QString kiloHertz(double hz, int decimals = 1) {
  QString text = QString::number(hz / 1000, 'f', decimals);
  // 48000 goes from "48.0" to "48." to "48". The test for a point stops the loop there, so the
  // zeros of a whole number such as "100" are kept.
  while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.')))) {
    text.chop(1);
  }
  return text;
}

QString gainText(double db) {
  // A gain that rounds to nothing at one decimal still shows.
  const int decimals = std::fabs(db) < 0.05 ? 2 : 1;
  // A gain of 0.03 gives "+0.03 dB", where one decimal would have left "0.0 dB".
  return signedNumber(db, decimals) + QStringLiteral(" dB");
}

QString container(const AnalysisFacts& f) {
  return f.isFloat ? QStringLiteral("%1-bit float file").arg(f.bitsPerSample)
                   : QStringLiteral("%1-bit file").arg(f.bitsPerSample);
}

QString jsonString(const QString& s) {
  QString out = QStringLiteral("\"");
  for (const QChar c : s) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (c.unicode() < 0x20) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out + QLatin1Char('"');
}

template <typename T>
QString jsonNumber(const std::optional<T>& x, int decimals) {
  if (!x) return QStringLiteral("null");
  // The 'f' format with QString::number gives plain digits and a point whatever the locale, which
  // JSON needs.
  return QString::number(static_cast<double>(*x), 'f', decimals);
}

// Why B is A: no bits below its depth, and no band above its rate.
QString nothingToChange(const AnalysisFacts& f) {
  // The version is taken as it plays at this file's rate. If it leaves the depth alone, only its
  // rate could have made a difference, so the rate is given as the reason.
  const ReducedVersion plays = f.reducedVersion.atRate(f.rate);
  if (!plays.changesDepth()) return QStringLiteral("this file's rate is no higher than B's");
  return QStringLiteral("this file has no bits below %1").arg(plays.bits);
}

}  // namespace

namespace AnalysisText {

// Each kind of finding has its own sentence after the container's name. A float file gets
// different words for full and padded, since its precision isn't a count of low bits left at 0.
QString resolution(const AnalysisFacts& f) {
  const RealResolution& r = f.resolution;
  const QString head = container(f) + QStringLiteral("; ");
  const int bits = r.effectiveBits;
  switch (r.kind) {
    case RealResolution::Kind::silence:
      return head + QStringLiteral("digital silence: no bit in use");
    case RealResolution::Kind::full:
      if (f.isFloat) {
        return head + QStringLiteral("%1 bits of real resolution, a float's precision: no sign of a master of fewer bits")
                          .arg(bits);
      }
      return head + QStringLiteral("%1 bits of real resolution: no sign of a master of fewer bits").arg(bits);
    case RealResolution::Kind::padded:
      if (f.isFloat) return head + QStringLiteral("%1 bits of real resolution: a %1-bit master, held exactly").arg(bits);
      // One arg() fills every %1, so the bits are passed once though they show twice. A 24-bit
      // file with 16 real bits reads "its low 8 bits left 0".
      return head + QStringLiteral("%1 bits of real resolution: a %1-bit master, its low %2 bits left 0")
                        .arg(bits)
                        .arg(f.bitsPerSample - bits);
    case RealResolution::Kind::grid:
      return head + QStringLiteral("about %1 bits of real resolution: a %1-bit master with a gain of %2")
                        .arg(bits)
                        .arg(gainText(r.gainDb.value_or(0)));
    case RealResolution::Kind::noise:
      return head + QStringLiteral("about %1 bits of real resolution: resampled, so no grid is left, but its noise "
                                   "under the cliff is a %1-bit master's dither")
                        .arg(bits);
  }
  // Reached only by a kind without a case above; the text is then just the container.
  return head;
}

QString bandwidth(const AnalysisFacts& f) {
  const Bandwidth& b = f.bandwidth;
  // Tested first, as the lines below dereference hz.
  if (!b.hz) return QStringLiteral("no content: digital silence");
  // Comes before the Nyquist test, so a likely source rate is named whenever one was found.
  if (b.likelySourceRate) {
    return QStringLiteral("no content above %1 kHz: probably made from a %2 kHz master")
        .arg(kiloHertz(*b.hz), kiloHertz(*b.likelySourceRate, 2));
  }
  const double nyquist = f.rate / 2.0;
  // Content within 1% of the limit counts as reaching it. At 44100 Hz the bound is 21829.5 Hz, so
  // 21900 is shown as "up to 22.05 kHz", while 20000 is "no content above 20 kHz".
  if (*b.hz >= 0.99 * nyquist) {
    return QStringLiteral("content up to %1 kHz, the file's Nyquist frequency").arg(kiloHertz(nyquist, 2));
  }
  return QStringLiteral("no content above %1 kHz").arg(kiloHertz(*b.hz));
}

QString noiseFloor(const AnalysisFacts& f) {
  if (!f.noiseFloorDbfs) return QStringLiteral("none: digital silence throughout");
  // Cut to whole seconds, not rounded: 125.9 is shown as 2:05. Minutes aren't carried into hours,
  // so 3725 gives 62:05.
  const int seconds = static_cast<int>(f.quietestSecondAt);
  return QStringLiteral("%1 dBFS, the quietest second (at %2:%3)")
      .arg(level(*f.noiseFloorDbfs, 1))
      .arg(seconds / 60)
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString difference(const AnalysisFacts& f) {
  const QString b = QStringLiteral("B (%1)").arg(f.reducedVersion.text(f.bitsPerSample));
  // Must be asked before the missing value is: a B not yet measured has no difference either, and
  // would be reported as being the same as A.
  if (f.differencePending) return b + QStringLiteral(" is measured once it is made");
  if (!f.reducedDifferenceDbfs) return b + QStringLiteral(" is A: ") + nothingToChange(f);
  return b + QStringLiteral(" differs from A by %1 dBFS RMS").arg(level(*f.reducedDifferenceDbfs, 1));
}

QString budget(const AnalysisFacts& f) {
  if (f.differencePending) return QStringLiteral("What B changes is measured once B is made");
  if (!f.reducedDifferenceDbfs) return QStringLiteral("B changes nothing: ") + nothingToChange(f);
  // Whole decibels, so that the sentence's sum adds up as it reads.
  const double change = std::round(*f.reducedDifferenceDbfs);
  const QString head = QStringLiteral("B changes the sound by noise at %1 dBFS; ").arg(level(change, 0));
  // Without a floor there is nothing to compare with, so the sentence ends here, before the value
  // is dereferenced.
  if (!f.noiseFloorDbfs) return head + QStringLiteral("this recording is digital silence throughout");
  const double floor = std::round(*f.noiseFloorDbfs);
  // Both terms are whole numbers, so the difference is exact and can be compared with 0 for the
  // "just as loud" case.
  const double louder = floor - change;
  QString how;
  if (louder > 0) {
    how = QStringLiteral("%1 dB louder").arg(louder, 0, 'f', 0);
  } else if (louder < 0) {
    // Negated because the word "quieter" already carries the sign.
    how = QStringLiteral("%1 dB quieter").arg(-louder, 0, 'f', 0);
  } else {
    how = QStringLiteral("just as loud");
  }
  return head + QStringLiteral("the quietest second of this recording is at %1 dBFS, %2").arg(level(floor, 0), how);
}

// Three parts in a fixed order: bits, band, floor. A padded 24-bit file may give "16 real bits (a
// 16-bit master, padded) · up to 21.9 kHz · floor −93.3 dBFS".
QString summary(const AnalysisFacts& f) {
  const RealResolution& r = f.resolution;
  QString bits;
  switch (r.kind) {
    case RealResolution::Kind::silence: bits = QStringLiteral("digital silence"); break;
    case RealResolution::Kind::full: bits = QStringLiteral("%1 real bits").arg(r.effectiveBits); break;
    case RealResolution::Kind::padded:
      bits = QStringLiteral("%1 real bits (a %1-bit master, padded)").arg(r.effectiveBits);
      break;
    case RealResolution::Kind::grid:
      bits = QStringLiteral("about %1 real bits (a %1-bit master, %2)")
                 .arg(r.effectiveBits)
                 .arg(gainText(r.gainDb.value_or(0)));
      break;
    case RealResolution::Kind::noise:
      bits = QStringLiteral("about %1 real bits (its noise under the cliff)").arg(r.effectiveBits);
      break;
  }
  // Stands when no bandwidth was found, so the middle part is never empty.
  QString band = QStringLiteral("no content");
  if (f.bandwidth.hz) {
    band = QStringLiteral("up to %1 kHz").arg(kiloHertz(*f.bandwidth.hz));
    if (f.bandwidth.likelySourceRate) {
      band += QStringLiteral(" (from a %1 kHz master)").arg(kiloHertz(*f.bandwidth.likelySourceRate, 2));
    }
  }
  const QString floor = f.noiseFloorDbfs ? QStringLiteral("floor %1 dBFS").arg(level(*f.noiseFloorDbfs, 1))
                                         : QStringLiteral("no floor: digital silence");
  const QString dot = QStringLiteral(" · ");
  return bits + dot + band + dot + floor;
}

bool noMoreBitsThanB(const AnalysisFacts& f) {
  // Equal counts are included: 16 real bits against a B of 16 is true, since B then drops none of
  // them. Silence is ruled out by its kind, whatever its bit count.
  return f.resolution.kind != RealResolution::Kind::silence && f.resolution.effectiveBits <= f.reducedVersion.bits;
}

QString blindTestWarning(const AnalysisFacts& f) {
  // An empty string means that no warning is due.
  if (!noMoreBitsThanB(f)) return {};
  return QStringLiteral("This file holds about %1 bits of real resolution, no more than B keeps (%2): a difference "
                        "heard in this test is not one of lost bits.")
      .arg(f.resolution.effectiveBits)
      .arg(f.reducedVersion.text());
}

QStringList logLines(const AnalysisFacts& f) {
  return {QStringLiteral("Real resolution: ") + resolution(f), QStringLiteral("Bandwidth: ") + bandwidth(f),
          QStringLiteral("Noise floor: ") + noiseFloor(f), QStringLiteral("What B changes: ") + difference(f),
          QStringLiteral("Budget: ") + budget(f)};
}

QByteArray json(const QString& file, const AnalysisFacts& f) {
  // Joined, not formatted: a file name may hold a "%1" of its own.
  const std::optional<double> hz = f.bandwidth.hz ? std::optional<double>(std::round(*f.bandwidth.hz)) : std::nullopt;
  // The text keys go through jsonString and the optional values through jsonNumber, so a missing
  // one is written as null and each key is present in every line.
  const QString line = QStringLiteral("{\"file\":") + jsonString(file) +
                       QStringLiteral(",\"bitsPerSample\":") + QString::number(f.bitsPerSample) +
                       QStringLiteral(",\"bitsInUse\":") + QString::number(f.bitsInUse) +
                       QStringLiteral(",\"effectiveBits\":") + QString::number(f.resolution.effectiveBits) +
                       QStringLiteral(",\"gainDb\":") + jsonNumber(f.resolution.gainDb, 2) +
                       QStringLiteral(",\"bandwidthHz\":") + jsonNumber(hz, 0) +
                       QStringLiteral(",\"likelySourceRate\":") + jsonNumber(f.bandwidth.likelySourceRate, 0) +
                       QStringLiteral(",\"noiseFloorDbfs\":") + jsonNumber(f.noiseFloorDbfs, 2) +
                       QStringLiteral(",\"reducedVersion\":") + jsonString(f.reducedVersion.key()) +
                       QStringLiteral(",\"reducedDifferenceDbfs\":") + jsonNumber(f.reducedDifferenceDbfs, 2) +
                       QLatin1Char('}');
  return line.toUtf8();
}

QByteArray jsonError(const QString& file, const QString& error) {
  // Begins with "file" as json() does, so a program reading line by line can match both to their
  // file and tell a failure by its "error" key.
  return (QStringLiteral("{\"file\":") + jsonString(file) + QStringLiteral(",\"error\":") + jsonString(error) +
          QLatin1Char('}'))
      .toUtf8();
}

}  // namespace AnalysisText
