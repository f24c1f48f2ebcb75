// SPDX-License-Identifier: MIT
// What the threshold test computes on the UI thread after each answer: the
// posterior's update, its interval and the next depth, on the largest grid
// (6 to 23 bits), at the start and after 10, 30 and 59 answers. Printed as a
// share of the 5 ms a trial may take there; the goal is well under 100 %.

#include "PsiPosterior.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

constexpr double kBudgetSeconds = 0.005;

// A posterior after `answers` answers of a listener with threshold 14.
PsiPosterior after(int answers) {
  PsiPosterior p(6, 23);
  std::mt19937 gen(20261221u);
  for (int i = 0; i < answers; ++i) {
    const int n = p.bestDepth();
    std::bernoulli_distribution right(PsiPosterior::chance(n, 14.0, 0.6, 0.0));
    p.update(n, right(gen));
  }
  return p;
}

void oneAnswer(benchmark::State& state) {
  const PsiPosterior start = after(static_cast<int>(state.range(0)));
  const int n = start.bestDepth();
  bool right = false;
  for (auto _ : state) {
    state.PauseTiming();
    PsiPosterior p = start;
    state.ResumeTiming();
    // As an answer does: the update, the interval, the next depth.
    p.update(n, right = !right);
    benchmark::DoNotOptimize(p.summary());
    benchmark::DoNotOptimize(p.bestDepth());
  }
  // The time of one answer over the 5 ms.
  state.counters["of_5ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBudgetSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(oneAnswer)->Arg(0)->Arg(10)->Arg(30)->Arg(59)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
