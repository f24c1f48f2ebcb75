// SPDX-License-Identifier: MIT
// The render callback's cost for 1024-frame calls on a long stereo sound, with
// the 16-bit switch off and on (truncated, and with TPDF dither) and with a
// loop, printed as its share of real time: the CPU
// time one core spends rendering one second of sound at 96 kHz and at 192 kHz,
// divided by that second. The output must never wait for the renderer, and the
// renderer must leave the machine to everything else: the goal is under 0.1 %.

#include "SoundFixture.h"
#include "SEPlayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

// A loop that is never a whole number of calls long, so its wraps move about
// inside the calls.
constexpr int64_t kLoopFirst = 1000;
constexpr int64_t kLoopEnd = kSoundFrames - 777;

void renderCalls(benchmark::State& state, bool sixteenBit, bool looping, ReducedVersion version = {}) {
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
  reducedVersionWord.store(version.word());
  if (looping) {
    player.setLoop(kLoopFirst, kLoopEnd);
    player.setLoopOn(true);
  }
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
  reducedVersionWord.store(ReducedVersion{}.word());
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
  benchmark::RegisterBenchmark("render/switch_off", renderCalls, false, false, ReducedVersion{});
  benchmark::RegisterBenchmark("render/switch_on", renderCalls, true, false, ReducedVersion{});
  benchmark::RegisterBenchmark("render/looping", renderCalls, false, true, ReducedVersion{});
  benchmark::RegisterBenchmark("render/dither_on", renderCalls, true, false,
                               ReducedVersion{16, ReducedVersion::Method::tpdf});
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
  std::printf("\nRenderer CPU time / real time of the sound rendered, one core, fastest of the repetitions"
              " (goal: under 0.1 %%):\n");
  for (const auto& [name, callTime] : best) {
    const double nsPerFrame = callTime / kCallFrames;  // the console's unit, ns
    std::printf("  %-18s %.3f ns per frame:", name.c_str(), nsPerFrame);
    for (const double rate : {96000.0, 192000.0}) {
      std::printf("  %.5f at %.0f kHz (%.4f %%)", nsPerFrame * 1e-9 * rate, rate / 1000, 100e-9 * nsPerFrame * rate);
    }
    std::printf("\n");
  }
  // The plain copy is the switch off: what the reduced version costs on top.
  const auto plain = best.find("render/switch_off");
  if (plain != best.end() && plain->second > 0) {
    for (const char* name : {"render/switch_on", "render/dither_on"}) {
      const auto it = best.find(name);
      if (it != best.end()) std::printf("  %s / switch_off: %.2f\n", name, it->second / plain->second);
    }
  }
  return 0;
}
