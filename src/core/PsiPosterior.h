// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <vector>

// What is known about a listener's ABX answers after some trials: a grid
// posterior over the three numbers of the model
//
//   P(right at depth N) = γ + (1 − γ − λ) · F(N),  F(N) = 1 / (1 + e^((N − t) / s))
//
// with γ = 1/2 (guessing between two), the threshold t (where F is one half:
// a listener who never lapses is right 75 % of the time there), the slope s
// (F is 73 % one slope below t and 27 % one slope above) and the lapse rate λ (answers given
// wrong whatever the depth, from a moment's inattention). The next depth is
// the one whose answer leaves the least expected entropy in t's marginal: the
// psi method with a lapse (Kontsevich & Tyler 1999; Prins 2013).
//
// Plain C++ without Qt: a simulation drives it in a plain loop.
class PsiPosterior {
 public:
  static constexpr double kGuess = 0.5;
  // The threshold's grid step, in bits.
  static constexpr double kStep = 0.1;
  // Steep to shallow, √2 apart; each equally likely at the start.
  static constexpr std::array<double, 7> kSlopes{0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8};
  // From a listener who never lapses to one in ten. Lapses are rare: at the
  // start each is e^(−λ / kLapseScale) as likely as none (a rate of 5 % a
  // fifth as likely), so that a few wrong answers far below the threshold
  // don't pull it down and a listener who never lapses isn't told a higher one.
  static constexpr std::array<double, 5> kLapses{0.0, 0.025, 0.05, 0.075, 0.1};
  static constexpr double kLapseScale = 0.03;
  static constexpr std::size_t kShapes = kSlopes.size() * kLapses.size();

  // The start's weight of kLapses[i], relative to no lapse.
  static double lapsePrior(std::size_t i);
  static double chance(double depth, double threshold, double slope, double lapse);

  // Thresholds from `bottom` to `top` bits, each equally likely at the start;
  // trials at whole depths from `bottom` to `top`.
  PsiPosterior(int bottom, int top);

  int bottom() const { return bottom_; }
  int top() const { return top_; }
  const std::vector<double>& thresholds() const { return thresholds_; }

  void update(int depth, bool right);
  // The chance of a right answer at `depth`, over the whole posterior.
  double chanceOfRight(int depth) const;
  // Expected entropy (nats) of the threshold's marginal after one trial at `depth`.
  double expectedEntropy(int depth) const;
  // The depth of bottom..top with the least expected entropy (the easier one on a tie).
  int bestDepth() const;

  // The threshold's marginal, summing to one.
  std::vector<double> marginal() const;
  // The posterior's means of slope and lapse, for the log.
  double slopeMean() const;
  double lapseMean() const;

  // The marginal's mean and its central 95 % interval: the 2.5 % and 97.5 %
  // quantiles, each grid value's mass spread evenly over its 0.1 bit.
  struct Summary {
    double mean;
    double low;
    double high;
  };
  Summary summary() const;
  static Summary summaryOf(const std::vector<double>& thresholds, const std::vector<double>& mass);

 private:
  std::size_t at(int depth) const {
    return static_cast<std::size_t>(depth - bottom_) * thresholds_.size() * kSlopes.size();
  }
  std::vector<double> lapseWeighted() const;
  double expectedEntropy(int depth, const std::vector<double>& marginal, const std::vector<double>& weighted) const;

  int bottom_;
  int top_;
  std::vector<double> thresholds_;
  // F for every depth, threshold and slope: [depth][threshold][slope].
  std::vector<double> falling_;
  // [threshold][slope, lapse], summing to one.
  std::vector<double> posterior_;
};
