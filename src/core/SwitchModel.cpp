// SPDX-License-Identifier: MIT
#include "SwitchModel.h"

std::atomic<bool> sixteenBitPlay{false};

SwitchModel::SwitchModel(std::atomic<bool>* flag, QObject* parent) : QObject(parent), flag_(flag) {
  flag_->store(false);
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
  emit heldChanged(false);
}
