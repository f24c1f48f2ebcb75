// SPDX-License-Identifier: MIT
#pragma once

// Sound files with a known master, made inside the test: a signal of
// segments, rounded to a master's bits (with TPDF dither, as a master made
// with care is), scaled by a gain and rounded into the container.

#include "RiffBuilder.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct Segment {
  enum class Kind { silence, noise, tone };
  Kind kind = Kind::silence;
  double seconds = 0;
  double dbfs = 0;  // RMS against a full-scale sine: a full-scale sine is 0
  double hz = 1000;
};

inline Segment silence(double s) { return {Segment::Kind::silence, s, 0, 0}; }
inline Segment noise(double s, double dbfs) { return {Segment::Kind::noise, s, dbfs, 0}; }
inline Segment tone(double s, double dbfs, double hz = 997) { return {Segment::Kind::tone, s, dbfs, hz}; }

struct Master {
  int rate = 48000;
  int channels = 2;
  int masterBits = 0;  // 0: as fine as the container
  double gainDb = 0;
  int containerBits = 24;
  bool isFloat = false;
  double lowpassHz = 0;  // 0: none
  std::vector<Segment> segments;
};

// A fixed random start, so that every run makes the same file.
class Random {
 public:
  explicit Random(uint64_t start) : state_(start * 0x9E3779B97F4A7C15ull + 1) {}
  double uniform() {  // in [0, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) / 9007199254740992.0;
  }
  double gaussian() {
    const double u = std::max(uniform(), 1e-300);
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * uniform());
  }

 private:
  uint64_t state_;
};

// Everything above `hz` taken out, the level of what is left kept.
inline void lowpass(std::vector<double>& x, int rate, double hz) {
  const int n = static_cast<int>(x.size());
  std::vector<fftw_complex> spectrum(static_cast<size_t>(n / 2 + 1));
  fftw_plan forward = fftw_plan_dft_r2c_1d(n, x.data(), spectrum.data(), FFTW_ESTIMATE);
  fftw_execute(forward);
  fftw_destroy_plan(forward);
  const int cut = static_cast<int>(hz / rate * n);
  for (int k = cut; k <= n / 2; ++k) spectrum[static_cast<size_t>(k)][0] = spectrum[static_cast<size_t>(k)][1] = 0;
  fftw_plan backward = fftw_plan_dft_c2r_1d(n, spectrum.data(), x.data(), FFTW_ESTIMATE);
  fftw_execute(backward);
  fftw_destroy_plan(backward);
  const double keep = std::sqrt(rate / 2.0 / hz);  // white noise keeps hz / Nyquist of its power
  for (double& v : x) v *= keep / n;
}

// One channel as fractions of full scale.
inline std::vector<double> signal(const Master& m, int channel) {
  Random random(static_cast<uint64_t>(channel) + 17);
  std::vector<double> x;
  for (const Segment& s : m.segments) {
    const int64_t frames = static_cast<int64_t>(s.seconds * m.rate);
    const double amplitude = std::pow(10.0, s.dbfs / 20);
    for (int64_t i = 0; i < frames; ++i) {
      switch (s.kind) {
        case Segment::Kind::silence: x.push_back(0); break;
        case Segment::Kind::noise: x.push_back(amplitude / std::sqrt(2.0) * random.gaussian()); break;
        case Segment::Kind::tone: x.push_back(amplitude * std::sin(6.283185307179586 * s.hz * i / m.rate)); break;
      }
    }
  }
  if (m.lowpassHz > 0) lowpass(x, m.rate, m.lowpassHz);
  if (m.masterBits > 0) {
    // Rounded to the master's steps with TPDF dither, but digital silence stays silence.
    const double step = std::ldexp(1.0, 1 - m.masterBits);
    const double top = std::ldexp(1.0, m.masterBits - 1);
    for (double& v : x) {
      const double dither = v == 0 ? 0 : random.uniform() + random.uniform() - 1;
      v = std::clamp(std::round(v / step + dither), -top, top - 1) * step;
    }
  }
  const double gain = std::pow(10.0, m.gainDb / 20);
  for (double& v : x) v *= gain;
  return x;
}

inline riff::Bytes wavFile(const Master& m) {
  std::vector<std::vector<double>> channels;
  for (int c = 0; c < m.channels; ++c) channels.push_back(signal(m, c));
  const int bytes = m.isFloat ? 4 : m.containerBits / 8;
  riff::Bytes data;
  const double top = std::ldexp(1.0, m.containerBits - 1);
  for (size_t i = 0; i < channels[0].size(); ++i) {
    for (const auto& ch : channels) {
      if (m.isFloat) {
        const float f = static_cast<float>(ch[i]);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        riff::put32(data, bits);
        continue;
      }
      const auto v = static_cast<int32_t>(std::clamp(std::round(ch[i] * top), -top, top - 1));
      if (bytes == 2) riff::put16(data, static_cast<uint16_t>(v));
      if (bytes == 3) riff::put24(data, v);
      if (bytes == 4) riff::put32(data, static_cast<uint32_t>(v));
    }
  }
  const auto bits = static_cast<uint16_t>(m.isFloat ? 32 : m.containerBits);
  return riff::file({riff::fmt(m.isFloat ? 3 : 1, static_cast<uint16_t>(m.channels), static_cast<uint32_t>(m.rate), bits),
                     riff::chunk("data", data)});
}

}  // namespace fixture
