// SPDX-License-Identifier: MIT
#include "BackgroundJob.h"

#include <QMetaObject>

BackgroundJob::BackgroundJob(Work work, QObject* parent) : QObject(parent) {
  thread_ = std::thread([this, work = std::move(work)] { work(*this); });
}

BackgroundJob::~BackgroundJob() {
  cancel_.store(true, std::memory_order_relaxed);
  thread_.join();
}

void BackgroundJob::post(std::function<void()> f) {
  // Queued to this object: a call still waiting when it is destroyed is dropped with it.
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}
