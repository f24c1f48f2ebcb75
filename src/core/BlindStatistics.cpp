// SPDX-License-Identifier: MIT
#include "BlindStatistics.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {
// p <= 1/20 is the usual line for "unlikely to be guessing".
constexpr int kSignificanceDenominator = 20;
// Below this, p is shown in scientific notation instead of a long row of zeros.
constexpr double kSmallestFixedP = 1e-4;
}  // namespace

BlindStatistics::Count BlindStatistics::tailCount(int n, int k) {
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

double BlindStatistics::pValue(int n, int k) {
  // The count has at most 101 bits; long double keeps 64 of them, and the
  // division by 2^n is exact.
  return static_cast<double>(std::ldexp(static_cast<long double>(tailCount(n, k)), -n));
}

bool BlindStatistics::significant(int n, int k) {
  if (n < 0 || n > kMaxTrials) return false;
  // count / 2^n <= 1/20, in integers: 20 * 2^100 still fits 128 bits.
  return tailCount(n, k) * kSignificanceDenominator <= (Count{1} << n);
}

int BlindStatistics::neededForSignificance(int n) {
  for (int k = 0; k <= n; ++k) {
    if (significant(n, k)) return k;
  }
  return 0;
}

QString BlindStatistics::formatP(double p) {
  if (p >= 1.0) return QStringLiteral("1");
  if (p < kSmallestFixedP) return QString::number(p, 'e', 1);
  // Two significant digits: 0.038, 0.59.
  const int decimals = 1 - static_cast<int>(std::floor(std::log10(p)));
  return QString::number(p, 'f', decimals);
}

QString BlindStatistics::sentence(int n, int k) {
  const QString p = QStringLiteral("p = ") + formatP(pValue(n, k));
  return significant(n, k) ? p + QStringLiteral(": you are unlikely to be guessing")
                           : p + QStringLiteral(": no evidence that you hear a difference");
}
