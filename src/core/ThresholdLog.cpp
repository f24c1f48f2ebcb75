// SPDX-License-Identifier: MIT
#include "ThresholdLog.h"

#include "TestLog.h"

#include <QFileInfo>

namespace {
using TestLog::timeText;
using TestLog::versionName;

// Three decimals: frame 66150 at 44100 gives 1.500. Without a rate there is no time to give, only
// a question mark.
QString seconds(int64_t frame, int rate) {
  return rate > 0 ? QString::number(static_cast<double>(frame) / rate, 'f', 3) : QStringLiteral("?");
}

QString conditionLines(const ThresholdLog::Conditions& c) {
  QString text;
  auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
  line(QStringLiteral("Bits in use: %1").arg(c.bitsInUse));
  const QString volume = QString::number(c.volume, 'f', 2);
  // An end volume that is missing or equal to the first gets the plain line, so a change is only
  // claimed where there was one.
  if (c.volumeAtEnd && *c.volumeAtEnd != c.volume) {
    line(QStringLiteral("Volume: %1, changed during the test to %2").arg(volume, QString::number(*c.volumeAtEnd, 'f', 2)));
  } else {
    line(QStringLiteral("Volume: %1").arg(volume));
  }
  if (c.loopOn) {
    // The two-string arg fills %1 and %2 in one pass; the single ones then take the lowest place
    // left, so the frame numbers must follow in this order.
    line(QStringLiteral("Loop: %1 s to %2 s (frames %3 to %4)")
             .arg(seconds(c.loopFirst, c.sampleRate), seconds(c.loopEnd, c.sampleRate))
             .arg(c.loopFirst)
             .arg(c.loopEnd));
  } else {
    line(QStringLiteral("Loop: off (the whole sound)"));
  }
  return text;
}
}  // namespace

// Builds the log from top to bottom: heading and date, facts and conditions, the procedure's
// rules, the trials, then what it found. Nothing is written here, so the same inputs give the same
// text.
QString ThresholdLog::text(const ThresholdTest& test, const BlindLog::Facts& f, const Conditions& c,
                           const QString& pictureName) {
  QString text;
  auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
  line(QStringLiteral("Velmora %1 threshold test: full resolution (A) against the reduced version (B) at a depth "
                      "that follows the answers")
           .arg(f.version));
  line(QStringLiteral("Date: %1").arg(timeText(test.begun())));
  line(QString());
  text += BlindLog::factLines(f);
  text += conditionLines(c);
  line(QStringLiteral("Method: %1").arg(ThresholdTest::methodName(test.method())));
  for (const QString& rule : test.ruleLines()) line(rule);
  line(QString());
  text += TestLog::trialLines(test, [&test](size_t i) {
    const AbxTest::Trial& t = test.results()[i];
    // Number, time and depth are filled one at a time, the five texts together in the last call: a
    // percent sign and digit inside a note is then not taken for a placeholder.
    return QStringLiteral("Trial %1, started %2: N %3 bits, X was %4, answered %5 (%6); %7; %8")
        .arg(i + 1)
        .arg(timeText(t.started))
        .arg(t.depth)
        .arg(QLatin1String(versionName(t.x)), QLatin1String(versionName(t.answer)), TestLog::rightText(t),
             TestLog::playsText(t), test.trialNote(i));
  });
  line(QString());
  for (const QString& found : test.courseLines()) line(found);
  line(test.resultText());
  if (!pictureName.isEmpty()) line(QStringLiteral("Track picture: %1").arg(pictureName));
  return text;
}

// The picture comes before the log because the log's text must already know whether to name it. A
// picture that fails costs only its line; the log is still written.
QString ThresholdLog::write(const QString& dir, const ThresholdTest& test, const BlindLog::Facts& facts,
                            const Conditions& conditions, const PictureWriter& picture) {
  // The log and its picture share a stem no earlier test took.
  const QString base = TestLog::freeStem(dir, TestLog::kThresholdPrefix, test.begun(),
                                         {QStringLiteral(".txt"), QStringLiteral(".png")});
  // No folder, so neither the picture nor the log is attempted.
  if (base.isEmpty()) return QString();
  const QString png = base + QStringLiteral(".png");
  const bool drawn = picture && picture(png);
  const QString path = base + QStringLiteral(".txt");
  // Only the picture's file name goes in, without the folder, so the pair can be moved together.
  // The path is returned only once the log is saved.
  return writeTo(path, test, facts, conditions, drawn ? QFileInfo(png).fileName() : QString()) ? path : QString();
}

// The text is built anew each time, so a rewrite must pass the picture's name again or its line
// disappears.
bool ThresholdLog::writeTo(const QString& path, const ThresholdTest& test, const BlindLog::Facts& facts,
                           const Conditions& conditions, const QString& pictureName) {
  return TestLog::save(path, text(test, facts, conditions, pictureName));
}
