// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

// Work cut into numbered slices that a few threads take in turn, so that a
// thread held up by a busy machine leaves its share to the others. The
// calling thread works too. `cancel`, when given, is read between slices: a
// cancelled run stops after the slices already begun.
class WorkerSlices {
 public:
  static constexpr int kMaxWorkers = 16;

  // The threads worth starting for `slices` slices on this machine.
  static int workersFor(int64_t slices) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>({cores, kMaxWorkers, slices})));
  }

  // Calls `work(worker, slice)` for every slice in [0, slices), each once;
  // `worker` is in [0, workers). Returns false when cancelled.
  template <typename Work>
  static bool run(int64_t slices, int workers, const std::atomic<bool>* cancel, Work&& work) {
    std::atomic<int64_t> next{0};
    const auto loop = [&](int worker) {
      for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        const int64_t slice = next.fetch_add(1, std::memory_order_relaxed);
        if (slice >= slices) return;
        work(worker, slice);
      }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    {
      const Joiner joiner{threads};
      // A thread that can't be made leaves its share to the others.
      for (int i = 1; i < workers; ++i) {
        try {
          threads.emplace_back(loop, i);
        } catch (const std::exception&) {
          break;
        }
      }
      loop(0);
    }
    return !(cancel && cancel->load(std::memory_order_relaxed));
  }

 private:
  // Joins every thread, however the scope is left.
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  };
};
