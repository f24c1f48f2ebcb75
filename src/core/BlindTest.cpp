// SPDX-License-Identifier: MIT
#include "BlindTest.h"

#include "SwitchModel.h"
#include "wav.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {
// p <= 1/20 is the usual line for "unlikely to be guessing".
constexpr int kSignificanceDenominator = 20;
// Below this, p is shown in scientific notation instead of a long row of zeros.
constexpr double kSmallestFixedP = 1e-4;

const char* versionName(BlindTest::Version v) { return v == BlindTest::Version::A ? "A" : "B"; }

// Local time with its offset from UTC, so that a log read elsewhere still says when.
QString timeText(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); }
}  // namespace

BlindTest::Source BlindTest::systemSource() {
  // getrandom() underneath: nothing in the session can predict it.
  return [] { return (QRandomGenerator::system()->generate() & 1u) ? Version::B : Version::A; };
}

BlindTest::Count BlindTest::tailCount(int n, int k) {
  if (n < 0 || n > kMaxTrials) return 0;
  k = std::max(k, 0);
  Count sum = 0;
  Count binomial = 1;  // C(n, i), built up exactly: C(n, i+1) = C(n, i) * (n - i) / (i + 1)
  for (int i = 0; i <= n; ++i) {
    if (i >= k) sum += binomial;
    binomial = binomial * static_cast<Count>(n - i) / static_cast<Count>(i + 1);
  }
  return sum;
}

double BlindTest::pValue(int n, int k) {
  // The count has at most 101 bits; long double keeps 64 of them, and the
  // division by 2^n is exact.
  return static_cast<double>(std::ldexp(static_cast<long double>(tailCount(n, k)), -n));
}

bool BlindTest::significant(int n, int k) {
  if (n < 0 || n > kMaxTrials) return false;
  // count / 2^n <= 1/20, in integers: 20 * 2^100 still fits 128 bits.
  return tailCount(n, k) * kSignificanceDenominator <= (Count{1} << n);
}

int BlindTest::neededForSignificance(int n) {
  for (int k = 0; k <= n; ++k) {
    if (significant(n, k)) return k;
  }
  return 0;
}

QString BlindTest::formatP(double p) {
  if (p >= 1.0) return QStringLiteral("1");
  if (p < kSmallestFixedP) return QString::number(p, 'e', 1);
  // Two significant digits: 0.038, 0.59.
  const int decimals = 1 - static_cast<int>(std::floor(std::log10(p)));
  return QString::number(p, 'f', decimals);
}

QString BlindTest::sentence(int n, int k) {
  const QString p = QStringLiteral("p = ") + formatP(pValue(n, k));
  return significant(n, k) ? p + QStringLiteral(": you are unlikely to be guessing")
                           : p + QStringLiteral(": no evidence that you hear a difference");
}

BlindTest::BlindTest(Source source, std::atomic<bool>* sixteenBit)
    : source_(std::move(source)), sixteenBit_(sixteenBit ? sixteenBit : &sixteenBitPlay) {}

bool BlindTest::setTrials(int n) {
  if (state_ != State::setup) return false;
  trials_ = std::clamp(n, kMinTrials, kMaxTrials);
  return true;
}

bool BlindTest::setPractice(bool practice) {
  if (state_ != State::setup) return false;
  practice_ = practice;
  return true;
}

bool BlindTest::start() {
  if (state_ != State::setup) return false;
  state_ = State::running;
  begun_ = QDateTime::currentDateTime();
  openTrial();
  return true;
}

void BlindTest::openTrial() {
  open_ = Trial{};
  open_.started = QDateTime::currentDateTime();
  open_.x = source_();
  // Each trial begins on A, whatever the last one ended on.
  selection_ = Choice::A;
  store(false);
}

void BlindTest::store(bool sixteen) {
  if (sixteenBit_) sixteenBit_->store(sixteen);
}

bool BlindTest::select(Choice c) {
  if (state_ != State::running) return false;
  // One path for every choice: X costs the same whichever version it is.
  const bool sixteenFor[3] = {false, true, open_.x == Version::B};
  store(sixteenFor[static_cast<size_t>(c)]);
  selection_ = c;
  ++open_.plays[static_cast<size_t>(c)];
  return true;
}

bool BlindTest::answer(Version v) {
  if (state_ != State::running) return false;
  open_.answered = true;
  open_.answer = v;
  done_.push_back(open_);
  if (answered() == trials_) {
    state_ = State::finished;
    store(false);
  } else {
    openTrial();
  }
  return true;
}

void BlindTest::closeEarly() {
  if (state_ == State::running) state_ = State::closedEarly;
}

int BlindTest::correct() const {
  return static_cast<int>(std::count_if(done_.begin(), done_.end(), [](const Trial& t) { return t.correct(); }));
}

QString BlindTest::resultText() const {
  const int k = correct();
  const int n = trials_;
  switch (state_) {
    case State::setup:
      return QString();
    case State::running:
      return QStringLiteral("Trial %1 of %2").arg(current()).arg(n);
    case State::closedEarly:
      return QStringLiteral("Closed early after %1 of %2 trials: no p-value.").arg(answered()).arg(n);
    case State::finished:
      break;
  }
  if (practice_) return QStringLiteral("Practice: %1 of %2 correct (not scored).").arg(k).arg(n);
  return QStringLiteral("%1 of %2 correct\n%3\n%4 of %2 correct would be needed for p ≤ 0.05")
      .arg(k)
      .arg(n)
      .arg(sentence(n, k))
      .arg(neededForSignificance(n));
}

QString BlindTest::displayName(const QByteArray& path) {
  return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
}

BlindTest::Facts BlindTest::factsOf(const QByteArray& path, const wav& sound, const QString& driver,
                                    const QString& device) {
  Facts f;
  f.version = QCoreApplication::applicationVersion();
  f.fileName = displayName(path);
  f.sampleRate = sound.sampleRate;
  f.bits = sound.bitsPerSample;
  f.channels = sound.channels;
  f.driver = driver;
  f.device = device;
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
    if (!std::ferror(file.get())) f.sha256 = QString::fromLatin1(hash.result().toHex());
  }
  return f;
}

QString BlindTest::logText(const Facts& f) const {
  QString text;
  auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
  line(QStringLiteral("Velmora %1 blind ABX test: full resolution (A) against %2 (B)").arg(f.version, f.reduced));
  line(QStringLiteral("Date: %1").arg(timeText(begun_)));
  line(QString());
  line(QStringLiteral("File: %1").arg(f.fileName));
  line(QStringLiteral("Size: %1 bytes").arg(f.fileSize));
  line(QStringLiteral("SHA-256: %1").arg(f.sha256));
  line(QStringLiteral("Format: %1 Hz, %2 bits, %3 channels").arg(f.sampleRate).arg(f.bits).arg(f.channels));
  line(QStringLiteral("B: %1").arg(f.reduced));
  line(QStringLiteral("Output: driver %1, device %2").arg(f.driver, f.device));
  line(QStringLiteral("Trials: %1").arg(trials_));
  line(QString());
  for (size_t i = 0; i < done_.size(); ++i) {
    const Trial& t = done_[i];
    line(QStringLiteral("Trial %1 of %2, started %3: X was %4, answered %5 (%6); played A %7, B %8, X %9")
             .arg(i + 1)
             .arg(trials_)
             .arg(timeText(t.started), QLatin1String(versionName(t.x)), QLatin1String(versionName(t.answer)),
                  t.correct() ? QStringLiteral("correct") : QStringLiteral("wrong"))
             .arg(t.plays[0])
             .arg(t.plays[1])
             .arg(t.plays[2]));
  }
  line(QString());
  const int k = correct();
  if (state_ == State::finished) {
    line(QStringLiteral("Result: %1 of %2 correct").arg(k).arg(trials_));
    const Count count = tailCount(trials_, k);
    // The exact fraction beside the rounded value, in decimal digits of the 128-bit count.
    QString exact;
    for (Count c = count; exact.isEmpty() || c != 0; c /= 10) exact.prepend(QChar('0' + static_cast<int>(c % 10)));
    line(QStringLiteral("p-value: %1 = %2 / 2^%3").arg(formatP(pValue(trials_, k)), exact).arg(trials_));
    line(sentence(trials_, k));
    line(QStringLiteral("Needed for p <= 0.05: %1 of %2").arg(neededForSignificance(trials_)).arg(trials_));
  } else {
    line(QStringLiteral("Closed early after %1 of %2 trials (%3 correct so far): no p-value")
             .arg(answered())
             .arg(trials_)
             .arg(k));
  }
  return text;
}

QString BlindTest::writeLog(const QString& dir, const Facts& facts) const {
  if (!QDir().mkpath(dir)) return QString();
  // One file per test, named by its start; a second test in the same second gets a suffix.
  const QString stem = QStringLiteral("blind-test-") + begun_.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString path = QDir(dir).filePath(stem + QStringLiteral(".txt"));
  for (int i = 2; QFileInfo::exists(path); ++i) path = QDir(dir).filePath(stem + QStringLiteral("-%1.txt").arg(i));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return QString();
  file.write(logText(facts).toUtf8());
  return file.commit() ? path : QString();
}
