// SPDX-License-Identifier: MIT
#pragma once

// How long threads of this process were ready to run but waited for a core,
// from the kernel's schedstat ("run time, run-queue wait, slices", in ns). On
// a busy machine the scheduler alone can hold a thread up for longer than a
// bound a test puts on the program's own delays; such a bound leaves this out.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace corewait {

inline long long waitedNs(const std::string& schedstat) {
  std::ifstream stat(schedstat);
  long long run = 0, waited = 0;
  stat >> run >> waited;
  return waited;
}

// The calling thread's wait so far.
inline long long threadNs() { return waitedNs("/proc/thread-self/schedstat"); }

// The longest any other thread of the process waited for a core since the
// call before. The window's thread can wait on one that waits for a core:
// Qt's painting helpers, to which the raster engine hands large fills, or a
// worker holding the kernel's lock on our memory map. On a busy machine that
// wait is the machine's doing; on an idle one it is nothing. Threads wait
// side by side, so the longest counts, not the sum.
class OtherThreads {
 public:
  OtherThreads() : self_(std::filesystem::read_symlink("/proc/thread-self").filename().string()) { longestWaitNs(); }
  long long longestWaitNs() {
    long long longest = 0;
    std::map<std::string, long long> now;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      const std::string tid = task.path().filename().string();
      if (tid == self_) continue;
      const long long waited = waitedNs(task.path().string() + "/schedstat");
      const auto before = waits_.find(tid);
      // A thread first seen now counts from its start.
      longest = std::max(longest, waited - (before == waits_.end() ? 0 : before->second));
      now.emplace(tid, waited);
    }
    waits_.swap(now);
    return longest;
  }

 private:
  std::string self_;
  std::map<std::string, long long> waits_;
};

// The waits of every thread of the process since this was made: a thread that
// starts meanwhile counts whole, one that ends is left out (so never more
// than the threads really waited).
class Since {
 public:
  Since() : start_(now()) {}
  long long ms() const {
    long long total = 0;
    for (const auto& [thread, waited] : now()) {
      const auto before = start_.find(thread);
      total += waited - (before == start_.end() ? 0 : before->second);
    }
    return total / 1000000;
  }

 private:
  static std::map<std::string, long long> now() {
    std::map<std::string, long long> waits;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      waits[task.path().filename().string()] = waitedNs(task.path().string() + "/schedstat");
    }
    return waits;
  }
  std::map<std::string, long long> start_;
};

}  // namespace corewait
