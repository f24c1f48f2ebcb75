// SPDX-License-Identifier: MIT
#include "BackgroundJob.h"

#include "Retirement.h"

#include <QMetaObject>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Below the audio thread and the window: work that may take a second never
// takes a core from the renderer. Threads made from this one inherit it.
constexpr int kNiceness = 10;
}  // namespace

void BackgroundJob::Link::post(std::function<void()> f) {
  // The owner's destructor takes the same lock before it lets go, and Qt
  // drops the calls still queued to an object it destroys.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(f), Qt::QueuedConnection);
}

BackgroundJob::BackgroundJob(Work work, QObject* parent, Priority priority)
    : QObject(parent), link_(std::make_shared<Link>()) {
  link_->receiver_ = this;
  thread_ = std::thread([link = link_, work = std::move(work), priority] {
    // On Linux the niceness is the calling thread's own.
    if (priority == Priority::background) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness);
    }
    work(*link);
  });
}

BackgroundJob::~BackgroundJob() {
  link_->cancel_.store(true, std::memory_order_relaxed);
  {
    const std::lock_guard<std::mutex> lock(link_->mutex_);
    link_->receiver_ = nullptr;
  }
  retirement::inTurn([thread = std::make_shared<std::thread>(std::move(thread_))] { thread->join(); });
}
