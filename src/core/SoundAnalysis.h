// SPDX-License-Identifier: MIT
#pragma once

#include "BackgroundJob.h"
#include "SampleAnalysis.h"

#include <QObject>

#include <memory>
#include <optional>

class wav;

// The analysis of the current sound, started the moment it loads and again
// when B changes, on worker threads: the window never waits for it, and its
// facts arrive when they are ready. A sound that goes cancels its analysis
// before its samples do.
class SoundAnalysis : public QObject {
  Q_OBJECT

 public:
  explicit SoundAnalysis(const ReducedVersion& version, QObject* parent = nullptr);
  ~SoundAnalysis() override;

  // The current sound, or null just before it goes (Playback::soundChanged).
  void soundChanged(const wav* sound);
  // B is now `version`: what it changes is found again.
  void versionChanged(const ReducedVersion& version);
  // B made ahead for the current version (one with a rate), or null: what it
  // changes is measured against it. Valid until the sound or the version
  // changes, which cancel the measuring first.
  void bMade(const int32_t* b);
  // The facts of the current sound; null while they are being found or without one.
  const AnalysisFacts* facts() const { return facts_ ? &*facts_ : nullptr; }
  bool running() const { return job_ != nullptr && !facts_; }

 signals:
  // New facts, or null: a new sound (or none) whose facts are not known yet.
  void factsChanged(const AnalysisFacts* facts);

 private:
  void start();
  // Measures a B made ahead once both it and the facts are there.
  void measureB();
  void stop();

  ReducedVersion version_;
  std::optional<SampleView> samples_;
  std::optional<AnalysisFacts> facts_;
  const int32_t* b_ = nullptr;
  std::unique_ptr<BackgroundJob> job_;
  std::unique_ptr<BackgroundJob> measuring_;
};
