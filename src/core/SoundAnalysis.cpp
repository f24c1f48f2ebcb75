// SPDX-License-Identifier: MIT
#include "SoundAnalysis.h"

#include "wav.h"

// Runs up to two background jobs in turn: one finds the facts of the current samples, the next
// measures B - A once those facts await it and B is made. Their results are posted back to this
// object's thread, which alone changes facts_ and b_. A new sound or version stops both jobs
// before another starts.
SoundAnalysis::SoundAnalysis(const ReducedVersion& version, QObject* parent) : QObject(parent), version_(version) {}

// The jobs first: they read the samples and post to this object.
SoundAnalysis::~SoundAnalysis() { stop(); }

void SoundAnalysis::stop() {
  // Both jobs go before the facts, since the measuring job's posted call writes through facts_.
  measuring_.reset();
  job_.reset();
  facts_.reset();
  b_ = nullptr;
}

void SoundAnalysis::soundChanged(const wav* sound) {
  stop();
  samples_.reset();
  if (sound) samples_ = SampleView::of(*sound);
  emit factsChanged(nullptr);
  if (samples_) start();
}

void SoundAnalysis::versionChanged(const ReducedVersion& version) {
  if (version == version_) return;
  version_ = version;
  if (!samples_) return;
  stop();
  emit factsChanged(nullptr);
  start();
}

void SoundAnalysis::start() {
  const SampleView samples = *samples_;
  const ReducedVersion version = version_;
  job_ = std::make_unique<BackgroundJob>([this, samples, version](BackgroundJob::Link& job) {
    std::optional<AnalysisFacts> facts = analyseSamples(samples, version, job.cancelled());
    if (!facts) return;
    // Delivered on this object's thread, unless the job (and with it the call) is gone by then.
    job.post([this, facts = *facts] {
      facts_ = facts;
      emit factsChanged(&*facts_);
      measureB();
    });
  });
}

void SoundAnalysis::bMade(const int32_t* b) {
  if (!samples_ || b == b_) return;
  measuring_.reset();
  b_ = b;
  measureB();
}

void SoundAnalysis::measureB() {
  // Called when the facts arrive and when B does, so whichever comes second starts the job.
  if (!b_ || !facts_ || !facts_->differencePending || measuring_) return;
  const SampleView samples = *samples_;
  const int32_t* b = b_;
  measuring_ = std::make_unique<BackgroundJob>([this, samples, b](BackgroundJob::Link& job) {
    const std::optional<double> dbfs = differenceDbfs(samples, b, job.cancelled());
    // An empty result can also mean that B is A, so only the flag tells a cancelled run.
    if (job.cancelled()->load()) return;
    job.post([this, dbfs] {
      facts_->reducedDifferenceDbfs = dbfs;
      facts_->differencePending = false;
      emit factsChanged(&*facts_);
    });
  });
}
