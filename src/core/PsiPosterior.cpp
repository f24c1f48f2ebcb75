// SPDX-License-Identifier: MIT
#include "PsiPosterior.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {
// Thresholds with less mass than this add nothing a choice could see; the
// search skips them (the update never does).
constexpr double kNegligible = 1e-12;

double xlogx(double x) { return x > 0.0 ? x * std::log(x) : 0.0; }
}  // namespace

double PsiPosterior::lapsePrior(std::size_t i) { return std::exp(-kLapses[i] / kLapseScale); }

double PsiPosterior::chance(double depth, double threshold, double slope, double lapse) {
  const double f = 1.0 / (1.0 + std::exp((depth - threshold) / slope));
  return kGuess + (1.0 - kGuess - lapse) * f;
}

PsiPosterior::PsiPosterior(int bottom, int top) : bottom_(bottom), top_(std::max(top, bottom)) {
  const int steps = static_cast<int>(std::lround((top_ - bottom_) / kStep));
  for (int i = 0; i <= steps; ++i) thresholds_.push_back(bottom_ + i * kStep);
  posterior_.reserve(thresholds_.size() * kShapes);
  double total = 0.0;
  for (std::size_t t = 0; t < thresholds_.size(); ++t) {
    for (std::size_t s = 0; s < kSlopes.size(); ++s) {
      for (std::size_t l = 0; l < kLapses.size(); ++l) {
        posterior_.push_back(lapsePrior(l));
        total += posterior_.back();
      }
    }
  }
  for (double& v : posterior_) v /= total;
  falling_.reserve(static_cast<std::size_t>(top_ - bottom_ + 1) * thresholds_.size() * kSlopes.size());
  for (int n = bottom_; n <= top_; ++n) {
    for (double t : thresholds_) {
      for (double s : kSlopes) falling_.push_back(1.0 / (1.0 + std::exp((n - t) / s)));
    }
  }
}

void PsiPosterior::update(int depth, bool right) {
  const double* f = &falling_[at(std::clamp(depth, bottom_, top_))];
  double sum = 0.0;
  for (std::size_t ts = 0; ts < thresholds_.size() * kSlopes.size(); ++ts) {
    double* q = &posterior_[ts * kLapses.size()];
    for (std::size_t l = 0; l < kLapses.size(); ++l) {
      const double p = kGuess + (1.0 - kGuess - kLapses[l]) * f[ts];
      q[l] *= right ? p : 1.0 - p;
      sum += q[l];
    }
  }
  for (double& v : posterior_) v /= sum;
}

double PsiPosterior::chanceOfRight(int depth) const {
  const double* f = &falling_[at(std::clamp(depth, bottom_, top_))];
  double p = 0.0;
  for (std::size_t ts = 0; ts < thresholds_.size() * kSlopes.size(); ++ts) {
    for (std::size_t l = 0; l < kLapses.size(); ++l) {
      p += posterior_[ts * kLapses.size() + l] * (kGuess + (1.0 - kGuess - kLapses[l]) * f[ts]);
    }
  }
  return p;
}

std::vector<double> PsiPosterior::lapseWeighted() const {
  // P(right) is linear in the lapse, so for each threshold and slope the
  // lapses' chances sum to γ·W + F·((1 − γ)·W − Σλ·w), W the mass over the
  // lapses: the search needs only the bracket per threshold and slope.
  std::vector<double> b(thresholds_.size() * kSlopes.size());
  for (std::size_t ts = 0; ts < b.size(); ++ts) {
    const double* q = &posterior_[ts * kLapses.size()];
    double w = 0.0;
    double lw = 0.0;
    for (std::size_t l = 0; l < kLapses.size(); ++l) {
      w += q[l];
      lw += kLapses[l] * q[l];
    }
    b[ts] = (1.0 - kGuess) * w - lw;
  }
  return b;
}

double PsiPosterior::expectedEntropy(int depth) const { return expectedEntropy(depth, marginal(), lapseWeighted()); }

double PsiPosterior::expectedEntropy(int depth, const std::vector<double>& m, const std::vector<double>& b) const {
  const double* f = &falling_[at(std::clamp(depth, bottom_, top_))];
  // Unnormalised marginals after a right and a wrong answer; their sums are
  // the answers' chances, so the expected entropy is
  // Σ_answer P log P − Σ_t m log m.
  double pRight = 0.0;
  double sumRight = 0.0;
  double sumWrong = 0.0;
  const std::size_t ns = kSlopes.size();
  for (std::size_t t = 0; t < thresholds_.size(); ++t) {
    if (m[t] < kNegligible) continue;
    double mr = kGuess * m[t];
    for (std::size_t s = 0; s < ns; ++s) mr += f[t * ns + s] * b[t * ns + s];
    const double mw = std::max(m[t] - mr, 0.0);
    pRight += mr;
    sumRight += xlogx(mr);
    sumWrong += xlogx(mw);
  }
  return xlogx(pRight) + xlogx(1.0 - pRight) - sumRight - sumWrong;
}

int PsiPosterior::bestDepth() const {
  int best = bottom_;
  double least = std::numeric_limits<double>::infinity();
  const std::vector<double> m = marginal();
  const std::vector<double> b = lapseWeighted();
  for (int n = bottom_; n <= top_; ++n) {
    const double h = expectedEntropy(n, m, b);
    if (h < least - 1e-12) {
      least = h;
      best = n;
    }
  }
  return best;
}

std::vector<double> PsiPosterior::marginal() const {
  std::vector<double> m(thresholds_.size(), 0.0);
  for (std::size_t t = 0; t < m.size(); ++t) {
    const double* q = &posterior_[t * kShapes];
    m[t] = std::accumulate(q, q + kShapes, 0.0);
  }
  return m;
}

double PsiPosterior::slopeMean() const {
  double mean = 0.0;
  for (std::size_t i = 0; i < posterior_.size(); ++i) mean += posterior_[i] * kSlopes[i % kShapes / kLapses.size()];
  return mean;
}

double PsiPosterior::lapseMean() const {
  double mean = 0.0;
  for (std::size_t i = 0; i < posterior_.size(); ++i) mean += posterior_[i] * kLapses[i % kLapses.size()];
  return mean;
}

PsiPosterior::Summary PsiPosterior::summary() const { return summaryOf(thresholds_, marginal()); }

PsiPosterior::Summary PsiPosterior::summaryOf(const std::vector<double>& thresholds, const std::vector<double>& mass) {
  const double total = std::accumulate(mass.begin(), mass.end(), 0.0);
  Summary s{0.0, 0.0, 0.0};
  if (thresholds.empty() || !(total > 0.0)) return s;
  for (std::size_t i = 0; i < mass.size(); ++i) s.mean += thresholds[i] * mass[i] / total;
  // Each value's mass lies evenly on its bin, halfway to its neighbours; the
  // end bins stop at the grid's ends, so no interval runs past a bound.
  auto edge = [&](std::size_t i) {
    if (i == 0) return thresholds.front();
    if (i == thresholds.size()) return thresholds.back();
    return 0.5 * (thresholds[i - 1] + thresholds[i]);
  };
  auto quantile = [&](double q) {
    double below = 0.0;
    for (std::size_t i = 0; i < mass.size(); ++i) {
      const double here = mass[i] / total;
      if (below + here >= q && here > 0.0) return edge(i) + (edge(i + 1) - edge(i)) * (q - below) / here;
      below += here;
    }
    return thresholds.back();
  };
  s.low = quantile(0.025);
  s.high = quantile(0.975);
  return s;
}
