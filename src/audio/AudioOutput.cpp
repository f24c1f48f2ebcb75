// SPDX-License-Identifier: MIT
#include "AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {
// Opened on the main thread, closed there or on the retirement thread; read by any.
std::atomic<int> devicesOpen{0};
}  // namespace

void DeviceCloser::operator()(pointer device) const {
  SDL_CloseAudioDevice(device.id);
  devicesOpen.fetch_sub(1, std::memory_order_relaxed);
}

int AudioOutput::openDevices() { return devicesOpen.load(std::memory_order_relaxed); }

AudioOutput::Subsystem::Subsystem() {
  // SDL would otherwise take SIGINT and SIGTERM for an event loop we do not run.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Velmora");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kStreamName);
  // SDL tells of a lost device only through its event queue.
  ok = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0;
}

AudioOutput::Subsystem::~Subsystem() {
  if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
}

// SDL picks and connects its driver when its audio starts, so a fresh start
// is the only way to a server that came (back) since. It counts its users:
// this is a fresh start while this output is the only one.
void AudioOutput::Subsystem::restart() {
  if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
  ok = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0;
}

AudioOutput::AudioOutput() {
  if (!subsystem_.ok) {
    lastError_ = SDL_GetError();
    std::fprintf(stderr, "SDL audio: %s\n", lastError_.c_str());
  }
}

AudioOutput::~AudioOutput() {
  stop();
  device_.reset();
  closeDirect();
}

void AudioOutput::closeDirect() {
  if (!direct_.isOpen()) return;
  direct_.close();
  devicesOpen.fetch_sub(1, std::memory_order_relaxed);
}

void AudioOutput::setRenderCallback(RenderCallback callback, void* context) {
  callback_ = callback;
  context_ = context;
}

// SDL's pulseaudio driver keeps about one buffer queued in the server, so one
// buffer must outlast the audio thread's worst wake-up delay on a busy machine.
// Buffers of about 21 ms (1024 frames at 44.1 kHz, 2048 at 96 kHz) now and then let
// runs of silence in; buffers of 40 ms or more did not. Longer buffers only slow
// the switch down.
uint16_t AudioOutput::bufferFramesFor(int sampleRate) {
  constexpr int64_t kMinBufferMs = 40;
  constexpr uint32_t kMaxFrames = 32768;  // the largest power of two SDL's count can hold
  uint32_t frames = 256;
  while (frames < kMaxFrames && int64_t{frames} * 1000 < int64_t{sampleRate} * kMinBufferMs) frames *= 2;
  return static_cast<uint16_t>(frames);
}

bool AudioOutput::isDirect(const std::string& name) { return name.rfind(kDirectPrefix, 0) == 0; }

std::vector<AlsaDirect::Device> AudioOutput::directDevices() {
  std::vector<AlsaDirect::Device> devices = AlsaDirect::devices();
  for (AlsaDirect::Device& d : devices) d.choice = kDirectPrefix + d.name;
  return devices;
}

void AudioOutput::useBuffers(uint32_t frames) {
  bufferFrames_ = std::max<uint32_t>(frames, 1);
  left_.assign(bufferFrames_, 0);
  right_.assign(bufferFrames_, 0);
}

// Never the default instead: the listener asked for this device and no other
// path, and a refusal plays nothing.
int AudioOutput::openDirect(int sampleRate) {
  openElsewhereAtOpen_ = openDevices();
  const std::string alsaName = deviceName_.substr(std::strlen(kDirectPrefix));
  directOpened_ = direct_.open(alsaName, sampleRate, sourceBits_, bufferFramesFor(sampleRate));
  if (!directOpened_.ok) {
    lastError_ = directOpened_.reason;
    std::fprintf(stderr, "ALSA: %s\n", lastError_.c_str());
    return kErrRefused;
  }
  lastError_.clear();
  directOpened_.reason.clear();
  openDevice_ = deviceName_;
  useBuffers(bufferFramesFor(sampleRate));
  devicesOpen.fetch_add(1, std::memory_order_relaxed);
  return kNoError;
}

int AudioOutput::setStreamFormat(int sampleRate) {
  // Kept for restart(), also when this open fails.
  sampleRate_ = sampleRate;
  if (!callback_) return kErrNoCallback;
  device_.reset();
  closeDirect();
  if (isDirect(deviceName_)) return openDirect(sampleRate);
  if (!subsystem_.ok) return kErrInit;

  SDL_AudioSpec want{};
  want.freq = sampleRate;
  want.format = AUDIO_S32SYS;
  want.channels = 2;
  want.samples = bufferFramesFor(sampleRate);
  want.callback = &AudioOutput::fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  openElsewhereAtOpen_ = openDevices();
  // No changes allowed: SDL converts for the device only where it must.
  SDL_AudioDeviceID id = 0;
  openDevice_.clear();
  if (!deviceName_.empty()) {
    id = SDL_OpenAudioDevice(deviceName_.c_str(), 0, &want, &have, 0);
    if (id != 0) openDevice_ = deviceName_;
  }
  if (id == 0) id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    lastError_ = SDL_GetError();
    std::fprintf(stderr, "SDL audio: %s\n", lastError_.c_str());
    return kErrOpen;
  }
  lastError_.clear();
  // The channel buffers exist before the first callback can run.
  useBuffers(have.samples);
  device_.reset(DeviceCloser::pointer(id));
  devicesOpen.fetch_add(1, std::memory_order_relaxed);
  return kNoError;
}

int AudioOutput::reopen(const std::string& name) {
  setDevice(name);
  if (!isOpen() && !refused()) return kNoError;
  // Closing waits for a running callback, so the buffers are free to replace.
  stop();
  return setStreamFormat(sampleRate_);
}

std::string AudioOutput::driver() const {
  if (isDirect(deviceName_)) return kDirectDriver;
  const char* name = subsystem_.ok ? SDL_GetCurrentAudioDriver() : nullptr;
  return name ? name : "";
}

std::vector<std::string> AudioOutput::deviceNames() {
  const Subsystem subsystem;
  std::vector<std::string> names;
  if (!subsystem.ok) return names;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  }
  return names;
}

void AudioOutput::waitForRender() {
  direct_.waitForFill();
  // SDL holds the device's lock around each callback.
  if (!device_) return;
  SDL_LockAudioDevice(device_.get().id);
  SDL_UnlockAudioDevice(device_.get().id);
}

void AudioOutput::start() {
  // A lost device would call back into nothing: the position would move in silence.
  if (deviceLost()) return;
  if (device_) SDL_PauseAudioDevice(device_.get().id, 0);
  if (direct_.isOpen()) direct_.start(&AudioOutput::fillDirect, this);
}

bool AudioOutput::deviceLost() {
  if (direct_.isOpen()) return direct_.failed();
  if (!device_) return false;
  const SDL_AudioDeviceID id = device_.get().id;
  bool removed = false;
  SDL_Event event;
  // Only the audio events: nothing else of SDL's runs in this program.
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED) > 0) {
    if (event.type == SDL_AUDIODEVICEREMOVED && !event.adevice.iscapture && event.adevice.which == id) removed = true;
  }
  // Paused is SDL_AUDIO_PAUSED; only a device SDL gave up on is stopped.
  return removed || SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
}

int AudioOutput::restart() {
  stop();
  device_.reset();
  closeDirect();
  if (isDirect(deviceName_)) return setStreamFormat(sampleRate_);
  subsystem_.restart();
  if (!subsystem_.ok) {
    lastError_ = SDL_GetError();
    return kErrInit;
  }
  return setStreamFormat(sampleRate_);
}

void AudioOutput::stop() {
  // SDL pauses under the device lock, which a running callback holds; the
  // direct path's thread is joined.
  if (device_) SDL_PauseAudioDevice(device_.get().id, 1);
  direct_.stop();
}

int AudioOutput::setVolume(float volume) {
  if (!(volume >= 0.0f && volume <= kMaxVolume)) return kErrVolume;
  volume_.store(volume, std::memory_order_relaxed);
  return kNoError;
}

void AudioOutput::fill(void* self, Uint8* stream, int len) {
  static_cast<AudioOutput*>(self)->render(reinterpret_cast<int32_t*>(stream),
                                          static_cast<uint32_t>(len) / (2 * sizeof(int32_t)));
}

void AudioOutput::fillDirect(void* self, int32_t* interleaved, uint32_t frames) {
  static_cast<AudioOutput*>(self)->render(interleaved, frames);
}

namespace {
// A volume as the exact fraction factor / 2^shift. Every float volume is one
// such fraction with a 24-bit factor, so a sample times the factor is exact in
// 64 bits and the product is rounded once, with no error from a double's 53 bits.
struct Gain {
  int64_t factor;
  int shift;
};

Gain gainOf(double volume) {
  int exponent = 0;
  const double mantissa = std::frexp(volume, &exponent);  // in [0.5, 1), or 0
  // Beyond a shift of 56 every product is below half a step and rounds to 0,
  // so a smaller volume may keep 62 and stay inside int64's shifts.
  return {static_cast<int64_t>(std::ldexp(mantissa, 24)), std::min(24 - exponent, 62)};
}

// To the nearest integer, halves away from zero; saturated at full scale.
inline int32_t scaled(int32_t value, Gain gain) {
  const int64_t product = value * gain.factor;
  const int64_t half = int64_t{1} << (gain.shift - 1);
  const int64_t rounded = product >= 0 ? (product + half) >> gain.shift : -((half - product) >> gain.shift);
  return static_cast<int32_t>(std::clamp<int64_t>(rounded, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

// Runs on SDL's audio thread: no allocation, no lock, no I/O.
void AudioOutput::render(int32_t* out, uint32_t frames) {
  const double volume = volume_.load(std::memory_order_relaxed);
  const Gain gain = gainOf(volume);
  while (frames > 0) {
    const uint32_t n = std::min(frames, bufferFrames_);
    RenderBufferList list;
    list.buffers[0] = {n * static_cast<uint32_t>(sizeof(int32_t)), left_.data()};
    list.buffers[1] = {n * static_cast<uint32_t>(sizeof(int32_t)), right_.data()};
    uint32_t flags = 0;
    const RenderTimeStamp time{sampleTime_};
    callback_(context_, &flags, &time, 0, n, &list);
    sampleTime_ += n;
    // Exactly 1.0 must pass every value unchanged, which float multiplication would not.
    if (volume == 1.0) {
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = left_[i];
        out[2 * i + 1] = right_[i];
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = scaled(left_[i], gain);
        out[2 * i + 1] = scaled(right_[i], gain);
      }
    }
    out += 2 * n;
    frames -= n;
  }
}
