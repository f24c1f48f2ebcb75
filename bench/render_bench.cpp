// The render callback's cost per frame for 1024-frame calls on a long stereo
// sound, with the 16-bit switch off and on, against memcpy of the same output
// bytes in the same run. The ratios (ours / memcpy) are printed at the end.
//
// Two memcpy peers: one walks a source as large as the sound, as the
// renderer does, so both pay for the same memory traffic; one copies from a
// source that stays in L1, the lower bound for writing the output at all.
// A third peer does nothing but what every frame must: one relaxed load of a
// start request and one of the switch. It shows how much of the gap to memcpy
// those loads alone take.

#include "SoundFixture.h"
#include "SEPlayer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCallFrames = 1024;
// A whole number of calls, so every call renders sound, never the silence after it.
constexpr int32_t kSoundFrames = kCallFrames * 512;

std::unique_ptr<wav> longStereoSound() {
  riff::Bytes data;
  data.reserve(size_t{kSoundFrames} * 6);
  uint32_t noise = 12345;
  for (int32_t i = 0; i < 2 * kSoundFrames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    riff::put24(data, static_cast<int32_t>(noise >> 8) - 0x800000);
  }
  const riff::Bytes bytes = riff::file({riff::fmt(1, 2, 44100, 24), riff::chunk("data", data)});
  return riff::readSound(bytes);
}

struct Output {
  std::vector<int32_t> left = std::vector<int32_t>(kCallFrames);
  std::vector<int32_t> right = std::vector<int32_t>(kCallFrames);
};

void renderCalls(benchmark::State& state, bool sixteenBit) {
  std::unique_ptr<wav> sound = longStereoSound();
  if (!sound || sound->playFrames != kSoundFrames) {
    state.SkipWithError("the sound did not load");
    return;
  }
  SEPlayer player(std::move(sound));
  Output out;
  RenderBufferList list;
  list.buffers[0] = {kCallFrames * 4, out.left.data()};
  list.buffers[1] = {kCallFrames * 4, out.right.data()};
  uint32_t flags = 0;
  const RenderTimeStamp time{};
  sixteenBitPlay.store(sixteenBit);
  player.startRequest.store(true);
  for (auto _ : state) {
    renderer(&player, &flags, &time, 0, kCallFrames, &list);
    benchmark::DoNotOptimize(out.left.data());
    benchmark::DoNotOptimize(out.right.data());
    benchmark::ClobberMemory();
    // The end came at the call's last frame: the next call starts over.
    if (!player.playing) player.startRequest.store(true);
  }
  sixteenBitPlay.store(false);
  state.SetItemsProcessed(state.iterations() * kCallFrames);
}

void memcpyCalls(benchmark::State& state, bool streaming) {
  // The sound's size, so the walking copy reads as much memory as the renderer.
  std::vector<int32_t> source(size_t{2} * kSoundFrames, 7);
  Output out;
  size_t offset = 0;
  for (auto _ : state) {
    std::memcpy(out.left.data(), source.data() + offset, kCallFrames * 4);
    std::memcpy(out.right.data(), source.data() + offset + kCallFrames, kCallFrames * 4);
    benchmark::DoNotOptimize(out.left.data());
    benchmark::DoNotOptimize(out.right.data());
    benchmark::ClobberMemory();
    if (streaming) {
      offset += 2 * kCallFrames;
      if (offset == source.size()) offset = 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallFrames);
}

// The two loads each frame must make, and nothing else.
void flagReads(benchmark::State& state) {
  std::atomic<bool> request{false};
  for (auto _ : state) {
    uint32_t pending = 0;
    uint32_t on = 0;
    for (uint32_t i = 0; i < kCallFrames; ++i) {
      pending |= request.load(std::memory_order_relaxed);
      on += sixteenBitPlay.load(std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize(pending);
    benchmark::DoNotOptimize(on);
  }
  state.SetItemsProcessed(state.iterations() * kCallFrames);
}

// Keeps the fastest CPU time per call of each benchmark over its repetitions:
// the machine may be busy, and CPU time at least leaves out preemption.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      // With repetitions the console shows their summary only.
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name;
      const double t = run.GetAdjustedCPUTime();
      auto it = best.find(name);
      if (it == best.end() || t < it->second) best[name] = t;
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  // The player opens a device; it must never be a real one here.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  benchmark::RegisterBenchmark("render/switch_off", renderCalls, false);
  benchmark::RegisterBenchmark("render/switch_on", renderCalls, true);
  benchmark::RegisterBenchmark("memcpy/streaming", memcpyCalls, true);
  benchmark::RegisterBenchmark("memcpy/hot", memcpyCalls, false);
  benchmark::RegisterBenchmark("floor/flag_reads", flagReads);
  // Five repetitions unless the command line says otherwise (a later flag wins).
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& best = reporter.best;
  std::printf("\nPer %u-frame call, fastest CPU time, ours / memcpy of the same %u output bytes (goal: within 2x):\n",
              kCallFrames, 2 * kCallFrames * 4);
  for (const char* ours : {"render/switch_off", "render/switch_on", "floor/flag_reads"}) {
    for (const char* peer : {"memcpy/streaming", "memcpy/hot"}) {
      if (!best.count(ours) || !best.count(peer)) continue;
      std::printf("  %-18s / %-17s %6.2fx  (%.3f ns vs %.3f ns per frame)\n", ours, peer,
                  best.at(ours) / best.at(peer), best.at(ours) / kCallFrames, best.at(peer) / kCallFrames);
    }
  }
  return 0;
}
