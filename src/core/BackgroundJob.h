// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

// One piece of slow work (an analysis, a spectrogram) on a thread of its own,
// which hands what it finds to the thread that owns this object. Destroying
// it cancels the work and waits only for the slice in hand, a few
// milliseconds: the work reads its cancel flag between slices. What it posted
// but was not yet delivered is dropped with this object.
class BackgroundJob : public QObject {
 public:
  using Work = std::function<void(BackgroundJob& job)>;

  explicit BackgroundJob(Work work, QObject* parent = nullptr);
  ~BackgroundJob() override;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // For the work: set once the owner no longer wants its results.
  const std::atomic<bool>* cancelled() const { return &cancel_; }
  // From the work's threads: runs `f` later on the owner's thread, unless
  // this object is gone by then.
  void post(std::function<void()> f);

 private:
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};
