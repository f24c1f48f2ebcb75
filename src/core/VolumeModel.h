// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// The volume as one model: the slider's position (100 times the gain, 0 to
// 1000) and the volume the player and the value label take. The slider,
// Ctrl+0, the desktop's media controls and the player all go through it;
// nothing else sets a player's volume.
class VolumeModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxSteps = 1000;
  // The position that plays the file's own samples.
  static constexpr int kUnitySteps = 100;
  // A drag that comes this close to kUnitySteps lands on it.
  static constexpr int kSnap = 4;
  static constexpr float kStepsPerVolume = 100.0f;
  static constexpr double kMaxVolume = kMaxSteps / kStepsPerVolume;

  explicit VolumeModel(QObject* parent = nullptr);

  int steps() const { return steps_; }
  // Moves the position (clamped to 0..kMaxSteps), and the volume with it to
  // steps / 100; the same position changes nothing.
  void setSteps(int steps);
  void toUnity() { setSteps(kUnitySteps); }
  // A volume asked for from outside (the desktop): NaN changes nothing, the
  // rest is clamped into the range and goes to the nearest position.
  void request(double volume);

  // What the player takes: steps / 100, or what setVolume() gave last.
  float volume() const { return volume_; }
  // Applies `volume` as it is, even one the output refuses, without moving
  // the position; every observer hears of it, the same value too.
  void setVolume(float volume);
  // Applies the position's volume again, as a new player takes it.
  void reapply() { setVolume(steps_ / kStepsPerVolume); }

  // Where a drag that reached `steps` lands: kUnitySteps when near it.
  static int snapped(int steps);
  // The value label's number for a volume: 100 times it, rounded.
  static long shownSteps(float volume);
  // The value label's tooltip for a position: the gain as a factor and in dB.
  static QString toolTip(int steps);

 signals:
  void stepsChanged(int steps);
  void volumeChanged(float volume);

 private:
  int steps_ = kUnitySteps;
  float volume_ = 1.0f;
};
