// SPDX-License-Identifier: MIT
#include "SwitchModel.h"

// Publishes the listener's choice and version to the renderer through two atomics, except while a
// holder controls them. setChosen() and setPlayRate() still record their values during a hold, and
// release() publishes what they kept.
std::atomic<bool> sixteenBitPlay{false};

SwitchModel::SwitchModel(std::atomic<bool>* flag, QObject* parent, std::atomic<uint32_t>* versionWord)
    : QObject(parent), flag_(flag), versionWord_(versionWord) {
  // Matches chosen_, which starts false, whatever the flag held before.
  flag_->store(false);
  versionWord_->store(playing().word());
}

ReducedVersion SwitchModel::playing() const { return version_.atRate(playRate_); }

void SwitchModel::setPlayRate(int32_t rate) {
  playRate_ = rate;
  if (!held_) versionWord_->store(playing().word(), std::memory_order_relaxed);
}

void SwitchModel::setChosen(bool on) {
  if (on == chosen_) return;
  chosen_ = on;
  if (!held_) flag_->store(on);
  emit chosenChanged(on);
}

std::atomic<bool>* SwitchModel::hold() {
  if (held_) return nullptr;
  held_ = true;
  emit heldChanged(true);
  return flag_;
}

void SwitchModel::release() {
  if (!held_) return;
  held_ = false;
  flag_->store(chosen_);
  versionWord_->store(playing().word(), std::memory_order_relaxed);
  emit heldChanged(false);
}

bool SwitchModel::setHeldVersion(const ReducedVersion& version) {
  if (!held_ || !version.valid()) return false;
  // version_ stays untouched, so release() can restore the word from it.
  versionWord_->store(version.atRate(playRate_).word(), std::memory_order_relaxed);
  return true;
}

bool SwitchModel::setVersion(const ReducedVersion& version) {
  if (held_ || !version.valid()) return false;
  // Setting the same version again succeeds, but stores and signals nothing.
  if (version == version_) return true;
  version_ = version;
  versionWord_->store(playing().word(), std::memory_order_relaxed);
  emit versionChanged(version);
  return true;
}
