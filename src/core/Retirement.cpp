// SPDX-License-Identifier: MIT
#include "Retirement.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> tasks;
  bool running = false;  // a task taken but not yet done

  void serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex);
        running = false;
        changed.notify_all();
        changed.wait(lock, [this] { return !tasks.empty(); });
        task = std::move(tasks.front());
        tasks.pop_front();
        running = true;
      }
      // A task that throws must not take the thread, nor the tasks after it.
      try {
        task();
      } catch (...) {
      }
      task = nullptr;
    }
  }
};

// Made at the first task and never destroyed: no static destructor may wait
// for it, nor pull the queue from under a task still running at the end.
Queue& queue() {
  static Queue* const q = [] {
    auto* made = new Queue;
    std::thread(&Queue::serve, made).detach();
    return made;
  }();
  return *q;
}
}  // namespace

namespace retirement {

void inTurn(std::function<void()> task) {
  Queue& q = queue();
  const std::lock_guard<std::mutex> lock(q.mutex);
  q.tasks.push_back(std::move(task));
  q.changed.notify_all();
}

bool settle(std::chrono::milliseconds bound) {
  Queue& q = queue();
  std::unique_lock<std::mutex> lock(q.mutex);
  return q.changed.wait_for(lock, bound, [&q] { return q.tasks.empty() && !q.running; });
}

}  // namespace retirement
