// SPDX-License-Identifier: MIT
#include "BlindLog.h"

#include "BlindStatistics.h"
#include "BlindTest.h"
#include "TestLog.h"
#include "wav.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

using TestLog::timeText;
using TestLog::versionName;

// Gathers what is known about a played file and its output, turns that and a blind test's state
// into a plain text log, and saves it. The facts start in factsOf; fields it leaves alone, such as
// the analysis and the earlier tests, keep their defaults until a caller sets them. The text then
// puts factLines ahead of the trials and the result. Nothing is kept between calls, so a log can
// be built again and rewritten whole.
QString BlindLog::displayName(const QByteArray& path) {
  // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name;
  // "/m/a.wav" has its last slash at 2 and gives "a.wav".
  return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
}

BlindLog::Facts BlindLog::factsOf(const QByteArray& path, const wav& sound, const QString& driver,
                                  const QString& device, const FileDigest* digest) {
  Facts f;
  f.version = QCoreApplication::applicationVersion();
  f.fileName = displayName(path);
  f.sampleRate = sound.sampleRate;
  f.bits = sound.bitsPerSample;
  f.channels = sound.channels;
  f.driver = driver;
  f.device = device;
  // A digest stands for the bytes that were loaded, which a fresh read of a file replaced since
  // would not, and it spares the calling thread that read.
  if (digest) {
    // The value for the file as it was loaded, found off the window's thread.
    const FileDigest::Result r = digest->result();
    f.fileSize = r.size;
    f.sha256 = r.sha256;
    f.hashPending = !r.done;
    f.changedSinceLoad = digest->changedSinceLoad();
    return f;
  }
  // Read by its bytes, as the reader did, so that any name can be hashed.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.constData(), "rb"), &std::fclose);
  if (file) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
      hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(n)));
      f.fileSize += static_cast<qint64>(n);
    }
    // After a read error the hash stays empty, because the hash of a part would look just like
    // that of the whole file.
    if (!std::ferror(file.get())) f.sha256 = QString::fromLatin1(hash.result().toHex());
  }
  return f;
}

QString BlindLog::factLines(const Facts& f) {
  QString text;
  auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
  line(QStringLiteral("File: %1").arg(f.fileName));
  line(QStringLiteral("Size: %1 bytes").arg(f.fileSize));
  line(QStringLiteral("SHA-256: %1").arg(f.hashPending ? QStringLiteral("not yet computed when the test ended")
                                                         : f.sha256));
  if (f.changedSinceLoad) line(QStringLiteral("Note: the file has changed on disk since it was loaded; the size and SHA-256 are of the file as it was played."));
  line(QStringLiteral("Format: %1 Hz, %2 bits, %3 channels").arg(f.sampleRate).arg(f.bits).arg(f.channels));
  if (f.analysis.isEmpty()) line(QStringLiteral("Analysis: not finished when the test ended"));
  for (const QString& a : f.analysis) line(a);
  // Both names go in with one arg call: in a chain, a driver name containing "%2" would have the
  // device put inside it.
  line(QStringLiteral("Output: driver %1, device %2").arg(f.driver, f.device));
  for (const QString& d : f.outputDetails) line(d);
  if (!f.pathWarning.isEmpty()) line(f.pathWarning);
  return text;
}

QString BlindLog::text(const BlindTest& test, const Facts& f) {
  QString text;
  auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
  line(QStringLiteral("Velmora %1 blind ABX test: full resolution (A) against %2 (B)").arg(f.version, f.reduced));
  line(QStringLiteral("Date: %1").arg(timeText(test.begun())));
  line(QString());
  text += factLines(f);
  line(QStringLiteral("B: %1").arg(f.reduced));
  line(QStringLiteral("Trials: %1").arg(test.trials()));
  // A history not yet read is left out, so that the log doesn't suggest there were no earlier
  // tests.
  if (f.earlierRead) {
    line(f.earlier.summary());
    if (!f.earlier.unreadable.isEmpty()) line(f.earlier.skippedNote());
  }
  line(QString());
  text += TestLog::trialLines(test, [&test](size_t i) {
    const BlindTest::Trial& t = test.results()[i];
    return QStringLiteral("Trial %1 of %2, started %3: X was %4, answered %5 (%6); %7")
        .arg(i + 1)
        .arg(test.trials())
        .arg(timeText(t.started), QLatin1String(versionName(t.x)), QLatin1String(versionName(t.answer)),
             TestLog::rightText(t), TestLog::playsText(t));
  });
  line(QString());
  const int k = test.correct();
  // The tail probability holds for a number of trials fixed beforehand. Someone who could stop
  // while ahead would get too small a p, so a test closed early shows its count without one.
  if (test.state() == BlindTest::State::finished) {
    line(QStringLiteral("Result: %1 of %2 correct").arg(k).arg(test.trials()));
    const BlindStatistics::Count count = BlindStatistics::tailCount(test.trials(), k);
    // The exact fraction beside the rounded value, in decimal digits of the 128-bit count.
    QString exact;
    // QString has no conversion for 128-bit integers, so digits are taken from the right and
    // prepended. For 12 of 16 the count is 2517, built as 7, 17, 517, 2517, and p is 2517 / 2^16,
    // shown as 0.038. The isEmpty check makes a count of zero print "0".
    for (BlindStatistics::Count c = count; exact.isEmpty() || c != 0; c /= 10) exact.prepend(QChar('0' + static_cast<int>(c % 10)));
    line(QStringLiteral("p-value: %1 = %2 / 2^%3").arg(BlindStatistics::formatP(BlindStatistics::pValue(test.trials(), k)), exact).arg(test.trials()));
    line(BlindStatistics::sentence(test.trials(), k));
    line(QStringLiteral("Needed for p <= 0.05: %1 of %2").arg(BlindStatistics::neededForSignificance(test.trials())).arg(test.trials()));
  } else {
    line(QStringLiteral("Closed early after %1 of %2 trials (%3 correct so far): no p-value")
             .arg(test.answered())
             .arg(test.trials())
             .arg(k));
  }
  if (f.earlierRead) {
    const EarlierAttempts::Combined c =
        f.earlier.combined(test.state() == BlindTest::State::finished, k, test.trials());
    // A single test has nothing to be combined with.
    if (c.tests >= 2) {
      line(QString());
      line(EarlierAttempts::combinedText(c));
      line(QStringLiteral("Combined p-value: %1 = %2 / 2^%3")
               .arg(BlindStatistics::formatP(c.p), c.count.decimal())
               .arg(c.trials));
      line(EarlierAttempts::caveat(c));
    }
  }
  return text;
}

QString BlindLog::write(const QString& dir, const BlindTest& test, const Facts& facts) {
  // One file per test, named by its start.
  const QString stem = TestLog::freeStem(dir, TestLog::kFixedPrefix, test.begun());
  if (stem.isEmpty()) return QString();
  const QString path = stem + QStringLiteral(".txt");
  // The path comes back only after a successful save, so an empty string tells the caller that no
  // log was written.
  return writeTo(path, test, facts) ? path : QString();
}

bool BlindLog::writeTo(const QString& path, const BlindTest& test, const Facts& facts) {
  return TestLog::save(path, text(test, facts));
}
