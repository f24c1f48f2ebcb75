// SPDX-License-Identifier: MIT
#include "RateConverter.h"

#include "LargeBuffer.h"
#include "ReducedVersion.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Segments start on whole periods of the ratio, times this, so that each of
// soxr's stages (a half-band stage first, say) meets the same phase at a
// segment's start as it would in one pass over the whole sound.
constexpr int64_t kPeriodsPerBlock = 64;
// Each segment reads this much before and after its share (in input frames,
// per stage): far more than soxr's longest filter here reaches (under 2,000
// frames), so that the output it keeps is what one pass would give.
constexpr int64_t kMinPadFrames = 8192;
// Frames passed to soxr at a time: small enough to stay in the cache.
constexpr size_t kChunkFrames = 8192;

// Fills the place of each value with noise of its own: the same key and
// place give the same draws on any worker.
struct PlacedNoise {
  uint64_t key;
  uint64_t place;
  uint32_t next() {
    uint64_t z = key + place++ * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
};

// One soxr resampler, owned.
class Stage {
 public:
  Stage(int32_t from, int32_t to, int channels) : channels_(channels), scratch_(kChunkFrames * 2 * channels) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_ROLLOFF_NONE);
    // The segments are the parallel work; one thread each.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error) {
      soxr_delete(soxr_);
      soxr_ = nullptr;
    }
  }
  ~Stage() { soxr_delete(soxr_); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  bool ok() const { return soxr_ != nullptr; }

  // Passes `frames` of `in` (null: the input's end) and hands every frame that
  // comes out to `sink(values, frames)`, which returns false once it has all
  // it wants; so does this then.
  template <typename Sink>
  bool feed(const int32_t* in, size_t frames, Sink&& sink) {
    const size_t room = scratch_.size() / static_cast<size_t>(channels_);
    for (;;) {
      size_t used = 0;
      size_t made = 0;
      if (soxr_process(soxr_, in, frames, in ? &used : nullptr, scratch_.data(), room, &made)) return false;
      if (made > 0 && !sink(scratch_.data(), made)) return false;
      if (in) {
        in += used * static_cast<size_t>(channels_);
        frames -= used;
        if (frames == 0 && made < room) return true;
      } else if (made == 0) {
        return true;
      }
    }
  }

 private:
  soxr_t soxr_ = nullptr;
  int channels_;
  std::vector<int32_t> scratch_;
};

struct Plan {
  const RateConversion& job;
  int64_t num;       // toRate / rate in lowest terms
  int64_t den;
  int64_t block;     // input frames per block
  int64_t pad;       // per stage, a whole number of blocks
  int64_t segment;   // a whole number of blocks
  int64_t segments;
  int64_t outFrames;

  explicit Plan(const RateConversion& j) : job(j) {
    const int64_t g = std::gcd(int64_t{j.rate}, int64_t{j.toRate});
    num = j.toRate / g;
    den = j.rate / g;
    block = den * kPeriodsPerBlock;
    pad = (kMinPadFrames + block - 1) / block * block;
    segment = std::max<int64_t>(1, (j.segmentFrames + block - 1) / block) * block;
    segments = j.frames == 0 ? 0 : (j.frames + segment - 1) / segment;
    outFrames = j.outputFrames();
  }
  // The output frame at input frame `in`, a whole number of blocks.
  int64_t outAt(int64_t in) const { return job.roundTrip ? in : in * num / den; }
};

// Makes the output frames of segment `k`, from its share of the input and
// the pads around it, and writes them into their place in `out`.
ConversionStatus runSegment(const Plan& p, int64_t k, int32_t* out, WorkProgress& progress) {
  const RateConversion& job = p.job;
  const int channels = job.channels;
  const int64_t first = k * p.segment;
  const int64_t end = std::min(job.frames, first + p.segment);
  const int64_t lead = job.roundTrip ? 2 * p.pad : p.pad;
  const int64_t from = std::max<int64_t>(0, first - lead);
  const int64_t to = std::min(job.frames, end + lead);
  const int64_t outBegin = p.outAt(first);
  const int64_t outEnd = k + 1 == p.segments ? p.outFrames : p.outAt(end);

  Stage down(job.rate, job.toRate, channels);
  Stage up(job.toRate, job.rate, job.roundTrip ? channels : 1);
  if (!down.ok() || !up.ok()) return ConversionStatus::failed;

  // Frames before the segment's share came from the pad, and are dropped.
  int64_t cursor = p.outAt(from);
  const auto keep = [&](const int32_t* v, size_t n) {
    const int64_t lo = std::max(cursor, outBegin);
    const int64_t hi = std::min(cursor + static_cast<int64_t>(n), outEnd);
    if (lo < hi) {
      std::memcpy(out + lo * channels, v + (lo - cursor) * channels, static_cast<size_t>((hi - lo) * channels) * 4);
      progress.done.fetch_add(hi - lo, std::memory_order_relaxed);
    }
    cursor += static_cast<int64_t>(n);
    return cursor < outEnd;
  };
  // The values at the lower rate, each reduced with the noise of its place.
  int64_t midFrame = from * p.num / p.den;
  const auto reduce = [&](int32_t* v, size_t n) {
    if (job.reduceWord != 0) {
      for (size_t i = 0; i < n * static_cast<size_t>(channels); ++i) {
        PlacedNoise noise{job.ditherKey, (static_cast<uint64_t>(midFrame) * channels + i) * 2};
        v[i] = reduceValue(v[i], job.reduceWord, noise);
      }
    }
    midFrame += static_cast<int64_t>(n);
    return up.feed(v, n, keep);
  };

  bool more = true;
  for (int64_t at = from; more && at < to; at += static_cast<int64_t>(kChunkFrames)) {
    if (progress.cancelled.load(std::memory_order_relaxed)) return ConversionStatus::cancelled;
    const size_t n = static_cast<size_t>(std::min<int64_t>(kChunkFrames, to - at));
    const int32_t* in = job.values + at * channels;
    more = job.roundTrip ? down.feed(in, n, reduce) : down.feed(in, n, keep);
  }
  if (more) more = job.roundTrip ? down.feed(nullptr, 0, reduce) : down.feed(nullptr, 0, keep);
  if (more && job.roundTrip) up.feed(nullptr, 0, keep);
  // The very end of the sound can come out a frame short of its length.
  if (cursor < outEnd) {
    const int64_t lo = std::max(cursor, outBegin);
    std::memset(out + lo * channels, 0, static_cast<size_t>((outEnd - lo) * channels) * 4);
    progress.done.fetch_add(outEnd - lo, std::memory_order_relaxed);
  }
  return ConversionStatus::done;
}

int workerCount(const RateConversion& job, int64_t segments) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int wanted = job.workers > 0 ? job.workers : cores;
  return static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(wanted, segments), 1, RateConversion::kMaxWorkers));
}

}  // namespace

double WorkProgress::fraction() const {
  const int64_t t = total.load(std::memory_order_relaxed);
  return t <= 0 ? 0.0 : std::min(1.0, static_cast<double>(done.load(std::memory_order_relaxed)) / t);
}

int64_t RateConversion::outputFrames() const {
  if (roundTrip || rate <= 0) return frames;
  return frames * toRate / rate;
}

ConversionStatus convertRate(const RateConversion& job, SampleArray& out, WorkProgress& progress) {
  if (job.channels <= 0 || job.rate <= 0 || job.toRate <= 0 || job.frames < 0) return ConversionStatus::failed;
  const Plan plan(job);
  progress.done.store(0, std::memory_order_relaxed);
  progress.total.store(plan.outFrames, std::memory_order_relaxed);
  SampleArray result = allocateLarge<int32_t>(static_cast<uint64_t>(plan.outFrames) * job.channels * 4);
  if (!result) return ConversionStatus::outOfMemory;

  std::atomic<int64_t> next{0};
  std::atomic<int> status{static_cast<int>(ConversionStatus::done)};
  const auto work = [&] {
    for (;;) {
      const int64_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= plan.segments || status.load(std::memory_order_relaxed) != static_cast<int>(ConversionStatus::done)) {
        return;
      }
      ConversionStatus s = ConversionStatus::outOfMemory;
      try {
        s = runSegment(plan, k, result.get(), progress);
      } catch (const std::bad_alloc&) {
      }
      if (s != ConversionStatus::done) status.store(static_cast<int>(s), std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  const int n = workerCount(job, plan.segments);
  // A thread the system refuses leaves its share to the others and this one.
  for (int i = 1; i < n; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  const auto s = static_cast<ConversionStatus>(status.load());
  if (s == ConversionStatus::done) out = std::move(result);
  return s;
}
