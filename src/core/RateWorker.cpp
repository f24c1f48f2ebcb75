// SPDX-License-Identifier: MIT
#include "RateWorker.h"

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
  run_ = std::make_shared<Run>();
  // At the window's priority: a hi-res file waits for it before it plays.
  job_ = std::make_unique<BackgroundJob>(
      [this, job, run = run_, generation](BackgroundJob::Link& link) {
        const ConversionStatus status = convertRate(job, run->result, run->progress);
        // Taken on this object's thread; a later start or cancel() makes it stale.
        link.post([this, generation, status] { finish(generation, status); });
      },
      nullptr, BackgroundJob::Priority::normal);
}

void RateWorker::cancel() {
  ++generation_;
  if (run_) run_->progress.cancelled.store(true, std::memory_order_relaxed);
  job_.reset();
  ended_.reset();
  run_.reset();
  made_.reset();
}

void RateWorker::finish(uint64_t generation, ConversionStatus status) {
  if (generation != generation_) return;
  // This call is the job's own event: it goes with the next start or cancel.
  ended_ = std::move(job_);
  const std::shared_ptr<Run> run = std::move(run_);
  if (status == ConversionStatus::done) {
    made_ = std::move(run->result);
    emit finished();
  } else if (status != ConversionStatus::cancelled) {
    emit failed();
  }
}
