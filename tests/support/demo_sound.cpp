// SPDX-License-Identifier: MIT
// Writes a sound that looks like music in a spectrogram, for screenshots:
// notes with harmonics that fade, over the soft noise of a recording.
//   demo_sound hires OUT.wav     24-bit 96 kHz, harmonics up to 40 kHz
//   demo_sound cd OUT.wav        the same made as a CD: 16 bits with TPDF dither, 44.1 kHz
// `sox cd.wav -b 24 fake.wav rate 96000` then makes the fake hi-res file.

#include "AnalysisFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kSeconds = 24;
constexpr double kTwoPi = 6.283185307179586;

std::vector<double> music(int rate, int channel) {
  fixture::Random random(static_cast<uint64_t>(channel) + 5);
  const auto frames = static_cast<size_t>(kSeconds * rate);
  std::vector<double> x(frames);
  // A recording's own noise, falling with frequency (one pole), at about -96 dBFS.
  double low = 0;
  for (double& v : x) {
    low = 0.97 * low + 0.03 * random.gaussian();
    v = 1.2e-5 * (low * 4 + 0.15 * random.gaussian());
  }
  // A note every 0.75 s, its harmonics fading faster the higher they are.
  const double notes[] = {110, 146.8, 164.8, 220, 261.6, 329.6, 392, 440, 523.3, 659.3};
  for (int n = 0; n * 0.75 < kSeconds - 2; ++n) {
    const double f0 = notes[(n * 7 + channel) % std::size(notes)];
    const auto start = static_cast<size_t>(n * 0.75 * rate);
    for (int h = 1; f0 * h < 0.45 * rate && f0 * h < 40000; ++h) {
      const double amplitude = 0.12 / std::pow(h, 1.1);
      const double decay = 1.5 + 0.8 * h;
      for (size_t i = start; i < frames; ++i) {
        const double t = static_cast<double>(i - start) / rate;
        const double e = amplitude * std::exp(-decay * t);
        if (e < 1e-7) break;
        x[i] += e * std::sin(kTwoPi * f0 * h * t);
      }
    }
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "hires") != 0 && std::strcmp(argv[1], "cd") != 0)) {
    std::fprintf(stderr, "usage: demo_sound hires|cd OUT.wav\n");
    return 2;
  }
  const bool cd = std::strcmp(argv[1], "cd") == 0;
  const int rate = cd ? 44100 : 96000;
  const int bits = cd ? 16 : 24;
  std::vector<std::vector<double>> channels = {music(rate, 0), music(rate, 1)};
  fixture::Random dither(99);
  const double top = std::ldexp(1.0, bits - 1);
  riff::Bytes data;
  for (size_t i = 0; i < channels[0].size(); ++i) {
    for (const auto& ch : channels) {
      const double d = cd ? dither.uniform() + dither.uniform() - 1 : 0;
      const auto v = static_cast<int32_t>(std::clamp(std::round(ch[i] * top + d), -top, top - 1));
      if (cd) {
        riff::put16(data, static_cast<uint16_t>(v));
      } else {
        riff::put24(data, v);
      }
    }
  }
  const riff::Bytes file = riff::file({riff::fmt(1, 2, static_cast<uint32_t>(rate), static_cast<uint16_t>(bits)),
                                       riff::chunk("data", data)});
  return riff::writeFile(argv[2], file) ? 0 : 1;
}
