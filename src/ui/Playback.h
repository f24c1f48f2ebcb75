// SPDX-License-Identifier: MIT
#pragma once

#include "FileDigest.h"
#include "SEPlayer.h"
#include "wav.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>

// The current player, or none: a mirror that Playback keeps.
extern SEPlayer* se;

// Loads `path`, or tells the user why it can't be played (the alert, then
// the console line) and ends the process with status 1.
std::unique_ptr<wav> openOrExit(const QByteArray& path);

// The one owner of the current player. Everything that shows or drives the
// player learns of a new one from playerChanged(); the global `se` mirrors it.
class Playback : public QObject {
  Q_OBJECT

 public:
  explicit Playback(QObject* parent = nullptr);
  ~Playback() override;

  // Releases the current sound (announcing none first), then loads `path`
  // and binds it to `device`; a file that can't be loaded ends the process.
  void open(const QByteArray& path, const std::string& device);
  // Releases the current sound, if any.
  void close();

  // The transport, as the window's keys, its buttons and the desktop's media
  // controls drive it; without a sound each does nothing.
  // From the start, or from the loop's start while the loop is on.
  void play();
  // On from where the sound is (after a pause: from the frame it held).
  void resume();
  void pause();
  // P: pauses a sound that plays, else goes on from where it is.
  void pauseOrResume();
  void stop();
  SEPlayer::State state() const { return player_ ? player_->state() : SEPlayer::State::stopped; }
  // Tells stateChanged() when the state differs from the last one told. The
  // transport calls it; a timer catches a sound that ends by itself and what
  // others asked of the player directly.
  void checkState();

  SEPlayer* player() const { return player_.get(); }
  // The loaded file's bytes, as the reader opened it; empty without a sound.
  const QByteArray& path() const { return path_; }
  // The size and SHA-256 of the loaded file, found while it plays; null without a sound.
  const FileDigest* digest() const { return digest_.get(); }

  // --- What a blind test reads of the current player, and the one thing it
  // does to it. Without a sound each gives nothing.
  // The loaded sound's facts.
  const wav* sound() const;
  // The renderer's position in frames, and its rate: the sound heard is how far it moved.
  int64_t framePosition() const;
  int playRate() const;
  bool loopOn() const;
  // The loop's frames [first, end).
  std::pair<int64_t, int64_t> loopRange() const;
  double volume() const;
  // SDL's names of the audio driver and of the device in use; empty for none or the default.
  std::string driverName() const;
  std::string deviceName() const;
  // Stops the output where it is, so that a trial begins silent.
  void stopOutput();
  // --- end of the blind test's block.

 signals:
  // A new current player, or null just before the old one goes.
  void playerChanged(SEPlayer* player);
  void stateChanged(SEPlayer::State state);

 private:
  std::unique_ptr<FileDigest> digest_;
  std::unique_ptr<SEPlayer> player_;
  QByteArray path_;
  QTimer poll_;
  SEPlayer::State told_ = SEPlayer::State::stopped;
};
