// SPDX-License-Identifier: MIT
#include "BackgroundJob.h"

#include <QMetaObject>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Below the audio thread and the window: work that may take a second never
// takes a core from the renderer. Threads made from this one inherit it.
constexpr int kNiceness = 10;
}  // namespace

BackgroundJob::BackgroundJob(Work work, QObject* parent) : QObject(parent) {
  thread_ = std::thread([this, work = std::move(work)] {
    // On Linux the niceness is the calling thread's own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness);
    work(*this);
  });
}

BackgroundJob::~BackgroundJob() {
  cancel_.store(true, std::memory_order_relaxed);
  thread_.join();
}

void BackgroundJob::post(std::function<void()> f) {
  // Queued to this object: a call still waiting when it is destroyed is dropped with it.
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}
