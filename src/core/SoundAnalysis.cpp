// SPDX-License-Identifier: MIT
#include "SoundAnalysis.h"

#include "wav.h"

SoundAnalysis::SoundAnalysis(const ReducedVersion& version, QObject* parent) : QObject(parent), version_(version) {}

// The job first: it reads the samples and posts to this object.
SoundAnalysis::~SoundAnalysis() { job_.reset(); }

void SoundAnalysis::soundChanged(const wav* sound) {
  job_.reset();
  facts_.reset();
  samples_.reset();
  if (sound) samples_ = SampleView::of(*sound);
  emit factsChanged(nullptr);
  if (samples_) start();
}

void SoundAnalysis::versionChanged(const ReducedVersion& version) {
  if (version == version_) return;
  version_ = version;
  if (!samples_) return;
  job_.reset();
  facts_.reset();
  emit factsChanged(nullptr);
  start();
}

void SoundAnalysis::start() {
  const SampleView samples = *samples_;
  const ReducedVersion version = version_;
  job_ = std::make_unique<BackgroundJob>([this, samples, version](BackgroundJob& job) {
    std::optional<AnalysisFacts> facts = analyseSamples(samples, version, job.cancelled());
    if (!facts) return;
    // Delivered on this object's thread, unless the job (and with it the call) is gone by then.
    job.post([this, facts = *facts] {
      facts_ = facts;
      emit factsChanged(&*facts_);
    });
  });
}
