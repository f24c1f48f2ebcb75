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

SEPlayer::SEPlayer(const char* path, const std::string& device) : SEPlayer(std::make_unique<wav>(path), device) {}

SEPlayer::SEPlayer(std::unique_ptr<wav> sound, const std::string& device) : wave(std::move(sound)) {
  position = 0;
  playing = false;
  startRequest.store(false);
  outputUnit = std::make_unique<AudioOutput>();
  outputUnit->setRenderCallback(&renderer, this);
  outputUnit->setDevice(device);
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

// Frames per block of the stereo loop; the vector copy takes four at a time.
constexpr uint32_t kBlock = 16;
static_assert(kBlock % 4 == 0, "blocks hold whole groups of four frames");

// kBlock stereo frames under one mask: each frame's two values go to their
// own channel.
inline void copyStereoBlock(const int32_t* src, int32_t* left, int32_t* right, uint32_t mask) {
#if defined(__SSE2__)
  const __m128 m = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(mask)));
  for (uint32_t j = 0; j < kBlock; j += 4) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j + 4)));
    const __m128 l = _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), m);
    const __m128 r = _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + j), _mm_castps_si128(l));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + j), _mm_castps_si128(r));
  }
#else
  for (uint32_t j = 0; j < kBlock; ++j) {
    left[j] = static_cast<int32_t>(static_cast<uint32_t>(src[2 * j]) & mask);
    right[j] = static_cast<int32_t>(static_cast<uint32_t>(src[2 * j + 1]) & mask);
  }
#endif
}

// Copies up to `count` frames from `src`, none of them the sound's last, and
// stops before the first frame that finds a start request pending. Channels
// is 1, 2, or 0 for `stride` channels. Returns the frames copied.
template <int Channels>
uint32_t copyFrames(const std::atomic<bool>& request, const int32_t* src, int32_t stride, int32_t* left,
                    int32_t* right, uint32_t count) {
  const std::atomic<bool>& sixteenBit = sixteenBitPlay;
  const int32_t step = Channels != 0 ? Channels : stride;
  uint32_t k = 0;
  // Frame by frame up to `end`; false if it stopped at a pending request.
  auto frameByFrame = [&](uint32_t end) {
    for (; k < end; ++k) {
      if (request.load(std::memory_order_relaxed)) return false;
      const uint32_t mask = frameMask(sixteenBit);
      const int32_t* frame = src + static_cast<ptrdiff_t>(step) * k;
      const uint32_t l = static_cast<uint32_t>(frame[0]);
      const uint32_t r = Channels == 1 ? l : static_cast<uint32_t>(frame[1]);
      left[k] = static_cast<int32_t>(l & mask);
      right[k] = static_cast<int32_t>(r & mask);
    }
    return true;
  };
  if (Channels == 2) {
    // Each frame of a block still has its own load of the request and of the
    // switch; they are only all made before the block is copied, which the
    // output cannot show. A block where a request is pending or the switch
    // changed goes frame by frame, loading again.
    while (k + kBlock <= count) {
      uint32_t anyPending = 0;
      uint32_t onCount = 0;
      for (uint32_t j = 0; j < kBlock; ++j) {
        anyPending |= request.load(std::memory_order_relaxed);
        onCount += sixteenBit.load(std::memory_order_relaxed);
      }
      if (anyPending != 0) break;
      if (onCount == 0 || onCount == kBlock) {
        copyStereoBlock(src + 2 * static_cast<ptrdiff_t>(k), left + k, right + k, onCount ? kSixteenBitMask : ~0u);
        k += kBlock;
      } else if (!frameByFrame(k + kBlock)) {
        return k;
      }
    }
  }
  frameByFrame(count);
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
