// SPDX-License-Identifier: MIT
#pragma once

#include "AudioOutput.h"
#include "SwitchModel.h"
#include "wav.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One loaded sound bound to one output. Construction prepares the output
// for the sound; playback waits for start(). A stream format the output
// refused is left in formatStatus for the caller to report.
class SEPlayer {
 public:
  // `device` is SDL's name of the playback device; empty for the default.
  explicit SEPlayer(std::unique_ptr<wav> sound, const std::string& device = {});
  ~SEPlayer();
  SEPlayer(const SEPlayer&) = delete;
  SEPlayer& operator=(const SEPlayer&) = delete;

  // Plays from the first value, or from the loop's first while the loop is
  // on, whether or not the sound is playing. The dither's generator starts
  // afresh from a random key each time, or from `ditherKey` (a fixed state
  // for a test).
  void start();
  void start(uint64_t ditherKey);
  // A key from a generator keyed by the system's random source.
  static uint64_t randomKey();
  // Plays from where the sound is, or from where a seek put it; after pause()
  // this resumes on the very frame the pause held.
  void playFromPosition();
  // Holds a playing sound at the frame it has reached: the output goes on
  // with silence. Nothing happens while the sound doesn't play.
  void pause();
  // Ends the sound and puts it at the start, or at the loop's first frame
  // while the loop is on.
  void stop();
  enum class State { stopped, playing, paused };
  // What the listener last asked for, and whether a sound asked to play
  // still does (it stops by itself at its end).
  State state() const;
  // Moves the play position to `frame` (clamped to the last frame); playing
  // goes on from there, a stopped sound stays stopped.
  void seek(int64_t frame);
  // The loop between two marks (Timeline::between: either order, inside the
  // sound); false and no change when they meet.
  bool setLoop(int64_t a, int64_t b);
  void setLoopOn(bool on);
  // The frame the window shows: a seek not yet taken, else the one the
  // renderer plays next.
  int64_t shownFrame() const;
  // 0 when the output took the volume, else the output's status.
  int setVolume(float volume);
  // B made ahead for the version packed in `word` (one with a rate): values
  // frame for frame beside playData, which the switch reads instead while
  // that version is the one chosen. Replacing or dropping it waits for a
  // render call under way to end, so that the values it reads stay alive;
  // the old values go on the retirement thread, after the workers let go before.
  void setMadeVersion(SampleArray values, uint32_t word);
  void dropMadeVersion() { setMadeVersion(nullptr, 0); }
  bool hasMadeVersion(uint32_t word) const { return made_ && madeWord.load(std::memory_order_relaxed) == word; }

  // A seek request in one word, so the renderer takes it whole: kNoSeek, or
  // the frame to go to in the low 32 bits (kSeekHere: stay), with kSeekPlay
  // to play from there or kSeekHold to stop playing there.
  static constexpr uint64_t kNoSeek = ~uint64_t{0};
  static constexpr uint32_t kSeekHere = ~uint32_t{0};
  static constexpr uint64_t kSeekPlay = uint64_t{1} << 32;
  static constexpr uint64_t kSeekHold = uint64_t{1} << 33;

  // Read and written by renderer() alone once the player is constructed.
  int32_t position = 0;
  bool playing = false;
  StereoNoise noise;
  // Written by the main thread; the renderer takes the requests at a frame
  // boundary and reads the loop once per call.
  std::atomic<bool> startRequest{false};
  // The generator's key for the start request; the renderer takes it with it.
  std::atomic<uint64_t> startKey{0};
  std::atomic<uint64_t> seekRequest{kNoSeek};
  // The loop's frames [first, end) as first << 32 | end.
  std::atomic<uint64_t> loopRange{0};
  std::atomic<bool> loopOn{false};
  // Written by the renderer once per call: the frame it plays next, and
  // whether it plays.
  std::atomic<int64_t> framePosition{0};
  std::atomic<bool> playingShown{false};
  // The made B and its version's word, published in that order; the
  // renderer reads both once per call.
  std::atomic<const int32_t*> madeValues{nullptr};
  std::atomic<uint32_t> madeWord{0};
  std::unique_ptr<wav> wave;
  std::unique_ptr<AudioOutput> outputUnit;
  // Status of setting the stream format; non-zero means Play does nothing.
  int formatStatus = 0;

 private:
  enum class Motion { keep, play, hold };
  // Puts a seek behind one not yet taken: its frame stays when this one is
  // kSeekHere, and its play or hold flag unless this one brings its own.
  void requestSeek(uint32_t frame, Motion motion);
  // Where Play starts: the loop's first frame while the renderer would loop, else 0.
  uint32_t startFrame() const;

  // Main thread only: the last of start, pause and stop asked for.
  State asked_ = State::stopped;
  SampleArray made_;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
                  std::atomic<const int32_t*>::is_always_lock_free,
              "the renderer shares only lock-free atomics");

int renderer(void* context, uint32_t* actionFlags, const RenderTimeStamp* timeStamp, uint32_t busNumber,
             uint32_t frames, RenderBufferList* buffers);
