// SPDX-License-Identifier: MIT
#pragma once

// Measures of a sound for the tests of rate changes: levels in bands,
// a tone's amplitude, the lag of a cross-correlation. Levels are in dBFS as
// AES17 has them: a full-scale sine is 0 dBFS.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace spectrum {

constexpr double kFullScale = 2147483648.0;

// One channel of interleaved left-justified values, as fractions of full scale.
inline std::vector<double> channel(const int32_t* values, int64_t frames, int channels, int which = 0) {
  std::vector<double> x(static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i) x[static_cast<size_t>(i)] = values[i * channels + which] / kFullScale;
  return x;
}

inline std::vector<double> difference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d(std::min(a.size(), b.size()));
  for (size_t i = 0; i < d.size(); ++i) d[i] = a[i] - b[i];
  return d;
}

// Kaiser window, beta 20: side lobes near -190 dB, so that a level far below
// the sound's own still reads true beside it.
inline std::vector<double> kaiser(size_t n, double beta = 20.0) {
  const auto i0 = [](double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
      term *= (x / (2 * k)) * (x / (2 * k));
      sum += term;
    }
    return sum;
  };
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
    w[i] = i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0(beta);
  }
  return w;
}

// Power in [lo, hi) Hz, averaged over half-overlapping windows (Welch), in dBFS.
inline double bandLevel(const std::vector<double>& x, double rate, double lo, double hi, size_t n = 16384) {
  const std::vector<double> w = kaiser(n);
  double w2 = 0;
  for (double v : w) w2 += v * v;
  std::unique_ptr<double[], decltype(&fftw_free)> in(fftw_alloc_real(n), &fftw_free);
  std::unique_ptr<fftw_complex[], decltype(&fftw_free)> out(fftw_alloc_complex(n / 2 + 1), &fftw_free);
  const fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
  double sum = 0;
  int windows = 0;
  for (size_t at = 0; at + n <= x.size(); at += n / 2, ++windows) {
    for (size_t i = 0; i < n; ++i) in[i] = x[at + i] * w[i];
    fftw_execute(plan);
    for (size_t k = 1; k < n / 2; ++k) {
      const double f = static_cast<double>(k) * rate / static_cast<double>(n);
      if (f >= lo && f < hi) sum += 2 * (out[k][0] * out[k][0] + out[k][1] * out[k][1]) / (static_cast<double>(n) * w2);
    }
  }
  fftw_destroy_plan(plan);
  const double power = windows == 0 ? 0 : sum / windows;
  return 10 * std::log10(std::max(power, 1e-40) / 0.5);
}

// The amplitude of the tone at `freq`, by least squares over whole periods
// of [first, first + n), in dBFS.
inline double toneLevel(const std::vector<double>& x, double rate, double freq, size_t first, size_t n) {
  double c = 0, s = 0;
  for (size_t i = first; i < first + n; ++i) {
    const double ph = 2 * M_PI * freq * static_cast<double>(i) / rate;
    c += x[i] * std::cos(ph);
    s += x[i] * std::sin(ph);
  }
  return 20 * std::log10(2 * std::hypot(c, s) / static_cast<double>(n));
}

// The lag of `b` behind `a` (in frames, within ±maxLag) where their
// cross-correlation peaks.
inline int peakLag(const std::vector<double>& a, const std::vector<double>& b, int maxLag = 64) {
  int best = 0;
  double bestSum = -1e300;
  const size_t m = std::min(a.size(), b.size());
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (size_t i = static_cast<size_t>(maxLag); i + static_cast<size_t>(maxLag) < m; ++i) sum += a[i] * b[i + lag];
    if (sum > bestSum) {
      bestSum = sum;
      best = lag;
    }
  }
  return best;
}

// 16-bit TPDF dither's noise (a uniform rounding error and the triangle:
// LSB^2 / 4) in [lo, hi) Hz of a sound at `rate`, in dBFS.
inline double tpdfNoiseLevel(int bits, double rate, double lo, double hi) {
  const double lsb = std::ldexp(1.0, 1 - bits);
  return 10 * std::log10(lsb * lsb / 4 * (hi - lo) / (rate / 2) / 0.5);
}

// Interleaved 24-bit values, left-justified, of `make(frame, channel)` (a fraction of full scale).
template <typename Make>
std::vector<int32_t> pcm24(int64_t frames, int channels, Make&& make) {
  std::vector<int32_t> v(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double x = std::clamp(make(f, c), -1.0, 1.0 - 1.0 / 8388608);
      v[static_cast<size_t>(f * channels + c)] = static_cast<int32_t>(std::lrint(x * 8388608)) * 256;
    }
  }
  return v;
}

// White Gaussian noise at -17 dBFS, room enough that no filter's overshoot clips.
inline std::vector<int32_t> noise24(int64_t frames, int channels, uint32_t start = 1) {
  std::mt19937 g(start);
  std::normal_distribution<double> d(0.0, 0.1);
  return pcm24(frames, channels, [&](int64_t, int) { return d(g); });
}

// A logarithmic sweep from 20 Hz to `top` Hz at -6 dBFS.
inline std::vector<int32_t> sweep24(int64_t frames, int channels, double rate, double top) {
  const double T = static_cast<double>(frames) / rate;
  const double k = std::log(top / 20.0);
  return pcm24(frames, channels, [&](int64_t f, int) {
    const double t = static_cast<double>(f) / rate;
    return 0.5 * std::sin(2 * M_PI * 20.0 * T / k * (std::exp(t / T * k) - 1));
  });
}

}  // namespace spectrum
