// SPDX-License-Identifier: MIT
#pragma once

#include "SampleAnalysis.h"

#include <QString>
#include <QStringList>

// The facts as the window and the command line say them.
namespace AnalysisText {
// "24-bit file; about 16 bits of real resolution: a 16-bit master with a gain of −0.5 dB"
QString resolution(const AnalysisFacts& f);
// "no content above 21.9 kHz: probably made from a 44.1 kHz master"
QString bandwidth(const AnalysisFacts& f);
// "−71.2 dBFS, the quietest second (at 0:42)"
QString noiseFloor(const AnalysisFacts& f);
// "B (16 bits, TPDF dither) differs from A by −93.3 dBFS RMS"
QString difference(const AnalysisFacts& f);
// One plain sentence: "B changes the sound by noise at −93 dBFS; the quietest
// second of this recording is at −71 dBFS, 22 dB louder".
QString budget(const AnalysisFacts& f);
// The window's short line: "about 16 real bits (a 16-bit master, −0.5 dB) ·
// up to 21.9 kHz (from a 44.1 kHz master) · floor −71.2 dBFS".
QString summary(const AnalysisFacts& f);
// Whether the file holds no more real bits than B keeps, so that a blind
// test can't be about the bits B takes away.
bool noMoreBitsThanB(const AnalysisFacts& f);
// The warning a blind test shows for such a file; empty for any other.
QString blindTestWarning(const AnalysisFacts& f);
// The lines a test's log records, "Real resolution: ..." to "Budget: ...".
QStringList logLines(const AnalysisFacts& f);
// One JSON object without a line break, the keys in a fixed order.
QByteArray json(const QString& file, const AnalysisFacts& f);
QByteArray jsonError(const QString& file, const QString& error);
}  // namespace AnalysisText
