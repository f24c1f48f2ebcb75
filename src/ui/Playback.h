// SPDX-License-Identifier: MIT
#pragma once

#include "FileDigest.h"
#include "PlayRate.h"
#include "RateWorker.h"
#include "ReducedVersion.h"
#include "SoundFile.h"
#include "wav.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class SEPlayer;
// Passed around by pointer only; the player's header stays behind this door.
Q_DECLARE_OPAQUE_POINTER(SEPlayer*)

// The current player, or none: a mirror that Playback keeps for tests and
// tools; nothing in the program reads it.
extern SEPlayer* se;

// Tells the user why `path` can't be played: the alert, then the console line.
void tellRefusal(const QByteArray& path, const WavProblem& problem);
// Loads `path` (any format the one door takes), or tells the user why it
// can't be played and returns null.
std::unique_ptr<wav> openOrTell(const QByteArray& path);
// openOrTell(), ending the process with status 1 for a file it refuses.
std::unique_ptr<wav> openOrExit(const QByteArray& path);
// For a damaged file, asks whether to play what decoded; true for a sound
// that is fine, or when the user chose "Play what decoded".
bool playDespiteDamage(const wav& sound);

// The one owner of the current player, and the one door to it: in the
// window, only this file includes the player's header. Everything that shows
// or drives the player learns of a new one from playerChanged() and
// soundChanged(), and drives it through the methods here.
class Playback : public QObject {
  Q_OBJECT

 public:
  // The player's state as the transport shows it; stopped without a sound.
  enum class State { stopped, playing, paused };

  explicit Playback(QObject* parent = nullptr);
  ~Playback() override;

  // What became of a file asked for.
  enum class Opened { opened, refused, declined };
  // Loads `path`; once it has loaded, releases the current sound (announcing
  // none first) and binds the new one to `device`. A file that can't be
  // loaded is told to the user and is refused, leaving the current sound as
  // it was: playing, paused or stopped, at its position. A damaged one is
  // opened only if the user chooses to play what decoded; Cancel declines it
  // and also leaves the current sound. A file above the output's top rate is
  // filtered down on worker threads first (filtering() tells how far); the
  // player comes once that is done. The sound before lets go of its workers
  // and its output without waiting for them: the new player comes once
  // that output has closed, on the retirement thread, tens of milliseconds later.
  Opened open(const QByteArray& path, const std::string& device);
  // The highest rate the output runs at, for the files opened from now on:
  // 96 kHz unless the path is known to run higher.
  void setOutputTop(int32_t rate) { outputTop_ = rate; }
  // What the switch plays for the current sound (SwitchModel::playing()):
  // for a version with a rate its B is made on worker threads, now and for
  // each sound opened while it stays chosen; makingB() tells how far.
  void setReducedVersion(const ReducedVersion& plays);
  // Whether the B the switch plays is there: always for one the renderer
  // makes itself, and for one with a rate once it is made.
  bool bReady() const;
  // That B's values, lined up with A's, while it is there; null for a B the
  // renderer makes itself, or before it is made.
  const int32_t* madeB() const;
  // Releases the current sound, if any.
  void close();
  // Whether a file loaded is still on its way to its player: being filtered
  // down, or waiting for the output before it to close.
  bool opening() const { return pending_ != nullptr; }

  // The transport, as the window's keys, its buttons and the desktop's media
  // controls drive it; without a sound each does nothing.
  // From the start, or from the loop's start while the loop is on.
  void play();
  // On from where the sound is (after a pause: from the frame it held).
  void resume();
  void pause();
  // P: pauses a sound that plays, else goes on from where it is.
  void pauseOrResume();
  // Space: plays a stopped sound as Play does, else pauses or resumes.
  void playOrPause();
  void stop();
  State state() const;
  // Tells stateChanged() when the state differs from the last one told. The
  // transport calls it; a timer catches a sound that ends by itself and what
  // others asked of the player directly.
  void checkState();

  SEPlayer* player() const { return player_.get(); }
  // The loaded file's bytes, as the reader opened it; empty without a sound.
  const QByteArray& path() const { return path_; }
  // The size and SHA-256 of the loaded file, found while it plays; null without a sound.
  const FileDigest* digest() const { return digest_.get(); }

  // --- Sound, position, loop and volume, for the position panel, the file's
  // facts, the desktop's media controls and the volume model; without a
  // sound, 0 and nothing.
  const wav* sound() const;
  // The frame the window shows (a seek not yet taken, else the one playing next).
  int64_t shownFrame() const;
  // Moves the play position to `frame`; a stopped sound stays stopped.
  void seek(int64_t frame);
  // The loop [first, end) the renderer repeats while `on`.
  void setLoop(int64_t first, int64_t end, bool on);
  // The volume model's volume for the current player; one the output
  // refuses is the user's to see (the alert), and the player keeps its own.
  void setVolume(float volume);
  // --- end of the sound, position, loop and volume block.

  // --- What a blind test reads of the current player, and the one thing it
  // does to it. Without a sound each gives nothing.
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
  // The same moment for what only shows the sound: right after playerChanged().
  void soundChanged(const wav* sound);
  void stateChanged(Playback::State state);
  // 0 to 1 while B with a rate is made; -1 once it is there, or none is needed.
  void makingB(double fraction);
  // 0 to 1 while a hi-res file is filtered down to `playRate`; -1 when done.
  void filtering(int32_t fileRate, int32_t playRate, double fraction);

 private:
  void bind(std::unique_ptr<wav> sound, const std::string& device);
  // Binds the sound loaded, once it is ready and no output before is still closing.
  void bindPending();
  // Hands the sound, its workers, its output and its digest to the retirement thread.
  void letGo();
  void makeB();
  void bMade();
  void lowered();

  std::unique_ptr<FileDigest> digest_;
  std::unique_ptr<SEPlayer> player_;
  QByteArray path_;
  QTimer poll_;
  State told_ = State::stopped;
  int32_t outputTop_ = playrate::kUsualTop;
  ReducedVersion plays_;
  // After the player, so that it ends (destroyed first) before the values it reads.
  RateWorker bWorker_;
  uint32_t bWord_ = 0;  // of the B under way
  // A hi-res sound being filtered, and where it goes then; the worker ends
  // before the values it reads.
  std::unique_ptr<wav> pending_;
  RateWorker lowering_;
  QTimer outputWait_;
  std::string pendingDevice_;
  int32_t pendingRate_ = 0;
};
