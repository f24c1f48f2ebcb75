// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One piece of slow work (an analysis, a spectrogram, a rate change) on a
// thread of its own, which hands what it finds to the thread that owns this
// object. Destroying it cancels the work and waits for nothing: the work
// reads its cancel flag between slices, and the retirement thread joins it
// (retirement::inTurn), so what it reads must be released in turn after the
// job. What it posted but was not yet delivered is dropped with this object.
class BackgroundJob : public QObject {
 public:
  // The work's side of the job: it lives until the work returns, however
  // long the job object does.
  class Link {
   public:
    // Set once the owner no longer wants the results.
    const std::atomic<bool>* cancelled() const { return &cancel_; }
    // From the work's threads: runs `f` later on the owner's thread, unless
    // the job object is gone by then.
    void post(std::function<void()> f);

   private:
    friend class BackgroundJob;
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    QObject* receiver_ = nullptr;  // the job object, while it lives
  };
  using Work = std::function<void(Link& job)>;
  // Work at a lower priority than the window and the audio thread, or at theirs.
  enum class Priority { background, normal };

  explicit BackgroundJob(Work work, QObject* parent = nullptr, Priority priority = Priority::background);
  ~BackgroundJob() override;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  const std::atomic<bool>* cancelled() const { return link_->cancelled(); }

 private:
  std::shared_ptr<Link> link_;
  std::thread thread_;
};
