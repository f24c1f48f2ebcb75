// SPDX-License-Identifier: MIT
#include "VolumeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The loudness line: kBottomDb at position 0, kTopDb at the top.
// Multiplied before it is divided, so that whole positions of whole dB come out exact.
constexpr double dbAt(double steps) {
  return VolumeModel::kBottomDb + steps * (VolumeModel::kTopDb - VolumeModel::kBottomDb) / VolumeModel::kMaxSteps;
}

double lineGain(double steps) { return std::pow(10.0, dbAt(steps) / 20.0); }

// The gain where the fade to silence begins.
const double kFadeGain = lineGain(VolumeModel::kFadeSteps);

// ×1.00, and ×10 at the top, must be exact: the unity position plays the
// file's own samples bit for bit.
static_assert(dbAt(VolumeModel::kUnitySteps) == 0.0 && dbAt(VolumeModel::kMaxSteps) == VolumeModel::kTopDb);
static_assert(VolumeModel::kUnitySteps * 4 == VolumeModel::kMaxSteps * 3);
}  // namespace

VolumeModel::VolumeModel(QObject* parent) : QObject(parent) {}

float VolumeModel::volumeAt(int steps) {
  if (steps <= 0) return 0.0f;
  if (steps >= kMaxSteps) return static_cast<float>(kMaxVolume);
  if (steps == kUnitySteps) return 1.0f;
  if (steps < kFadeSteps) return static_cast<float>(kFadeGain * steps / kFadeSteps);
  return static_cast<float>(lineGain(steps));
}

int VolumeModel::stepsFor(double volume) {
  if (!(volume > 0.0)) return 0;
  if (volume >= kMaxVolume) return kMaxSteps;
  const double steps = volume < kFadeGain ? volume / kFadeGain * kFadeSteps
                                          : (20.0 * std::log10(volume) - kBottomDb) * kMaxSteps / (kTopDb - kBottomDb);
  return std::clamp(static_cast<int>(std::lround(steps)), 0, kMaxSteps);
}

void VolumeModel::setSteps(int steps) {
  steps = std::clamp(steps, 0, kMaxSteps);
  if (steps == steps_) return;
  steps_ = steps;
  emit stepsChanged(steps);
  setVolume(volumeAt(steps));
}

void VolumeModel::request(double volume) {
  if (std::isnan(volume)) return;
  setSteps(stepsFor(std::clamp(volume, 0.0, kMaxVolume)));
}

void VolumeModel::setVolume(float volume) {
  volume_ = volume;
  emit volumeChanged(volume);
}

int VolumeModel::snapped(int steps) {
  // About 2 steps a pixel: without this pull no drag finds ×1.00 again.
  return std::abs(steps - kUnitySteps) <= kSnap ? kUnitySteps : steps;
}

QString VolumeModel::shownText(float volume) {
  if (volume == 1.0f) return QStringLiteral("×1.00");
  // Silence, and a volume refused for being below it, have no dB.
  if (!(volume > 0.0f)) return QString::asprintf("×%.2f", static_cast<double>(volume) + 0.0);
  return QString::asprintf("%+.1f dB", 20.0 * std::log10(volume));
}

QString VolumeModel::toolTip(float volume) {
  if (volume == 1.0f) return QStringLiteral("×1.00: the file's own samples");
  if (!(volume > 0.0f)) return QStringLiteral("×0.00: silence");
  return QStringLiteral("×%1, %2 dB")
      .arg(static_cast<double>(volume), 0, 'f', 2)
      .arg(QString::asprintf("%+.1f", 20.0 * std::log10(volume)));
}
