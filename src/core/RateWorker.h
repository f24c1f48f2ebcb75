// SPDX-License-Identifier: MIT
#pragma once

#include "BackgroundJob.h"
#include "RateConverter.h"
#include "ReducedVersion.h"

#include <QObject>

#include <cstdint>
#include <memory>

// Runs one rate conversion on worker threads while the window goes on: B
// for a version with a rate ("as a CD"), or a hi-res file brought down to
// its play rate. One at a time; a new start or cancel() lets go of the one
// under way without waiting for it (its threads stop within a few
// milliseconds; the retirement thread joins them, so the values it reads go
// after it, in turn), and nothing is reported for it.
class RateWorker : public QObject {
  Q_OBJECT

 public:
  explicit RateWorker(QObject* parent = nullptr);
  ~RateWorker() override;

  // The job's values must stay until finished(), failed() or cancel().
  void start(const RateConversion& job);
  void cancel();
  bool busy() const { return static_cast<bool>(job_); }
  // 0 to 1 while busy.
  double progress() const { return run_ ? run_->progress.fraction() : 0.0; }
  // After finished(): the values made, handed over once.
  SampleArray take() { return std::move(made_); }

  // What to make B from.
  struct Source {
    const int32_t* values = nullptr;
    int64_t frames = 0;
    int channels = 0;
    int32_t rate = 0;
  };
  // B for a version with a rate: A resampled down to the version's rate,
  // reduced there, resampled back up to the play rate, lined up with A.
  static RateConversion versionJob(const Source& source, const ReducedVersion& version, uint64_t ditherKey);

 signals:
  void finished();
  // Memory ran out, or the resampler refused the rates.
  void failed();

 private:
  void finish(uint64_t generation, ConversionStatus status);

  // What one conversion's threads write: theirs until they end.
  struct Run {
    WorkProgress progress;
    SampleArray result;
  };
  std::shared_ptr<Run> run_;
  std::unique_ptr<BackgroundJob> job_;
  std::unique_ptr<BackgroundJob> ended_;  // the last one done, whose thread is ending
  SampleArray made_;
  uint64_t generation_ = 0;
};
