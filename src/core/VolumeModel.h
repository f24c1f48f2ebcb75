// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// The volume as one model: the slider's position (0 to 1000) and the volume
// the player and the value label take. The travel follows loudness: above
// the first 5 % each step is the same number of dB, on the line from −60 dB
// at 0 to +20 dB (×10) at the top, so ×1.00 sits at three quarters; the
// first 5 % runs straight down to silence. The slider, Ctrl+0, the desktop's
// media controls and the player all go through it; nothing else sets a
// player's volume.
class VolumeModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxSteps = 1000;
  // The position that plays the file's own samples: three quarters.
  static constexpr int kUnitySteps = 750;
  // A drag that comes this close to kUnitySteps lands on it.
  static constexpr int kSnap = 4;
  // The gain at the top, and the loudness line's ends.
  static constexpr double kMaxVolume = 10.0;
  static constexpr double kBottomDb = -60.0;
  static constexpr double kTopDb = 20.0;
  // Below this position the gain falls in a straight line to silence at 0.
  static constexpr int kFadeSteps = kMaxSteps / 20;

  explicit VolumeModel(QObject* parent = nullptr);

  int steps() const { return steps_; }
  // Moves the position (clamped to 0..kMaxSteps), and the volume with it to
  // volumeAt(steps); the same position changes nothing.
  void setSteps(int steps);
  void toUnity() { setSteps(kUnitySteps); }
  // A volume asked for from outside (the desktop, which speaks linear gain):
  // NaN changes nothing, the rest is clamped into the range and goes to the
  // nearest position, whose volume it then takes.
  void request(double volume);

  // What the player takes: volumeAt(steps()), or what setVolume() gave last.
  float volume() const { return volume_; }
  // Applies `volume` as it is, even one the output refuses, without moving
  // the position; every observer hears of it, the same value too.
  void setVolume(float volume);
  // Applies the position's volume again, as a new player takes it.
  void reapply() { setVolume(volumeAt(steps_)); }

  // The gain at a position: 0 at 0, exactly 1 at kUnitySteps, exactly
  // kMaxVolume at the top.
  static float volumeAt(int steps);
  // The position whose gain is nearest `volume` along the travel (the
  // inverse of volumeAt, rounded to the nearest position).
  static int stepsFor(double volume);
  // Where a drag that reached `steps` lands: kUnitySteps when near it.
  static int snapped(int steps);
  // The value label's text for a volume, with its unit: "×1.00" for the
  // file's own samples, the factor for silence or below ("×0.00"), else the
  // gain in dB ("+3.5 dB").
  static QString shownText(float volume);
  // The value label's tooltip for a volume: the gain as a factor and in dB.
  static QString toolTip(float volume);

 signals:
  void stepsChanged(int steps);
  void volumeChanged(float volume);

 private:
  int steps_ = kUnitySteps;
  float volume_ = 1.0f;
};
