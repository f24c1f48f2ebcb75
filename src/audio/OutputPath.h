// SPDX-License-Identifier: MIT
#pragma once

#include "AlsaDirect.h"
#include "OutputKeeper.h"
#include "OutputVerdict.h"
#include "PulseWatch.h"
#include "ReducedVersion.h"
#include "TestSignal.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class SEPlayer;

// The output path of the current player, as one model: the server watches
// that find out where the sound goes, the keeper that brings a lost output
// back, the device chosen (remembered in QSettings), and the verdict on the
// path. Views observe it: verdictChanged() comes once for each verdict that
// says something new, with the verdict as data; a new verdict in other words
// only (another reason why the path is unknown, say) is kept but not sent.
// The words are verdict()'s. Main thread.
class OutputPath : public QObject {
  Q_OBJECT

 public:
  explicit OutputPath(QObject* parent = nullptr);

  // A new current player (or none); its path is found anew.
  void playerOpened(SEPlayer* player);
  void setPlayerVolume(float volume);
  // The reduced version the switch plays: the verdict reasons with it, and
  // the latest facts are judged again with a new one.
  void setVersion(const ReducedVersion& version);
  // The facts found for the current output, judged; the watch's answers
  // come here, and a test's made-up facts may too.
  void take(const OutputFacts& facts);
  // The rate of the switch's B where it is made at another rate, else 0:
  // a path that resamples down to it takes B's rate step away. The last
  // facts are judged again with it.
  void setReducedRate(int rate);

  // The device chosen last time; empty for the default.
  std::string chosenDevice() const;
  // Remembers the device (empty: the default) and reopens the current
  // player's output on it, paused, with the same volume.
  void chooseDevice(const std::string& name);
  static std::vector<std::string> deviceNames();
  // The ALSA devices Velmora can play to directly, named for chooseDevice().
  static std::vector<AlsaDirect::Device> directDevices();
  // The test signal for the current file: its bits (16, 24 or 32) and rate;
  // 24 bits at 44100 Hz without one.
  TestSignal testSignal() const;

  // Under PipeWire: forces its clock to the file's rate until another file
  // opens or Velmora quits. False where it can't.
  bool matchPipeWireRate();

  // The newest verdict on the current output path; none while it is being found out.
  const std::optional<PathVerdict>& verdict() const { return verdict_; }
  bool isLost() const { return keeper_.isLost(); }
  const PulseWatch& watch() const { return watch_; }
  const OutputKeeper& keeper() const { return keeper_; }

 signals:
  // The path of a newly opened output is being found out; the next verdict
  // is sent whatever it says.
  void judging();
  // A verdict that differs from the one before in what it says.
  void verdictChanged(const VerdictData& verdict);
  // The output is lost (`reason`: SDL's words when it never opened), or back;
  // a path that is back is found out anew, judging() first.
  void lost(const QString& reason);
  void back();

 private:
  void watchPath();
  void outputBack();

  PulseWatch watch_;
  OutputKeeper keeper_;
  SEPlayer* player_ = nullptr;
  std::optional<PathVerdict> verdict_;
  std::optional<OutputFacts> facts_;  // the latest, as judged
  SwitchVersion version_;
  int reducedRate_ = 0;
};
