// SPDX-License-Identifier: MIT
#include "FlacReader.h"

#include "FlacPart.h"
#include "SampleMd5.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

namespace {

// Below this one decoder is as quick as several.
constexpr int64_t kPartsFromBytes = int64_t{8} << 20;
constexpr int kMaxParts = 16;
// A stream of unknown length starts with room for this many frames.
constexpr int64_t kGrowFromFrames = int64_t{1} << 16;
constexpr size_t kHugePage = size_t{2} << 20;
// The hash waits this long for its part to decode further.
constexpr std::chrono::microseconds kFollowPause{50};
// The hash takes the parts in order, and one core hashes about four times as
// fast as one decodes: with each part this much larger than the one before,
// each is decoded by the time the hash comes to it, and the hash starts at once.
constexpr double kPartGrowth = 1.25;

using Parts = std::vector<std::unique_ptr<FlacPart>>;

// Zeroed, so that frames that never decode are silence; calloc maps fresh
// pages for so much, which the kernel zeroes only as they are touched.
SampleArray zeroedValues(uint64_t count) {
  const size_t bytes = static_cast<size_t>(std::max<uint64_t>(count, 1)) * sizeof(int32_t);
  void* p = std::calloc(bytes, 1);
  if (p && bytes >= 2 * kHugePage) {
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  return SampleArray(static_cast<int32_t*>(p));
}

bool noMd5(const FlacStreamInfo& info) {
  return std::all_of(std::begin(info.md5), std::end(info.md5), [](uint8_t b) { return b == 0; });
}

// Follows the decoders: one thread packs the parts' values in order as they
// are written, into a ring of buffers that a second thread hashes. MD5 can't
// be split, so it is the load's longest task: its thread does nothing else.
class Follower {
 public:
  Follower(const FlacTarget& target, const Parts& parts, const std::vector<int64_t>& partEnds, SampleMd5& md5,
           int bits)
      : target_(target), parts_(parts), partEnds_(partEnds), md5_(md5), bits_(bits),
        ring_(static_cast<size_t>(kSlots * kSlotBytes)) {}

  void pack() {
    int64_t packed = 0;  // frames
    const int64_t slotFrames = std::max<int64_t>(1, kSlotValues / target_.channels);
    for (size_t i = 0; i < parts_.size(); ++i) {
      const int64_t end = partEnds_[i];
      while (packed < end) {
        const bool finished = parts_[i]->finished.load(std::memory_order_acquire);
        const int64_t ready = finished ? end : std::min(end, parts_[i]->done.load(std::memory_order_acquire));
        const int64_t n = std::min(ready - packed, slotFrames);
        const int64_t slot = produced_.load(std::memory_order_relaxed);
        if (n <= 0 || slot - consumed_.load(std::memory_order_acquire) >= kSlots) {
          std::this_thread::sleep_for(kFollowPause);
          continue;
        }
        sizes_[slot % kSlots] = SampleMd5::pack(target_.values + packed * target_.channels, n * target_.channels,
                                                bits_, slotAt(slot));
        produced_.store(slot + 1, std::memory_order_release);
        packed += n;
      }
    }
    closed_.store(true, std::memory_order_release);
  }

  // Ends hash() with nothing hashed.
  void abandon() { closed_.store(true, std::memory_order_release); }

  void hash() {
    int64_t slot = 0;

    while (true) {
      const bool closed = closed_.load(std::memory_order_acquire);
      if (slot < produced_.load(std::memory_order_acquire)) {
        md5_.addPacked(slotAt(slot), sizes_[slot % kSlots]);
        consumed_.store(++slot, std::memory_order_release);
      } else if (closed) {
        return;
      } else {
        std::this_thread::sleep_for(kFollowPause);
      }
    }
  }

 private:
  static constexpr int64_t kSlots = 8;
  static constexpr int64_t kSlotValues = 64 * 1024;
  static constexpr int64_t kSlotBytes = kSlotValues * 4 + 4;
  uint8_t* slotAt(int64_t slot) { return ring_.data() + (slot % kSlots) * kSlotBytes; }

  const FlacTarget& target_;
  const Parts& parts_;
  const std::vector<int64_t>& partEnds_;
  SampleMd5& md5_;
  int bits_;
  std::vector<uint8_t> ring_;
  int64_t sizes_[kSlots] = {};
  std::atomic<int64_t> produced_{0};
  std::atomic<int64_t> consumed_{0};
  std::atomic<bool> closed_{false};
};

// Joins every thread it was given, however the scope is left.
struct Joiner {
  std::vector<std::thread>& threads;
  ~Joiner() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

struct Decoded {
  bool ok = false;      // every part decoded to its end
  bool hashed = false;  // and the hash followed them all
};

// The parts decoded side by side, the hash (when given) following them.
Decoded decodeParts(Parts& parts, const std::vector<int64_t>& partEnds, FlacTarget& target, SampleMd5* md5,
                    int bits) {
  std::vector<std::thread> threads;
  threads.reserve(parts.size() + 1);
  std::vector<char> ok(parts.size(), 1), inline_(parts.size(), 0);
  std::unique_ptr<Follower> follower;
  Decoded result;
  const Joiner joiner{threads};
  if (md5) {
    follower = std::make_unique<Follower>(target, parts, partEnds, *md5, bits);
    try {
      threads.emplace_back([&follower] { follower->hash(); });
      threads.emplace_back([&follower] { follower->pack(); });
      result.hashed = true;
    } catch (const std::exception&) {
      // Without both threads the hash is taken after the decoding.
      follower->abandon();
      for (std::thread& t : threads) t.join();
      threads.clear();
      result.hashed = false;
    }
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    try {
      threads.emplace_back([&parts, &ok, i] { ok[i] = parts[i]->run(); });
    } catch (const std::exception&) {
      inline_[i] = 1;
    }
  }
  ok[0] = parts[0]->run();
  for (size_t i = 1; i < parts.size(); ++i) {
    if (inline_[i]) ok[i] = parts[i]->run();
  }
  for (std::thread& t : threads) t.join();
  result.ok = std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  return result;
}

// Each part must start where the one before it ended, at the frame it was
// cut at, with no error before it: otherwise a cut fell off a frame start.
bool partsJoin(const Parts& parts, const std::vector<FlacPartStart>& starts) {
  for (size_t i = 1; i < parts.size(); ++i) {
    const int64_t first = static_cast<int64_t>(starts[i].firstSample);
    if (!parts[i]->cleanStart || parts[i]->firstSample != first || parts[i - 1]->endSample != first) return false;
  }
  return true;
}

// The first damaged frame, counted from 0: by its first sample where every
// frame has the same size, else by the frames decoded before it.
Integrity judge(const Parts& parts, const FlacLayout& layout, int64_t totalFrames, bool md5Matches) {
  const FlacStreamInfo& info = layout.info;
  Integrity integrity;
  integrity.sampleRate = static_cast<int32_t>(info.sampleRate);
  int64_t framesBefore = 0;
  const auto damagedAt = [&](int64_t sample, int64_t before) {
    if (integrity.kind == Integrity::Kind::damagedFrame) return;
    integrity.kind = Integrity::Kind::damagedFrame;
    integrity.firstSample = sample;
    integrity.frame = layout.variableBlocks ? before : sample / info.maxBlock;
  };
  for (const auto& part : parts) {
    if (part->damagedAt >= 0) damagedAt(part->damagedAt, framesBefore + part->framesBeforeDamage);
    framesBefore += part->frames;
  }
  // The stream ends before its last frames: the first missing one is damaged.
  if (parts.back()->endSample < totalFrames) damagedAt(parts.back()->endSample, framesBefore);
  if (integrity.kind == Integrity::Kind::damagedFrame) return integrity;
  if (noMd5(info)) integrity.kind = Integrity::Kind::noMd5;
  else integrity.kind = md5Matches ? Integrity::Kind::md5Matches : Integrity::Kind::md5Differs;
  return integrity;
}

}  // namespace

namespace {

int partsFor(const ByteSource& source, const FlacStreamInfo& info) {
  if (info.totalSamples == 0 || !source.concurrent() || source.length() <= kPartsFromBytes) return 1;
  return static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxParts));
}

// One part per start, each ending where the next starts: in the file, and in samples.
Parts makeParts(const ByteSource& source, const FlacLayout& layout, const std::vector<FlacPartStart>& starts,
                FlacTarget& target, std::vector<int64_t>& partEnds) {
  Parts parts;
  partEnds.clear();
  for (size_t i = 0; i < starts.size(); ++i) {
    const bool last = i + 1 == starts.size();
    const int64_t end = last ? source.length() : starts[i + 1].offset;
    parts.push_back(std::make_unique<FlacPart>(source, layout, starts[i].offset, end, i == 0,
                                               i == 0 ? 0 : starts[i].firstSample, target));
    partEnds.push_back(last ? target.frames : static_cast<int64_t>(starts[i + 1].firstSample));
  }
  return parts;
}

WavProblem partFault(const Parts& parts, const FlacTarget& target) {
  if (target.grownTooLarge) return {WavError::tooLarge};
  if (target.outOfMemory) return {WavError::playAlloc};
  for (const auto& part : parts) {
    if (part->readFailed) return {WavError::dataRead, 0, 0, errno};
  }
  return {WavError::flacDecoder};
}

// The sound, with what its MD5 (when it has one) and its frames say of it.
std::unique_ptr<wav> finish(SampleArray values, int64_t frames, const Parts& parts, const FlacLayout& layout,
                            SampleMd5* md5, WavProblem& problem) {
  const FlacStreamInfo& info = layout.info;
  bool matches = false;
  if (md5) {
    uint8_t digest[16] = {};
    md5->finish(digest);
    matches = md5->ok() && std::memcmp(digest, info.md5, sizeof digest) == 0;
  }
  DecodedSound sound;
  sound.format = SoundFormat::flac;
  sound.channels = static_cast<int16_t>(info.channels);
  sound.sampleRate = static_cast<int32_t>(info.sampleRate);
  sound.bitsPerSample = static_cast<int16_t>(info.bits);
  sound.frames = frames;
  sound.values = std::move(values);
  for (const auto& part : parts) sound.usedBits |= part->used;
  sound.integrity = judge(parts, layout, frames, matches);
  sound.tags = parts.front()->tags;
  sound.decoderParts = static_cast<int>(parts.size());
  return wav::fromDecoded(std::move(sound), problem);
}

}  // namespace

std::unique_ptr<wav> readFlac(FILE* stream, WavProblem& problem, int64_t maxValues) {
  const ByteSource source(stream);
  if (source.length() < 0) {
    problem = {WavError::fileRead, 0, 0, errno};
    return nullptr;
  }
  FlacLayout layout;
  if (!readFlacLayout(source, layout, problem.text)) {
    problem.error = WavError::flacMetadata;
    return nullptr;
  }
  const FlacStreamInfo& info = layout.info;
  if (!playableRate(static_cast<int32_t>(info.sampleRate))) {
    problem = {WavError::rateNotPlayable, info.sampleRate};
    return nullptr;
  }
  const int64_t maxFrames = maxValues / info.channels;
  const bool known = info.totalSamples > 0;
  if (info.totalSamples > static_cast<uint64_t>(maxFrames)) {
    problem = {WavError::tooLarge};
    return nullptr;
  }
  FlacTarget target;
  target.channels = info.channels;
  target.shift = 32 - info.bits;
  target.frames = known ? static_cast<int64_t>(info.totalSamples) : std::min(kGrowFromFrames, maxFrames);
  target.growable = !known;
  target.maxFrames = maxFrames;
  SampleArray values = zeroedValues(static_cast<uint64_t>(target.frames * info.channels));
  if (!values) {
    problem = {WavError::playAlloc};
    return nullptr;
  }
  target.values = values.release();  // the decoder may grow it; taken back below

  const bool wantMd5 = !noMd5(info);
  std::vector<FlacPartStart> starts{{layout.firstFrame, 0}};
  if (const int wanted = partsFor(source, info); wanted > 1) {
    starts = planFlacParts(source, layout, wanted, wantMd5 ? kPartGrowth : 1.0);
  }
  std::vector<int64_t> partEnds;
  Parts parts = makeParts(source, layout, starts, target, partEnds);
  auto md5 = std::make_unique<SampleMd5>(info.bits);
  Decoded decoded = decodeParts(parts, partEnds, target, wantMd5 && parts.size() > 1 ? md5.get() : nullptr, info.bits);
  if (parts.size() > 1 && (!decoded.ok || !partsJoin(parts, starts))) {
    // A cut that wasn't a frame start, or damage right at one: decode it all
    // again with one decoder, which finds every damaged frame where it is.
    std::memset(target.values, 0, static_cast<size_t>(target.frames * info.channels) * sizeof(int32_t));
    starts = {{layout.firstFrame, 0}};
    parts = makeParts(source, layout, starts, target, partEnds);
    md5 = std::make_unique<SampleMd5>(info.bits);
    decoded = decodeParts(parts, partEnds, target, nullptr, info.bits);
  }
  values.reset(target.values);
  if (!decoded.ok) {
    problem = partFault(parts, target);
    return nullptr;
  }
  const int64_t frames = known ? target.frames : std::min(target.frames, parts.back()->endSample);
  if (wantMd5 && !decoded.hashed) md5->add(values.get(), frames * info.channels);
  return finish(std::move(values), frames, parts, layout, wantMd5 ? md5.get() : nullptr, problem);
}
