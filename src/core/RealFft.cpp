// SPDX-License-Identifier: MIT
#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace {
// FFTW's planner is not reentrant.
std::mutex& plannerLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

RealFft::RealFft(int size) : size_(size) {
  Buffer<double> in(size);
  Buffer<fftw_complex> out(bins());
  if (!in || !out) throw std::bad_alloc();
  const std::lock_guard<std::mutex> hold(plannerLock());
  // ESTIMATE: measuring would cost more time than one file's transforms save.
  plan_ = fftw_plan_dft_r2c_1d(size, in.get(), out.get(), FFTW_ESTIMATE);
  if (!plan_) throw std::bad_alloc();
}

RealFft::~RealFft() {
  const std::lock_guard<std::mutex> hold(plannerLock());
  fftw_destroy_plan(plan_);
}

void RealFft::kaiser(double* window, int size, double& sumOfSquares) {
  // Side lobes at about 8.7 + beta / 0.1102 dB.
  constexpr double kBeta = 20;
  sumOfSquares = 0;
  const double scale = std::cyl_bessel_i(0.0, kBeta);
  for (int i = 0; i < size; ++i) {
    const double t = 2.0 * i / size - 1;
    const double w = std::cyl_bessel_i(0.0, kBeta * std::sqrt(std::max(0.0, 1 - t * t))) / scale;
    window[i] = w;
    sumOfSquares += w * w;
  }
}
