// SPDX-License-Identifier: MIT
#pragma once

#include "ReducedVersion.h"

#include <QObject>

#include <atomic>

// The flag the render callback reads every frame: while set, it plays the
// reduced version (reducedVersionWord: by default the top 16 bits of each value).
extern std::atomic<bool> sixteenBitPlay;

// The 16-bit switch as one model: the listener's choice, a blind test's hold
// on what plays, and the flag the renderer reads. The checkbox and the menu
// item both show it; nothing else writes the flag. It also holds the reduced
// version the switch plays, in the word the renderer reads beside the flag.
class SwitchModel : public QObject {
  Q_OBJECT

 public:
  explicit SwitchModel(std::atomic<bool>* flag = &sixteenBitPlay, QObject* parent = nullptr,
                       std::atomic<uint32_t>* versionWord = &reducedVersionWord);

  // The listener's choice; while held it is kept for afterwards, and the flag
  // follows the holder instead.
  bool chosen() const { return chosen_; }
  void setChosen(bool on);
  bool held() const { return held_; }
  // Takes what plays away from the choice (a blind test): the flag the holder
  // may set, or null when it is held already. The version stays as it is
  // until release(): it is the test's B.
  std::atomic<bool>* hold();
  // Gives what plays back to the choice, and the version back to the chosen one.
  void release();
  // While held: B plays at `version` instead (a threshold test moves its
  // depth per trial). The chosen version stays, and comes back at release().
  // False, changing nothing, when not held or for a depth out of range.
  bool setHeldVersion(const ReducedVersion& version);

  ReducedVersion version() const { return version_; }
  // What the switch plays of the version for the sound loaded: a file at or
  // below the version's rate gets its depth alone.
  ReducedVersion playing() const;
  // The loaded sound's play rate; 0 for none.
  void setPlayRate(int32_t rate);
  int32_t playRate() const { return playRate_; }
  // False, changing nothing, while held or for a depth out of range; a
  // playing sound takes the new version from its next frame.
  bool setVersion(const ReducedVersion& version);

 signals:
  void chosenChanged(bool on);
  void heldChanged(bool held);
  void versionChanged(const ReducedVersion& version);

 private:
  std::atomic<bool>* flag_;
  std::atomic<uint32_t>* versionWord_;
  bool chosen_ = false;
  bool held_ = false;
  ReducedVersion version_;
  int32_t playRate_ = 0;
};
