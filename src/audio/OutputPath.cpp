// SPDX-License-Identifier: MIT
#include "OutputPath.h"

#include "SEPlayer.h"

#include <QSettings>

namespace {
const QString kDeviceKey = QStringLiteral("output/device");

QSettings settings() { return QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")); }
}  // namespace

OutputPath::OutputPath(QObject* parent) : QObject(parent) {
  connect(&watch_, &PulseWatch::found, this, &OutputPath::take);
  connect(&watch_, &PulseWatch::serverGone, &keeper_, &OutputKeeper::serverGone);
  connect(&keeper_, &OutputKeeper::lost, this, &OutputPath::lost);
  connect(&keeper_, &OutputKeeper::back, this, &OutputPath::outputBack);
}

void OutputPath::playerOpened(SEPlayer* player) {
  player_ = player;
  verdict_.reset();
  facts_.reset();
  keeper_.follow(player_);
  // The file before is closed: a rate forced for it goes back now, not only
  // once the next file's output opens.
  if (!player_) {
    watch_.stop();
    return;
  }
  if (keeper_.isLost()) return;
  watchPath();
}

void OutputPath::outputBack() {
  if (player_) watchPath();
  emit back();
}

void OutputPath::watchPath() {
  // Whoever observes waits for the new verdict, which is sent even if it
  // says what the one before said.
  verdict_.reset();
  facts_.reset();
  emit judging();
  OutputTarget target;
  target.driver = player_->outputUnit->driver();
  target.device = player_->outputUnit->openDevice();
  target.fileBits = player_->wave->bitsPerSample;
  target.bitsInUse = player_->wave->bitsInUse();
  target.fileRate = player_->wave->playRate;
  target.playerVolume = player_->outputUnit->volume();
  if (target.driver == AudioOutput::kDirectDriver) {
    // The device's own hw_params, or why it took nothing.
    const AlsaDirect::Opened& opened = player_->outputUnit->directOpened();
    target.device = player_->outputUnit->chosenDevice();
    target.directFormat = opened.format;
    target.directRate = opened.rate;
    target.refusal = opened.reason;
  }
  watch_.watch(target);
}

void OutputPath::setPlayerVolume(float volume) {
  // Without a player there is no path to judge again; a new one's watch reads its volume.
  if (player_) watch_.setPlayerVolume(volume);
}

void OutputPath::setVersion(const ReducedVersion& version) {
  const SwitchVersion v{version.changesDepth() ? version.bits : ReducedVersion::kWordBits,
                        version.method == ReducedVersion::Method::tpdf};
  if (v == version_) return;
  version_ = v;
  if (facts_) take(*facts_);
}

void OutputPath::setReducedRate(int rate) {
  if (rate == reducedRate_) return;
  reducedRate_ = rate;
  if (facts_) take(*facts_);
}

void OutputPath::take(const OutputFacts& facts) {
  // The watch knows the server and the file; which B is chosen is ours.
  facts_ = facts;
  facts_->version = version_;
  facts_->reducedRate = reducedRate_;
  PathVerdict verdict = judgeOutputPath(*facts_);
  // Compared as data: the same path in other words is no news.
  const bool news = !verdict_ || verdict_->data != verdict.data;
  verdict_ = std::move(verdict);
  if (news) emit verdictChanged(verdict_->data);
}

std::string OutputPath::chosenDevice() const { return settings().value(kDeviceKey).toString().toStdString(); }

void OutputPath::chooseDevice(const std::string& name) {
  QSettings s = settings();
  if (name.empty()) {
    s.remove(kDeviceKey);
  } else {
    s.setValue(kDeviceKey, QString::fromStdString(name));
  }
  if (!player_) return;
  player_->outputUnit->reopen(name);
  playerOpened(player_);
}

std::vector<std::string> OutputPath::deviceNames() { return AudioOutput::deviceNames(); }

std::vector<AlsaDirect::Device> OutputPath::directDevices() { return AudioOutput::directDevices(); }

TestSignal OutputPath::testSignal() const {
  TestSignal s;
  if (player_) {
    const int bits = player_->wave->bitsPerSample;
    s.bits = bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
    s.rate = player_->wave->playRate;
  }
  // A fresh signal each time: a capture can't pass for another's.
  s.key = SEPlayer::randomKey();
  return s;
}

bool OutputPath::matchPipeWireRate() { return watch_.matchPipeWireRate(); }
