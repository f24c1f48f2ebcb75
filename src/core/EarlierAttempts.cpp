// SPDX-License-Identifier: MIT
#include "EarlierAttempts.h"

#include "TestLog.h"

#include "BlindStatistics.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <tuple>

// ---- BigCount

void BigCount::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

// Limbs are 32 bits each, least significant first, so a carry moves towards the end: {0xFFFFFFFF}
// plus {1} becomes {0, 1}.
BigCount& BigCount::operator+=(const BigCount& other) {
  if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    const uint64_t sum = uint64_t{limbs_[i]} + (i < other.limbs_.size() ? other.limbs_[i] : 0) + carry;
    limbs_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
  return *this;
}

// The largest product plus carry, (2^32 - 1)^2 + 2^32 - 1, still fits in 64 bits. A factor of 0
// leaves zero limbs that trim() removes, as zero is kept as an empty vector.
void BigCount::multiply(uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : limbs_) {
    const uint64_t product = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
  trim();
}

// Long division from the top limb down. `rest` stays below the divisor, so each quotient fits in
// 32 bits. A final remainder would be dropped, so the caller must pass a divisor that is not 0 and
// divides the number evenly.
void BigCount::divideExactly(uint32_t divisor) {
  uint64_t rest = 0;
  for (size_t i = limbs_.size(); i-- > 0;) {
    const uint64_t part = (rest << 32) | limbs_[i];
    limbs_[i] = static_cast<uint32_t>(part / divisor);
    rest = part % divisor;
  }
  trim();
}

// Counts the answer sets of n trials with at least k right. For n = 5 and k = 4 the binomials run
// 1, 5, 10, 10, 5, 1 and the last two add up to 6. A k above n gives zero, and a negative k counts
// as 0.
BigCount BigCount::tail(int n, int k) {
  BigCount sum;
  if (n < 0) return sum;
  k = std::max(k, 0);
  BigCount binomial(1);  // C(n, i), built up exactly
  for (int i = 0; i <= n; ++i) {
    if (i >= k) sum += binomial;
    // Multiplying first keeps the division exact, as C(n, i) * (n - i) is a multiple of i + 1:
    // from 5, 5 * 4 / 2 = 10.
    binomial.multiply(static_cast<uint32_t>(n - i));
    binomial.divideExactly(static_cast<uint32_t>(i + 1));
  }
  return sum;
}

// Divides a copy by 10^9 again and again, each remainder being the next nine digits from the
// right: 4294967296 gives 294967296, then 4.
QString BigCount::decimal() const {
  if (limbs_.empty()) return QStringLiteral("0");
  std::vector<uint32_t> rest = limbs_;
  QString digits;
  constexpr uint32_t kChunk = 1000000000;  // nine digits at a time
  while (!rest.empty()) {
    uint64_t r = 0;
    for (size_t i = rest.size(); i-- > 0;) {
      const uint64_t part = (r << 32) | rest[i];
      rest[i] = static_cast<uint32_t>(part / kChunk);
      r = part % kChunk;
    }
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    QString chunk = QString::number(r);
    // Chunks with more digits before them need their leading zeros, or 1000000007 would come out
    // as "17".
    if (!rest.empty()) chunk = chunk.rightJustified(9, QLatin1Char('0'));
    digits.prepend(chunk);
  }
  return digits;
}

// Builds the value from the top limb down and then lowers just its exponent: a count of 6 with n =
// 5 gives 6 / 32 = 0.1875.
double BigCount::over2ToThe(int n) const {
  // The top 64 bits carry more than a double's 53; the rest only rounds.
  long double v = 0;
  for (size_t i = limbs_.size(); i-- > 0;) v = v * 4294967296.0L + limbs_[i];
  return static_cast<double>(std::ldexp(v, -n));
}

// ---- Reading the logs

namespace {
// Accepts lowercase digits only, and read() compares the hash as text, so its `sha256` must be
// lowercase too.
const QRegularExpression kSha(QStringLiteral("^SHA-256: ([0-9a-f]{64})$"), QRegularExpression::MultilineOption);
const QRegularExpression kDate(QStringLiteral("^Date: (\\S+)$"), QRegularExpression::MultilineOption);
const QRegularExpression kResult(QStringLiteral("^Result: (\\d+) of (\\d+) correct$"),
                                 QRegularExpression::MultilineOption);
// The groups come as answered, trials, correct, an order unlike that of kResult.
const QRegularExpression kClosed(
    QStringLiteral("^Closed early after (\\d+) of (\\d+) trials \\((\\d+) correct so far\\)"),
    QRegularExpression::MultilineOption);
// A log larger than this is not one of ours (100 trials take about 20 KB).
constexpr qint64 kLargestLog = 1 << 20;

// False when the text is no log a test of this program wrote.
bool parse(const QString& text, QString* sha, EarlierAttempts::Attempt* a) {
  if (!text.startsWith(QStringLiteral("Velmora ")) || !text.section(QLatin1Char('\n'), 0, 0).contains(
                                                         QStringLiteral(" blind ABX test"))) {
    return false;
  }
  const QRegularExpressionMatch s = kSha.match(text);
  if (!s.hasMatch()) return false;
  *sha = s.captured(1);
  // The date is optional: a log without a readable one still counts, and read() sorts it as time
  // 0, before the dated ones.
  const QRegularExpressionMatch d = kDate.match(text);
  if (d.hasMatch()) a->date = QDateTime::fromString(d.captured(1), Qt::ISODateWithMs);
  const QRegularExpressionMatch r = kResult.match(text);
  const QRegularExpressionMatch c = kClosed.match(text);
  // A result line wins over a closing line. A trial count too large for an int turns into 0 in
  // toInt() and fails the range check below.
  if (r.hasMatch()) {
    a->finished = true;
    a->correct = r.captured(1).toInt();
    a->trials = a->answered = r.captured(2).toInt();
  } else if (c.hasMatch()) {
    a->answered = c.captured(1).toInt();
    a->trials = c.captured(2).toInt();
    a->correct = c.captured(3).toInt();
  } else {
    return false;
  }
  // More trials than a test may have is no log of ours either: counting its
  // answer sets would take the window minutes, and the sums could overflow.
  return a->trials > 0 && a->trials <= BlindStatistics::kMaxTrials && a->correct >= 0 && a->correct <= a->answered &&
         a->answered <= a->trials;
}
}  // namespace

// An unknown hash is flagged instead of returning a plain empty list, which summary() would take
// for a first test. A directory that doesn't exist lists no names and does read as a first test.
EarlierAttempts EarlierAttempts::read(const QString& dir, const QString& sha256, const QString& except) {
  EarlierAttempts found;
  if (sha256.isEmpty()) {
    found.fileUnknown = true;
    return found;
  }
  const QStringList names = QDir(dir).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    // A threshold test's log beside them is no ABX count, and no fault either.
    if (name == except || name.startsWith(QLatin1String(TestLog::kThresholdPrefix))) continue;
    QFile file(QDir(dir).filePath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestLog) {
      found.unreadable << name;
      continue;
    }
    QString sha;
    Attempt a;
    a.log = name;
    if (!parse(QString::fromUtf8(file.readAll()), &sha, &a)) {
      found.unreadable << name;
      continue;
    }
    // A valid log of another file is passed over silently; it is not among the skipped ones.
    if (sha == sha256) found.tests.push_back(a);
  }
  // By the time a test began; two in the same millisecond by the number the
  // second one's log name got ("-2" sorts before ".txt" by name).
  const QRegularExpression suffix(QStringLiteral("^(.*-\\d{6})(?:-(\\d+))?\\.txt$"));
  // The suffix is compared as a number, so "-10" comes after "-2"; a name without one counts as 1,
  // ahead of both.
  auto order = [&suffix](const Attempt& a) {
    const QRegularExpressionMatch m = suffix.match(a.log);
    return std::make_tuple(a.date.isValid() ? a.date.toMSecsSinceEpoch() : 0, m.hasMatch() ? m.captured(1) : a.log,
                           m.captured(2).isEmpty() ? 1 : m.captured(2).toInt());
  };
  // The order carries meaning: combined() takes the first finished entry as the first test, whose
  // p-value caveat() shows.
  std::sort(found.tests.begin(), found.tests.end(),
            [&order](const Attempt& x, const Attempt& y) { return order(x) < order(y); });
  return found;
}

// 11, 12 and 13 keep "th" in every hundred: 21 gives "21st", but 112 gives "112th".
QString ordinal(int n) {
  const int lastTwo = n % 100;
  const char* suffix = "th";
  if (lastTwo < 11 || lastTwo > 13) {
    switch (n % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return QString::number(n) + QLatin1String(suffix);
}

// The number shown is that of the test at hand, hence one more than the logs found; tests closed
// early count here, though combined() leaves them out.
QString EarlierAttempts::summary() const {
  if (fileUnknown) return QStringLiteral("Your earlier tests of this file can't be looked up: its SHA-256 is not known.");
  if (tests.empty()) return QStringLiteral("Your first test of this file.");
  QStringList earlier;
  for (const Attempt& a : tests) {
    earlier << (a.finished ? QStringLiteral("%1 of %2").arg(a.correct).arg(a.trials)
                           : QStringLiteral("closed early after %1 of %2 trials (%3 right)")
                                 .arg(a.answered)
                                 .arg(a.trials)
                                 .arg(a.correct));
  }
  return QStringLiteral("Your %1 test of this file: earlier %2.")
      .arg(ordinal(static_cast<int>(tests.size()) + 1), earlier.join(QStringLiteral(", ")));
}

QString EarlierAttempts::skippedNote() const {
  if (unreadable.isEmpty()) return QString();
  const QString names = unreadable.join(QStringLiteral(", "));
  if (unreadable.size() == 1) return QStringLiteral("1 log could not be read and was skipped: %1").arg(names);
  return QStringLiteral("%1 logs could not be read and were skipped: %2").arg(unreadable.size()).arg(names);
}

// Pools the finished tests as if they were one: 8 of 10 and 7 of 10 make 15 of 20, which 21700 of
// the 2^20 answer sets reach or beat, so p is about 0.0207. The current test is added last, so it
// is the first test only if no earlier one was finished. With no finished test at all the count is
// 1 and p is 1.
EarlierAttempts::Combined EarlierAttempts::combined(bool thisFinished, int k, int n) const {
  Combined c;
  auto add = [&c](int correct, int trials) {
    if (c.tests == 0) {
      c.firstCorrect = correct;
      c.firstTrials = trials;
    }
    ++c.tests;
    c.correct += correct;
    c.trials += trials;
  };
  for (const Attempt& a : tests) {
    if (a.finished) add(a.correct, a.trials);
  }
  if (thisFinished) add(k, n);
  c.count = BigCount::tail(c.trials, c.correct);
  c.p = c.count.over2ToThe(c.trials);
  return c;
}

// Empty below two tests, where the sum would just repeat a single result.
QString EarlierAttempts::combinedText(const Combined& c) {
  if (c.tests < 2) return QString();
  return QStringLiteral("All %1 finished tests of this file together: %2 of %3 correct, p = %4.")
      .arg(c.tests)
      .arg(c.correct)
      .arg(c.trials)
      .arg(BlindStatistics::formatP(c.p));
}

// Recomputes p from the first test alone: 8 of 10 gives 56 / 1024, about 0.055, even where the
// pooled value is lower.
QString EarlierAttempts::caveat(const Combined& c) {
  if (c.tests < 2) return QString();
  return QStringLiteral(
             "Tests combined after seeing their results overstate the evidence; the first test's p-value is the "
             "honest one (%1 of %2, p = %3).")
      .arg(c.firstCorrect)
      .arg(c.firstTrials)
      .arg(BlindStatistics::formatP(BigCount::tail(c.firstTrials, c.firstCorrect).over2ToThe(c.firstTrials)));
}
