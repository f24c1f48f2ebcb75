// SPDX-License-Identifier: MIT
#include "RateWorker.h"

#include <QMetaObject>

RateWorker::RateWorker(QObject* parent) : QObject(parent) {}

RateWorker::~RateWorker() { cancel(); }

RateConversion RateWorker::versionJob(const Source& source, const ReducedVersion& version, uint64_t ditherKey) {
  RateConversion j;
  j.values = source.values;
  j.frames = source.frames;
  j.channels = source.channels;
  j.rate = source.rate;
  j.toRate = version.rate;
  j.roundTrip = true;
  j.reduceWord = version.changesDepth() ? version.depthWord() : 0;
  j.ditherKey = ditherKey;
  return j;
}

void RateWorker::start(const RateConversion& job) {
  cancel();
  const uint64_t generation = ++generation_;
  progress_ = std::make_unique<WorkProgress>();
  WorkProgress* progress = progress_.get();
  worker_ = std::make_unique<std::thread>([this, job, progress, generation] {
    const ConversionStatus status = convertRate(job, result_, *progress);
    // Taken on this object's thread; a later start or cancel() makes it stale.
    QMetaObject::invokeMethod(this, [this, generation, status] { finish(generation, status); }, Qt::QueuedConnection);
  });
}

void RateWorker::cancel() {
  ++generation_;
  if (progress_) progress_->cancelled.store(true, std::memory_order_relaxed);
  if (worker_) worker_->join();
  worker_.reset();
  result_.reset();
  made_.reset();
}

void RateWorker::finish(uint64_t generation, ConversionStatus status) {
  if (generation != generation_) return;
  worker_->join();
  worker_.reset();
  if (status == ConversionStatus::done) {
    made_ = std::move(result_);
    emit finished();
  } else if (status != ConversionStatus::cancelled) {
    emit failed();
  }
}
