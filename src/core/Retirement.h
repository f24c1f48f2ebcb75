// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

// What must end, but not on the window's thread: a worker's join after its
// cancel (a slice in hand can take long on a busy machine, where our workers
// run niced), a sound's output (SDL waits two buffers and more to close a
// device), and the sound those two read. One thread that lives as long as
// the process runs them one after another, in the order given, so that
// whatever reads a sound has ended before the sound goes. It is never
// joined: the program may end with tasks still queued.
namespace retirement {

// Runs `task` on the retirement thread after every task given before it.
void inTurn(std::function<void()> task);

// Hands `owned` (a unique_ptr, a buffer: anything that moves) to the
// retirement thread, which destroys it in turn.
template <typename T>
void release(T&& owned) {
  inTurn([kept = std::make_shared<std::decay_t<T>>(std::forward<T>(owned))]() mutable { kept.reset(); });
}

// Waits up to `bound` for every task given so far to have run; true if they
// have. For tests, which end what the program leaves to the process's end.
bool settle(std::chrono::milliseconds bound);

}  // namespace retirement
