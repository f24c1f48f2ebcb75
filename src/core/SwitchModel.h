// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <atomic>

// The flag the render callback reads every frame: while set, it plays the
// reduced version (the top 16 bits of each value).
extern std::atomic<bool> sixteenBitPlay;

// The 16-bit switch as one model: the listener's choice, a blind test's hold
// on what plays, and the flag the renderer reads. The checkbox and the menu
// item both show it; nothing else writes the flag.
class SwitchModel : public QObject {
  Q_OBJECT

 public:
  explicit SwitchModel(std::atomic<bool>* flag = &sixteenBitPlay, QObject* parent = nullptr);

  // The listener's choice; while held it is kept for afterwards, and the flag
  // follows the holder instead.
  bool chosen() const { return chosen_; }
  void setChosen(bool on);
  bool held() const { return held_; }
  // Takes what plays away from the choice (a blind test): the flag the holder
  // may set, or null when it is held already.
  std::atomic<bool>* hold();
  // Gives what plays back to the choice.
  void release();

 signals:
  void chosenChanged(bool on);
  void heldChanged(bool held);

 private:
  std::atomic<bool>* flag_;
  bool chosen_ = false;
  bool held_ = false;
};
