// SPDX-License-Identifier: MIT
#include "SEPlayer.h"

#include "Retirement.h"
#include "Timeline.h"

#include <QRandomGenerator>

#include <algorithm>

SEPlayer::SEPlayer(std::unique_ptr<wav> sound, const std::string& device) : wave(std::move(sound)) {
  position = 0;
  playing = false;
  // A play from a seek, before any start, dithers with unpredictable noise too.
  noise.reset(randomKey());
  startRequest.store(false);
  outputUnit = std::make_unique<AudioOutput>();
  outputUnit->setRenderCallback(&renderer, this);
  outputUnit->setDevice(device);
  outputUnit->setSourceBits(wave->bitsPerSample);
  formatStatus = outputUnit->setStreamFormat(wave->playRate);
}

SEPlayer::~SEPlayer() {
  // The output stops before the sound it reads goes away.
  outputUnit->stop();
  outputUnit.reset();
  made_.reset();
  wave.reset();
}

void SEPlayer::setMadeVersion(SampleArray values, uint32_t word) {
  madeValues.store(nullptr, std::memory_order_relaxed);
  // A call that loaded the old values ends before they go.
  outputUnit->waitForRender();
  // A measuring of the old values, cancelled but not yet joined, may still read them.
  if (made_) retirement::release(std::move(made_));
  made_ = std::move(values);
  madeWord.store(word, std::memory_order_relaxed);
  madeValues.store(made_.get(), std::memory_order_release);
}

// Qt's global generator is keyed from the system's random source once; a
// system call at every Play would lengthen a start for nothing.
uint64_t SEPlayer::randomKey() { return QRandomGenerator::global()->generate64(); }

void SEPlayer::start() { start(randomKey()); }

void SEPlayer::start(uint64_t ditherKey) {
  // Play from the start supersedes a seek not yet taken.
  seekRequest.store(kNoSeek, std::memory_order_relaxed);
  // Published by the release below, with the request that carries it.
  startKey.store(ditherKey, std::memory_order_relaxed);
  startRequest.store(true, std::memory_order_release);
  asked_ = State::playing;
  outputUnit->start();
}

void SEPlayer::playFromPosition() {
  // A start not yet taken already plays, from where this one would.
  if (!startRequest.load(std::memory_order_relaxed)) requestSeek(kSeekHere, Motion::play);
  asked_ = State::playing;
  outputUnit->start();
}

void SEPlayer::pause() {
  if (state() != State::playing) return;
  // A start not yet taken would be taken after the hold and undo it; the
  // hold goes to where that start would have begun.
  const bool startPending = startRequest.exchange(false, std::memory_order_acq_rel);
  requestSeek(startPending ? startFrame() : kSeekHere, Motion::hold);
  asked_ = State::paused;
}

void SEPlayer::stop() {
  startRequest.store(false, std::memory_order_relaxed);
  requestSeek(startFrame(), Motion::hold);
  asked_ = State::stopped;
}

SEPlayer::State SEPlayer::state() const {
  if (asked_ != State::playing) return asked_;
  if (startRequest.load(std::memory_order_relaxed)) return State::playing;
  const uint64_t pending = seekRequest.load(std::memory_order_relaxed);
  if (pending != kNoSeek && (pending & kSeekPlay) != 0) return State::playing;
  return playingShown.load(std::memory_order_relaxed) ? State::playing : State::stopped;
}

uint32_t SEPlayer::startFrame() const {
  const uint64_t range = loopRange.load(std::memory_order_relaxed);
  const uint32_t first = static_cast<uint32_t>(range >> 32);
  const uint32_t end = static_cast<uint32_t>(range & 0xFFFFFFFFu);
  const bool looping = loopOn.load(std::memory_order_relaxed) && first < end &&
                       end <= static_cast<uint32_t>(std::max(wave->playFrames, 0));
  return looping ? first : 0;
}

void SEPlayer::seek(int64_t frame) {
  const Timeline timeline(wave->playFrames, wave->playRate);
  // A start not yet taken would otherwise be taken after the seek and undo it.
  const bool startPending = startRequest.exchange(false, std::memory_order_acq_rel);
  requestSeek(static_cast<uint32_t>(timeline.seekTarget(frame)), startPending ? Motion::play : Motion::keep);
}

void SEPlayer::requestSeek(uint32_t frame, Motion motion) {
  uint64_t pending = seekRequest.load(std::memory_order_relaxed);
  uint64_t next = 0;
  do {
    const bool waiting = pending != kNoSeek;
    const uint32_t target = frame == kSeekHere && waiting ? static_cast<uint32_t>(pending) : frame;
    const uint64_t flags = motion == Motion::play   ? kSeekPlay
                           : motion == Motion::hold ? kSeekHold
                           : waiting                ? pending & (kSeekPlay | kSeekHold)
                                                    : 0;
    next = target | flags;
  } while (!seekRequest.compare_exchange_weak(pending, next, std::memory_order_release, std::memory_order_relaxed));
}

bool SEPlayer::setLoop(int64_t a, int64_t b) {
  const std::optional<Timeline::Range> range = Timeline::between(a, b, wave->playFrames);
  if (!range) return false;
  loopRange.store(static_cast<uint64_t>(range->first) << 32 | static_cast<uint64_t>(range->end),
                  std::memory_order_relaxed);
  return true;
}

void SEPlayer::setLoopOn(bool on) { loopOn.store(on, std::memory_order_relaxed); }

int64_t SEPlayer::shownFrame() const {
  const uint64_t pending = seekRequest.load(std::memory_order_relaxed);
  if (pending != kNoSeek && static_cast<uint32_t>(pending) != kSeekHere) return static_cast<uint32_t>(pending);
  return framePosition.load(std::memory_order_relaxed);
}

int SEPlayer::setVolume(float volume) { return outputUnit->setVolume(volume); }

// Runs on the audio thread: copies ready-made values, nothing more. One plain
// loop; each frame takes a pending start, seek or hold, copies itself, wraps
// at the loop's end and, while the switch is on, reduces itself to the
// version read in the same frame, or, for a version with a rate, copies the
// same frame of the B made ahead (A plays on until that B is there).
int renderer(void* context, uint32_t*, const RenderTimeStamp*, uint32_t, uint32_t frames,
             RenderBufferList* buffers) {
  SEPlayer& player = *static_cast<SEPlayer*>(context);
  const wav& sound = *player.wave;
  const int32_t* data = sound.playData.get();
  const int32_t channels = sound.channels;
  const int32_t total = sound.playFrames * channels;
  const uint32_t lastFrame = sound.playFrames > 0 ? static_cast<uint32_t>(sound.playFrames - 1) : 0;
  int32_t* left = buffers->buffers[0].data;
  int32_t* right = buffers->buffers[1].data;
  std::atomic<bool>& start = player.startRequest;
  std::atomic<uint64_t>& seek = player.seekRequest;
  // The loop is read once per call: a change acts from the next buffer on. A
  // range outside the sound never loops.
  const uint64_t range = player.loopRange.load(std::memory_order_relaxed);
  const int64_t loopFirst = static_cast<int64_t>(range >> 32) * channels;
  const int64_t loopEnd = static_cast<int64_t>(range & 0xFFFFFFFFu) * channels;
  const bool looping = player.loopOn.load(std::memory_order_relaxed) && loopFirst < loopEnd && loopEnd <= total;
  const int32_t from = looping ? static_cast<int32_t>(loopFirst) : 0;
  // A sound that uses no bit below the version's depth has nothing to reduce.
  const int bitsInUse = sound.bitsInUse();
  // Only this thread touches them, so they live in registers for the call.
  int32_t position = player.position;
  bool playing = player.playing;
  StereoNoise noise = player.noise;
  // Once per call, the values first: their word is then the one stored before them.
  const int32_t* made = player.madeValues.load(std::memory_order_acquire);
  const uint32_t madeWord = player.madeWord.load(std::memory_order_relaxed);

  for (uint32_t i = 0; i < frames; ++i) {
    // The plain loads keep the locked exchanges off the common path.
    if (start.load(std::memory_order_relaxed) && start.exchange(false, std::memory_order_acquire)) {
      position = from;
      playing = true;
      noise.reset(player.startKey.load(std::memory_order_relaxed));
    }
    const uint64_t s = seek.load(std::memory_order_relaxed) == SEPlayer::kNoSeek
                           ? SEPlayer::kNoSeek
                           : seek.exchange(SEPlayer::kNoSeek, std::memory_order_acquire);
    if (s != SEPlayer::kNoSeek) {
      const uint32_t target = static_cast<uint32_t>(s);
      if (target != SEPlayer::kSeekHere) position = static_cast<int32_t>(std::min(target, lastFrame)) * channels;
      if ((s & SEPlayer::kSeekPlay) != 0) playing = true;
      if ((s & SEPlayer::kSeekHold) != 0) playing = false;
    }
    int32_t l = 0;
    int32_t r = 0;
    if (playing && total - position < channels) {
      // Only a sound without frames gets here.
      position = 0;
      playing = false;
    }
    if (playing) {
      // Mono goes to both channels; more than two channels give their first two.
      const int32_t at = position;
      l = data[at];
      r = channels == 1 ? l : data[at + 1];
      position += channels;
      if (looping && position >= loopEnd) {
        position = from;
      } else if (position >= total) {
        position = 0;
        playing = false;
      }
      // The switch and the version are read anew every frame; a mono frame is
      // reduced once, so that both channels stay one.
      const uint32_t version = reducedVersionWord.load(std::memory_order_relaxed);
      const bool on = sixteenBitPlay.load(std::memory_order_relaxed);
      if (on && ReducedVersion::madeAhead(version)) {
        if (made && version == madeWord) {
          l = made[at];
          r = channels == 1 ? l : made[at + 1];
        }
      } else if (on && ReducedVersion::bitsOf(version) < bitsInUse) {
        l = reduceValue(l, version, noise.left);
        r = channels == 1 ? l : reduceValue(r, version, noise.right);
      }
    }
    left[i] = l;
    right[i] = r;
  }
  player.position = position;
  player.playing = playing;
  player.noise = noise;
  player.framePosition.store(position / channels, std::memory_order_relaxed);
  player.playingShown.store(playing, std::memory_order_relaxed);
  return 0;
}
