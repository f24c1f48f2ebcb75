// SPDX-License-Identifier: MIT
#pragma once

// A listener whose answers follow a known psychometric function, for driving
// an adaptive threshold test in a plain loop, and what many such tests say.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Right with chance 0.5 + (0.5 − lapse) / (1 + e^((N − T) / s)); one who
// only guesses is right half the time at every depth.
struct SimulatedListener {
  double threshold = 0.0;
  double slope = 1.0;
  double lapse = 0.0;
  bool guesses = false;

  double chance(int depth) const {
    if (guesses) return 0.5;
    return 0.5 + (0.5 - lapse) / (1.0 + std::exp((depth - threshold) / slope));
  }
  std::string name() const {
    if (guesses) return "guesser";
    char text[64];
    std::snprintf(text, sizeof text, "T%.0f_s%.1f_lapse%.2f", threshold, slope, lapse);
    std::string s(text);
    std::replace(s.begin(), s.end(), '.', '_');
    return s;
  }
};

// The twelve listeners of the simulation, and one who guesses.
inline std::vector<SimulatedListener> simulatedListeners() {
  std::vector<SimulatedListener> all;
  for (double t : {10.0, 14.0, 18.0}) {
    for (double s : {0.6, 1.5}) {
      for (double l : {0.0, 0.05}) all.push_back({t, s, l, false});
    }
  }
  all.push_back({0.0, 1.0, 0.0, true});
  return all;
}

// What one test told a listener: a number with its interval (or none) and
// how many trials it took.
struct SimulatedRun {
  bool number = false;
  double mean = 0.0;
  double low = 0.0;
  double high = 0.0;
  int trials = 0;
};

struct SimulatedSummary {
  int runs = 0;
  int numbers = 0;   // runs that gave a number
  int covered = 0;   // runs whose interval holds the threshold
  double squares = 0.0;  // of the numbers' errors
  double trials = 0.0;
  double coverage() const { return runs ? static_cast<double>(covered) / runs : 0.0; }
  double told() const { return runs ? static_cast<double>(numbers) / runs : 0.0; }
  double rmse() const { return numbers ? std::sqrt(squares / numbers) : 0.0; }
  double meanTrials() const { return runs ? trials / runs : 0.0; }
};

// `runs` tests of one listener, each from its own generator state, so that
// a run is the same however the runs are shared out.
using RunOnce = std::function<SimulatedRun(std::mt19937& gen, const SimulatedListener& listener)>;
inline SimulatedSummary simulate(const SimulatedListener& listener, int runs, unsigned start, const RunOnce& once,
                                 double truth) {
  SimulatedSummary s;
  for (int i = 0; i < runs; ++i) {
    std::mt19937 gen(start + static_cast<unsigned>(i) * 7919u);
    const SimulatedRun r = once(gen, listener);
    ++s.runs;
    s.trials += r.trials;
    if (!r.number) continue;
    ++s.numbers;
    s.squares += (r.mean - truth) * (r.mean - truth);
    if (r.low <= truth && truth <= r.high) ++s.covered;
  }
  return s;
}

// Every listener's summary, the listeners shared out over a few threads.
inline std::vector<SimulatedSummary> simulateAll(const std::vector<SimulatedListener>& listeners, int runs,
                                                 const RunOnce& once,
                                                 const std::function<double(const SimulatedListener&)>& truth) {
  std::vector<SimulatedSummary> out(listeners.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < listeners.size(); i = next++) {
      out[i] = simulate(listeners[i], runs, 20261221u + static_cast<unsigned>(i) * 100003u, once,
                        truth(listeners[i]));
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return out;
}
