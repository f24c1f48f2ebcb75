#include "SEPlayer.h"

#include "ErrAlert.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {
// The switch is read anew for every frame; its value becomes the frame's mask.
inline uint32_t frameMask(const std::atomic<bool>& sixteenBit) {
  return sixteenBit.load(std::memory_order_relaxed) ? kSixteenBitMask : ~0u;
}

// Frames per block of the stereo loop.
constexpr uint32_t kBlock = 16;

// Stereo frames with one mask for all: the values of each frame go to their
// own channel.
inline void copyStereo(const int32_t* src, int32_t* left, int32_t* right, uint32_t frames, uint32_t mask) {
#if defined(__SSE2__)
  const __m128 m = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(mask)));
  for (uint32_t j = 0; j + 4 <= frames; j += 4) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j + 4)));
    _mm_storeu_ps(reinterpret_cast<float*>(left + j), _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), m));
    _mm_storeu_ps(reinterpret_cast<float*>(right + j), _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), m));
  }
  static_assert(kBlock % 4 == 0, "the vector loop takes four frames at a time");
#else
  for (uint32_t j = 0; j < frames; ++j) {
    left[j] = static_cast<int32_t>(static_cast<uint32_t>(src[2 * j]) & mask);
    right[j] = static_cast<int32_t>(static_cast<uint32_t>(src[2 * j + 1]) & mask);
  }
#endif
}

// Copies up to `count` frames from `src` that are neither the sound's last
// frame nor one that has a start request to take; stops before the first
// frame that finds a request pending. Channels is 1, 2, or 0 for `stride`
// channels. Returns the frames copied.
template <int Channels>
uint32_t copyFrames(const std::atomic<bool>& request, const int32_t* src, int32_t stride, int32_t* left,
                    int32_t* right, uint32_t count) {
  const std::atomic<bool>& sixteenBit = sixteenBitPlay;
  const int32_t step = Channels != 0 ? Channels : stride;
  uint32_t k = 0;
  if (Channels == 2) {
    // Every frame of a block still gets its own look at the request and the
    // switch, only all of them before the block's copy, which nothing can
    // tell apart. A block where a request is pending or the switch changes
    // goes frame by frame below, which looks again.
    for (; k + kBlock <= count; k += kBlock) {
      // Four sums side by side keep the loads from waiting on one another.
      uint32_t pending[4] = {};
      uint32_t on[4] = {};
#pragma GCC unroll 4
      for (uint32_t j = 0; j < kBlock; ++j) {
        pending[j % 4] |= request.load(std::memory_order_relaxed);
        on[j % 4] += sixteenBit.load(std::memory_order_relaxed);
      }
      const uint32_t anyPending = (pending[0] | pending[1]) | (pending[2] | pending[3]);
      const uint32_t onCount = (on[0] + on[1]) + (on[2] + on[3]);
      if (anyPending != 0 || (onCount != 0 && onCount != kBlock)) break;
      copyStereo(src + 2 * static_cast<ptrdiff_t>(k), left + k, right + k, kBlock, onCount ? kSixteenBitMask : ~0u);
    }
  }
  for (; k < count; ++k) {
    if (request.load(std::memory_order_relaxed)) break;
    const uint32_t mask = frameMask(sixteenBit);
    const int32_t* frame = src + static_cast<ptrdiff_t>(step) * k;
    const uint32_t l = static_cast<uint32_t>(frame[0]);
    const uint32_t r = Channels == 1 ? l : static_cast<uint32_t>(frame[1]);
    left[k] = static_cast<int32_t>(l & mask);
    right[k] = static_cast<int32_t>(r & mask);
  }
  return k;
}
}  // namespace

// Runs on the audio thread: copies ready-made values, nothing more.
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

  uint32_t i = 0;
  while (i < frames) {
    // Runs of frames that change no state take a tight loop; the frame that
    // takes a request or ends the sound takes the full rule below.
    if (playing) {
      const int32_t beforeLast = (total - position) / channels - 1;
      if (beforeLast > 0) {
        const uint32_t n = std::min(frames - i, static_cast<uint32_t>(beforeLast));
        const int32_t* src = data + position;
        uint32_t k;
        if (channels == 2) {
          k = copyFrames<2>(request, src, 2, left + i, right + i, n);
        } else if (channels == 1) {
          k = copyFrames<1>(request, src, 1, left + i, right + i, n);
        } else {
          k = copyFrames<0>(request, src, channels, left + i, right + i, n);
        }
        i += k;
        position += static_cast<int32_t>(k) * channels;
        if (i == frames) break;
      }
    } else {
      while (i < frames && !request.load(std::memory_order_relaxed)) {
        left[i] = 0;
        right[i] = 0;
        ++i;
      }
      if (i == frames) break;
    }

    int32_t l = 0;
    int32_t r = 0;
    // The plain load keeps the locked exchange off the common path.
    if (request.load(std::memory_order_relaxed) && request.exchange(false, std::memory_order_acquire)) {
      position = 0;
      playing = true;
    }
    if (playing) {
      if (total - position < channels) {
        // Only a sound without frames gets here.
        position = 0;
        playing = false;
      } else {
        // Mono goes to both channels; more than two channels give their first two.
        l = data[position];
        r = channels == 1 ? l : data[position + 1];
        position += channels;
        if (position >= total) {
          position = 0;
          playing = false;
        }
        const uint32_t mask = frameMask(sixteenBitPlay);
        l = static_cast<int32_t>(static_cast<uint32_t>(l) & mask);
        r = static_cast<int32_t>(static_cast<uint32_t>(r) & mask);
      }
    }
    left[i] = l;
    right[i] = r;
    ++i;
  }
  player.position = position;
  player.playing = playing;
  return 0;
}
