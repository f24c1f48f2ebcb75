// SPDX-License-Identifier: MIT
#include "SampleAnalysis.h"

#include "MasterGrid.h"
#include "RealFft.h"
#include "SpectrumFacts.h"
#include "WorkerSlices.h"
#include "wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kFullScale = 2147483648.0;
// The noise floor is looked for in blocks of a tenth of a second, a second
// being ten of them side by side.
constexpr int kBlocksPerSecond = 10;
// A slice of the first pass is one second, so that each second's spectrum is one worker's.
constexpr int kBlocksPerSlice = kBlocksPerSecond;
// Each second's spectrum is kept in bands this wide.
constexpr double kSecondBandHz = 1000;
// The long-term spectrum's transform: 4096 points are 23 Hz at 96 kHz.
constexpr int kFftSize = 4096;
// The levels near zero are counted in a window holding at least this many
// values, widened by this many bits so that it spans many steps of a master.
constexpr uint64_t kWindowValues = 50000;
constexpr int kWindowWiderBits = 4;
// The window is chosen from every this many frames' values.
constexpr int kMagnitudeSampling = 8;
// Values this many in the window are evidence enough: a longer file's are
// counted in slices spread evenly over it.
constexpr uint64_t kGridValues = uint64_t{4} << 20;
// Levels are counted in an array of this many bits either side of zero;
// a wider window counts them in coarser units.
constexpr int kCountBits = 16;
constexpr int64_t kValuesPerGridSlice = int64_t{1} << 18;
// A float holds 24 bits of precision, and rounds within half of its last one.
constexpr int kFloatBits = 24;
constexpr double kFloatRelative = 1.0 / (1 << 23);
// In a container of 20 bits or more, a second whose values never leave the
// last bit holds nothing but a converter's dither over digital silence.
constexpr int kDitherSilenceFromBits = 20;
// The master's noise is looked for from here up to this far under the cliff.
constexpr double kLowestNoiseHz = 1000;
constexpr double kUnderCliffHz = 500;

using Wide = unsigned __int128;
// Each worker's sum on a cache line of its own.
constexpr size_t kSumStride = 64 / sizeof(Wide);

// |v| without overflow at the most negative value.
inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Each second's spectrum in coarse bands, summed over its transforms.
struct SecondSpectra {
  int64_t bands = 0;
  std::vector<double> power;  // seconds x bands
  std::vector<int> spectra;   // transforms per second
};

struct BlockStats {
  double sumOfSquares = 0;
  int64_t frames = 0;
  bool silent = true;
};

// What a worker gathers in the first pass over its slices, on cache lines
// of its own.
struct alignas(64) WorkerSums {
  std::vector<double> power;
  int64_t spectra = 0;
  std::array<uint64_t, 33> magnitudes{};  // values by bit length of |v|
  double differenceSquares = 0;
  RealFft::Buffer<double> in{kFftSize};
  RealFft::Buffer<fftw_complex> out{kFftSize / 2 + 1};
};

struct FirstPass {
  const SampleView& s;
  ReducedVersion version;
  bool reduces;
  int blockFrames;
  int64_t blocks;
  int32_t silentLimit;
  const RealFft& fft;
  const std::vector<double>& window;
  double windowSquares;
  std::vector<BlockStats>& stats;  // blocks x channels
  std::vector<WorkerSums>& sums;
  SecondSpectra& seconds;

  void block(int64_t b, WorkerSums& w) const {
    const int64_t first = b * blockFrames;
    const int64_t last = std::min(s.frames, first + blockFrames);
    const int ch = s.channels;
    NoiseGenerator<0> noise(static_cast<uint64_t>(b));
    const uint32_t word = version.depthWord();
    // Counted here, on this stack, then added once.
    std::array<uint32_t, 33> magnitudes{};
    // Squares summed exactly in integers: a sum of doubles waits for each
    // addition before the next, an integer one hardly at all.
    Wide differenceSquares = 0;
    for (int c = 0; c < ch; ++c) {
      Wide squares = 0;
      uint32_t loudest = 0;
      for (int64_t f = first; f < last; ++f) {
        const uint32_t m = magnitude(s.values[f * ch + c]);
        squares += uint64_t{m} * m;
        loudest = std::max(loudest, m);
      }
      // Only the window for the levels near zero is chosen from these: a
      // sample of the values tells it as well as all of them.
      for (int64_t f = first; f < last; f += kMagnitudeSampling) {
        const uint32_t m = magnitude(s.values[f * ch + c]);
        ++magnitudes[m == 0 ? 0 : static_cast<size_t>(32 - __builtin_clz(m))];
      }
      if (reduces) {
        for (int64_t f = first; f < last; ++f) {
          const int32_t v = s.values[f * ch + c];
          // At most 1.5 steps of 2^26: the square fits in 64 bits.
          const int64_t d = int64_t{reduceValue(v, word, noise)} - v;
          differenceSquares += static_cast<uint64_t>(d * d);
        }
      }
      stats[static_cast<size_t>(b * ch + c)] = {static_cast<double>(squares), last - first, loudest <= static_cast<uint32_t>(silentLimit)};
    }
    for (size_t i = 0; i < magnitudes.size(); ++i) w.magnitudes[i] += magnitudes[i];
    w.differenceSquares += static_cast<double>(differenceSquares);
  }

  // The transforms whose first frame lies in [first, last), the second `second`.
  void spectra(int64_t first, int64_t last, int64_t second, WorkerSums& w) const {
    double* bands = &seconds.power[static_cast<size_t>(second * seconds.bands)];
    const double bandsPerBin = s.rate / static_cast<double>(kFftSize) / kSecondBandHz;
    const int64_t start = (first + kFftSize - 1) / kFftSize * kFftSize;
    for (int64_t at = start; at < last; at += kFftSize) {
      const int64_t n = std::min<int64_t>(kFftSize, s.frames - at);
      // Only a file shorter than one transform has a part frame.
      if (n < kFftSize && at > 0) break;
      for (int c = 0; c < s.channels; ++c) {
        double* in = w.in.get();
        for (int64_t i = 0; i < n; ++i) {
          in[i] = s.values[(at + i) * s.channels + c] / kFullScale * window[static_cast<size_t>(i)];
        }
        std::fill(in + n, in + kFftSize, 0.0);
        fft.execute(in, w.out.get());
        const fftw_complex* out = w.out.get();
        for (int k = 0; k <= kFftSize / 2; ++k) {
          const double p = (out[k][0] * out[k][0] + out[k][1] * out[k][1]) / windowSquares;
          w.power[static_cast<size_t>(k)] += p;
          bands[static_cast<size_t>(k * bandsPerBin)] += p;
        }
        ++w.spectra;
        ++seconds.spectra[static_cast<size_t>(second)];
      }
    }
  }

  void slice(int worker, int64_t index) const {
    WorkerSums& w = sums[static_cast<size_t>(worker)];
    const int64_t firstBlock = index * kBlocksPerSlice;
    const int64_t lastBlock = std::min(blocks, firstBlock + kBlocksPerSlice);
    for (int64_t b = firstBlock; b < lastBlock; ++b) block(b, w);
    spectra(firstBlock * blockFrames, std::min(s.frames, lastBlock * blockFrames), index, w);
  }
};

// The quietest run of kBlocksPerSecond blocks of one channel that holds no
// silent block. Only a sound without one whole second between its silences
// is judged by its shorter runs.
void quietestSecond(const std::vector<BlockStats>& stats, int64_t blocks, int channels, int blockFrames, int rate,
                    AnalysisFacts& facts) {
  const auto at = [&](int64_t b, int c) -> const BlockStats& { return stats[static_cast<size_t>(b * channels + c)]; };
  // [0]: whole seconds, [1]: shorter runs.
  double best[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  double bestAt[2] = {0, 0};
  for (int c = 0; c < channels; ++c) {
    for (int64_t b = 0; b < blocks;) {
      if (at(b, c).silent) {
        ++b;
        continue;
      }
      int64_t end = b;
      while (end < blocks && !at(end, c).silent) ++end;
      const int64_t span = std::min<int64_t>(kBlocksPerSecond, end - b);
      const int kind = span == kBlocksPerSecond ? 0 : 1;
      for (int64_t from = b; from + span <= end; ++from) {
        double squares = 0;
        int64_t frames = 0;
        for (int64_t i = from; i < from + span; ++i) {
          squares += at(i, c).sumOfSquares;
          frames += at(i, c).frames;
        }
        const double rms = std::sqrt(squares / static_cast<double>(std::max<int64_t>(1, frames)));
        if (rms < best[kind]) {
          best[kind] = rms;
          bestAt[kind] = static_cast<double>(from * blockFrames) / rate;
        }
      }
      b = end;
    }
  }
  const int kind = std::isfinite(best[0]) ? 0 : 1;
  if (!std::isfinite(best[kind]) || best[kind] <= 0) return;
  facts.noiseFloorDbfs = dbfsOfRms(best[kind]);
  facts.quietestSecondAt = bestAt[kind];
}

// The window of levels near zero to count: |v| under 2^bits, where enough
// values lie to fill many steps of a master, and no wider than the count
// array holds in the lowest used bit's units where it can be.
int windowBits(const std::array<uint64_t, 33>& magnitudes, int lowest) {
  int longest = 0;
  for (int b = 1; b <= 32; ++b) {
    if (magnitudes[static_cast<size_t>(b)] > 0) longest = b;
  }
  uint64_t within = 0;
  for (int b = 1; b <= 32; ++b) {
    within += magnitudes[static_cast<size_t>(b)] * kMagnitudeSampling;
    if (within >= kWindowValues) return std::min(longest, std::max(b, std::min(b + kWindowWiderBits, lowest + kCountBits)));
  }
  return longest;
}

// Counts the levels that the values near zero use, in units of 2^shift:
// in every slice, or in every so many when the window holds more than
// kGridValues values (`inWindow`, as far as known).
std::vector<LevelCount> levelsNearZero(const SampleView& s, int bits, int shift, uint64_t inWindow,
                                       const std::atomic<bool>* cancel, bool& cancelled) {
  const int64_t total = s.frames * s.channels;
  const int64_t allSlices = (total + kValuesPerGridSlice - 1) / kValuesPerGridSlice;
  const int64_t stride = std::max<int64_t>(1, static_cast<int64_t>(inWindow / kGridValues));
  const int64_t slices = (allSlices + stride - 1) / stride;
  const int workers = WorkerSlices::workersFor(slices);
  constexpr int64_t kSide = int64_t{1} << kCountBits;
  std::vector<std::vector<uint32_t>> counts(static_cast<size_t>(workers),
                                            std::vector<uint32_t>(static_cast<size_t>(2 * kSide + 1)));
  const int64_t limit = (int64_t{1} << bits) - 1;
  cancelled = !WorkerSlices::run(slices, workers, cancel, [&](int worker, int64_t slice) {
    uint32_t* mine = counts[static_cast<size_t>(worker)].data();
    const int64_t first = slice * stride * kValuesPerGridSlice;
    const int64_t last = std::min(total, first + kValuesPerGridSlice);
    for (int64_t i = first; i < last; ++i) {
      const int64_t v = s.values[i];
      // One unsigned comparison for -limit - 1 <= v <= limit.
      if (static_cast<uint64_t>(v + limit + 1) <= static_cast<uint64_t>(2 * limit + 1) && v != 0) {
        ++mine[(v >> shift) + kSide];
      }
    }
  });
  std::vector<LevelCount> levels;
  for (int64_t q = -kSide; q <= kSide; ++q) {
    uint64_t n = 0;
    for (const auto& c : counts) n += c[static_cast<size_t>(q + kSide)];
    // A count in coarser units stands for the middle of its unit.
    const double value = static_cast<double>(q) + (shift > __builtin_ctz(s.usedBits) ? 0.5 : 0.0);
    if (n > 0 && value != 0) levels.push_back({value, n});
  }
  return levels;
}

RealResolution resolutionOf(const SampleView& s, const std::array<uint64_t, 33>& magnitudes,
                            const std::atomic<bool>* cancel, bool& cancelled) {
  RealResolution r;
  cancelled = false;
  if (s.usedBits == 0) return r;
  const int lowest = __builtin_ctz(s.usedBits);
  const int inUse = 32 - lowest;
  const int bits = windowBits(magnitudes, lowest);
  const int shift = std::max(lowest, bits - kCountBits);
  uint64_t inWindow = 0;
  for (int b = 1; b <= bits; ++b) inWindow += magnitudes[static_cast<size_t>(b)] * kMagnitudeSampling;
  const std::vector<LevelCount> levels = levelsNearZero(s, bits, shift, inWindow, cancel, cancelled);
  if (cancelled) return r;
  const double unit = std::ldexp(1.0, shift - lowest);  // a count's unit in the lowest used bit's
  // Rounded into the container: half a unit off the grid, and half a count's unit more when counted coarser.
  const double tolerance = shift > lowest ? 0.5 + 0.5 / unit : 0.5;
  const double step = masterGridStep(levels, tolerance, s.isFloat ? kFloatRelative : 0.0) * unit;
  if (step > 0) {
    // Steps of `step` lowest used bits: so many bits fewer, at this gain.
    const double stepBits = std::log2(step);
    const int fewer = static_cast<int>(std::lround(stepBits));
    r.kind = RealResolution::Kind::grid;
    r.effectiveBits = inUse - fewer;
    r.gainDb = 20 * std::log10(step / std::ldexp(1.0, fewer));
    return r;
  }
  const int container = s.isFloat ? kFloatBits : s.bitsPerSample;
  r.effectiveBits = std::min(inUse, container);
  if (inUse < container) {
    r.kind = RealResolution::Kind::padded;
    r.gainDb = 0.0;
  } else {
    r.kind = RealResolution::Kind::full;
  }
  return r;
}

// Resampling leaves no grid; the master's bits show only in its noise. A
// master of b bits made with care holds at least b-bit dither, white up to
// its Nyquist frequency: so the quietest band of the quietest seconds under
// the cliff, where the music is least, is no quieter than that dither.
void boundByNoise(AnalysisFacts& f, const SecondSpectra& seconds, const std::vector<BlockStats>& stats,
                  int channels, double binsPerBand) {
  if (f.resolution.kind != RealResolution::Kind::full || !f.bandwidth.likelySourceRate || !f.bandwidth.hz) return;
  const double sourceNyquist = *f.bandwidth.likelySourceRate / 2.0;
  const auto first = static_cast<int64_t>(kLowestNoiseHz / kSecondBandHz);
  const auto last = static_cast<int64_t>((std::min(*f.bandwidth.hz, sourceNyquist) - kUnderCliffHz) / kSecondBandHz);
  const auto count = static_cast<int64_t>(seconds.spectra.size());
  double quietest = std::numeric_limits<double>::infinity();
  for (int64_t sec = 0; sec < count; ++sec) {
    if (seconds.spectra[static_cast<size_t>(sec)] == 0) continue;
    // A second with digital silence in it would read as quieter than its noise.
    bool silent = false;
    for (int64_t b = sec * kBlocksPerSecond; b < (sec + 1) * kBlocksPerSecond; ++b) {
      for (int c = 0; c < channels && static_cast<size_t>(b * channels + c) < stats.size(); ++c) {
        silent = silent || stats[static_cast<size_t>(b * channels + c)].silent;
      }
    }
    if (silent) continue;
    for (int64_t band = first; band < last; ++band) {
      const double p = seconds.power[static_cast<size_t>(sec * seconds.bands + band)] /
                       (seconds.spectra[static_cast<size_t>(sec)] * binsPerBand);
      if (p > 0) quietest = std::min(quietest, p);
    }
  }
  if (!std::isfinite(quietest)) return;
  // b-bit TPDF dither: a variance of a quarter step squared, in a share of
  // the file's band; steps of 2^(1 - b) of full scale.
  const double share = sourceNyquist / (f.rate / 2.0);
  const int bits = static_cast<int>(std::lround(1 - 0.5 * std::log2(4 * share * quietest)));
  if (bits >= f.resolution.effectiveBits) return;
  f.resolution.kind = RealResolution::Kind::noise;
  f.resolution.effectiveBits = std::max(1, bits);
}

}  // namespace

std::optional<double> differenceDbfs(const SampleView& a, const int32_t* b, const std::atomic<bool>* cancel) {
  const int64_t values = a.frames * a.channels;
  if (!b || values <= 0) return std::nullopt;
  constexpr int64_t kValuesPerSlice = int64_t{1} << 18;
  const int64_t slices = (values + kValuesPerSlice - 1) / kValuesPerSlice;
  const int workers = WorkerSlices::workersFor(slices);
  std::vector<Wide> sums(static_cast<size_t>(workers) * kSumStride, 0);
  const bool done = WorkerSlices::run(slices, workers, cancel, [&](int worker, int64_t slice) {
    Wide squares = 0;
    for (int64_t i = slice * kValuesPerSlice; i < std::min(values, (slice + 1) * kValuesPerSlice); ++i) {
      // Up to 2^32 apart: squared in 128 bits.
      const int64_t d = int64_t{b[i]} - a.values[i];
      const auto m = static_cast<uint64_t>(d < 0 ? -d : d);
      squares += Wide{m} * m;
    }
    sums[static_cast<size_t>(worker) * kSumStride] += squares;
  });
  if (!done) return std::nullopt;
  Wide total = 0;
  for (const Wide w : sums) total += w;
  if (total == 0) return std::nullopt;
  return dbfsOfRms(std::sqrt(static_cast<double>(total) / static_cast<double>(values)));
}

double dbfsOfRms(double rms) { return 20 * std::log10(rms * std::sqrt(2.0) / kFullScale); }

SampleView SampleView::of(const wav& sound) {
  SampleView s;
  s.values = sound.playData.get();
  s.frames = sound.playFrames;
  s.channels = sound.channels;
  s.rate = sound.playRate;
  s.bitsPerSample = sound.bitsPerSample;
  s.usedBits = sound.usedBits;
  s.isFloat = sound.floatSamples;
  return s;
}

std::optional<AnalysisFacts> analyseSamples(const SampleView& s, const ReducedVersion& version,
                                            const std::atomic<bool>* cancel) {
  AnalysisFacts facts;
  facts.bitsPerSample = s.bitsPerSample;
  facts.bitsInUse = s.bitsInUse();
  facts.isFloat = s.isFloat;
  facts.rate = s.rate;
  facts.reducedVersion = version;
  if (s.frames <= 0 || s.channels <= 0 || s.rate <= 0 || !s.values) return facts;

  const int blockFrames = std::max(1, s.rate / kBlocksPerSecond);
  const int64_t blocks = (s.frames + blockFrames - 1) / blockFrames;
  const int64_t slices = (blocks + kBlocksPerSlice - 1) / kBlocksPerSlice;
  const int workers = WorkerSlices::workersFor(slices);
  const int container = std::clamp(s.isFloat ? kFloatBits : static_cast<int>(s.bitsPerSample), 8, 32);
  const int32_t silentLimit = container >= kDitherSilenceFromBits ? int32_t{1} << (32 - container) : 0;

  const RealFft fft(kFftSize);
  std::vector<double> window(kFftSize);
  double windowSquares = 0;
  RealFft::kaiser(window.data(), kFftSize, windowSquares);
  std::vector<BlockStats> stats(static_cast<size_t>(blocks * s.channels));
  std::vector<WorkerSums> sums(static_cast<size_t>(workers));
  SecondSpectra seconds;
  seconds.bands = static_cast<int64_t>(s.rate / 2.0 / kSecondBandHz) + 1;
  seconds.power.assign(static_cast<size_t>(slices * seconds.bands), 0.0);
  seconds.spectra.assign(static_cast<size_t>(slices), 0);
  for (WorkerSums& w : sums) w.power.assign(kFftSize / 2 + 1, 0.0);
  // A B with a rate is made ahead, not value by value: its difference is
  // measured against it (differenceDbfs) once it is there.
  const ReducedVersion plays = version.atRate(s.rate);
  const bool valueByValue = !ReducedVersion::madeAhead(plays.word()) && plays.reduces(facts.bitsInUse);
  const FirstPass pass{s, plays, valueByValue, blockFrames, blocks, silentLimit, fft, window,
                       windowSquares, stats, sums, seconds};
  if (!WorkerSlices::run(slices, workers, cancel, [&pass](int w, int64_t i) { pass.slice(w, i); })) {
    return std::nullopt;
  }

  std::array<uint64_t, 33> magnitudes{};
  std::vector<double> power(kFftSize / 2 + 1, 0.0);
  int64_t spectra = 0;
  double differenceSquares = 0;
  for (const WorkerSums& w : sums) {
    for (size_t b = 0; b < magnitudes.size(); ++b) magnitudes[b] += w.magnitudes[b];
    for (size_t k = 0; k < power.size(); ++k) power[k] += w.power[k];
    spectra += w.spectra;
    differenceSquares += w.differenceSquares;
  }
  facts.differencePending = ReducedVersion::madeAhead(plays.word());
  if (pass.reduces) {
    facts.reducedDifferenceDbfs = dbfsOfRms(std::sqrt(differenceSquares / static_cast<double>(s.frames * s.channels)));
  }
  quietestSecond(stats, blocks, s.channels, blockFrames, s.rate, facts);

  bool cancelled = false;
  facts.resolution = resolutionOf(s, magnitudes, cancel, cancelled);
  if (cancelled) return std::nullopt;
  if (spectra > 0 && s.usedBits != 0) {
    for (double& p : power) p /= static_cast<double>(spectra);
    // The container's rounding: a twelfth of its last step squared, as a
    // fraction of full scale.
    const int floorBits = std::min(facts.bitsInUse, s.isFloat ? kFloatBits : 32);
    const double step = std::ldexp(1.0, 1 - floorBits);
    facts.bandwidth = bandwidthOf(power, s.rate, step * step / 12);
  }
  boundByNoise(facts, seconds, stats, s.channels, kSecondBandHz / (s.rate / static_cast<double>(kFftSize)));
  return facts;
}
