// SPDX-License-Identifier: MIT
#include "VolumeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

VolumeModel::VolumeModel(QObject* parent) : QObject(parent) {}

void VolumeModel::setSteps(int steps) {
  steps = std::clamp(steps, 0, kMaxSteps);
  if (steps == steps_) return;
  steps_ = steps;
  emit stepsChanged(steps);
  setVolume(steps / kStepsPerVolume);
}

void VolumeModel::request(double volume) {
  if (std::isnan(volume)) return;
  setSteps(static_cast<int>(std::lround(std::clamp(volume, 0.0, kMaxVolume) * kStepsPerVolume)));
}

void VolumeModel::setVolume(float volume) {
  volume_ = volume;
  emit volumeChanged(volume);
}

int VolumeModel::snapped(int steps) {
  // 2.5 steps a pixel: without this pull no drag finds 100 again.
  return std::abs(steps - kUnitySteps) <= kSnap ? kUnitySteps : steps;
}

long VolumeModel::shownSteps(float volume) { return std::lround(kStepsPerVolume * volume); }

QString VolumeModel::toolTip(int steps) {
  if (steps == kUnitySteps) return QStringLiteral("×1.00: the file's own samples");
  const double gain = steps / static_cast<double>(kStepsPerVolume);
  if (steps <= 0) return QStringLiteral("×0.00: silence");
  return QStringLiteral("×%1, %2 dB")
      .arg(gain, 0, 'f', 2)
      .arg(QString::asprintf("%+.1f", 20.0 * std::log10(gain)));
}
