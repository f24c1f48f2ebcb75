// SPDX-License-Identifier: MIT
#pragma once

// How long threads of this process were ready to run but waited for a core,
// from the kernel's schedstat ("run time, run-queue wait, slices", in ns). On
// a busy machine the scheduler alone can hold a thread up for longer than a
// bound a test puts on the program's own delays; such a bound leaves this out.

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

// The calling thread's wait so far, in ms.
inline long long threadMs() { return waitedNs("/proc/thread-self/schedstat") / 1000000; }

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
