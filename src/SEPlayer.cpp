#include "SEPlayer.h"

#include "ErrAlert.h"

#include <cstdio>

std::atomic<bool> sixteenBitPlay{false};

namespace {
constexpr uint32_t kSixteenBitMask = 0xFFFF0000u;
}

SEPlayer::SEPlayer(const char* path) : SEPlayer(std::make_unique<wav>(path)) {}

SEPlayer::SEPlayer(std::unique_ptr<wav> sound) : wave(std::move(sound)) {
  position = 0;
  playing = false;
  startRequest.store(false);
  outputUnit = std::make_unique<AudioOutput>();
  outputUnit->setRenderCallback(&renderer, this);
  formatStatus = outputUnit->setStreamFormat(wave->playRate);
  if (formatStatus != 0) {
    ErrAlert::alert("エラー", "Audio Unit Error.");
    std::printf("AU err=%d\n", formatStatus);
    std::fflush(stdout);
  }
}

SEPlayer::~SEPlayer() {
  // The output stops before the sound it reads goes away.
  outputUnit->stop();
  outputUnit.reset();
  wave.reset();
}

void SEPlayer::start() {
  startRequest.store(true);
  outputUnit->start();
}

int SEPlayer::setVolume(float volume) { return outputUnit->setVolume(volume); }

// Runs on the audio thread: copies ready-made values, nothing more. One plain
// loop; each frame takes a pending start, reads the switch and copies itself.
int renderer(void* context, uint32_t*, const RenderTimeStamp*, uint32_t, uint32_t frames,
             RenderBufferList* buffers) {
  SEPlayer& player = *static_cast<SEPlayer*>(context);
  const wav& sound = *player.wave;
  const int32_t* data = sound.playData.get();
  const int32_t channels = sound.channels;
  const int32_t total = sound.playFrames * channels;
  int32_t* left = buffers->buffers[0].data;
  int32_t* right = buffers->buffers[1].data;
  std::atomic<bool>& request = player.startRequest;
  // Only this thread touches them, so they live in registers for the call.
  int32_t position = player.position;
  bool playing = player.playing;

  for (uint32_t i = 0; i < frames; ++i) {
    // The plain load keeps the locked exchange off the common path.
    if (request.load(std::memory_order_relaxed) && request.exchange(false, std::memory_order_acquire)) {
      position = 0;
      playing = true;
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
      l = data[position];
      r = channels == 1 ? l : data[position + 1];
      position += channels;
      if (position >= total) {
        position = 0;
        playing = false;
      }
      const uint32_t mask = sixteenBitPlay.load(std::memory_order_relaxed) ? kSixteenBitMask : ~0u;
      l = static_cast<int32_t>(static_cast<uint32_t>(l) & mask);
      r = static_cast<int32_t>(static_cast<uint32_t>(r) & mask);
    }
    left[i] = l;
    right[i] = r;
  }
  player.position = position;
  player.playing = playing;
  return 0;
}
