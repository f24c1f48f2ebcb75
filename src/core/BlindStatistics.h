// SPDX-License-Identifier: MIT
#pragma once

class QString;

// The exact statistics of a forced choice between two: how likely k or more
// right answers of n are by guessing alone, and what the listener is told.
class BlindStatistics {
 public:
  // The most trials a test may have.
  static constexpr int kMaxTrials = 100;

  // Exact one-sided binomial tail P(K >= k | n, 1/2) = count / 2^n. n is at
  // most kMaxTrials, so the count fits 128 bits with room to spare.
  using Count = unsigned __int128;
  static Count tailCount(int n, int k);
  static double pValue(int n, int k);
  // The fewest correct answers of n that give p <= 0.05; 0 when none does.
  static int neededForSignificance(int n);
  static bool significant(int n, int k);
  // "p = 0.038: you are unlikely to be guessing" and the like.
  static QString sentence(int n, int k);
  static QString formatP(double p);
};
