// SPDX-License-Identifier: MIT
#pragma once

#include "AlsaDirect.h"

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Our output unit: a device that pulls two separate channel buffers of
// 32-bit signed integers through a render callback on the output's thread.
// It plays through SDL2, or, for a device named with kDirectPrefix, to an
// ALSA device directly (AlsaDirect), with nothing converting between.

struct RenderBuffer {
  uint32_t byteSize = 0;
  int32_t* data = nullptr;
};

// Left channel first, then right.
struct RenderBufferList {
  uint32_t count = 2;
  RenderBuffer buffers[2];
};

struct RenderTimeStamp {
  uint64_t sampleTime = 0;  // frames rendered before this call
};

// Fills exactly `frames` values into each of the list's two buffers; returns 0.
using RenderCallback = int (*)(void* context, uint32_t* actionFlags, const RenderTimeStamp* timeStamp,
                               uint32_t busNumber, uint32_t frames, RenderBufferList* buffers);

// Closes an SDL audio device; lets unique_ptr own a device id.
struct DeviceCloser {
  struct pointer {
    SDL_AudioDeviceID id = 0;
    pointer() = default;
    pointer(std::nullptr_t) {}
    explicit pointer(SDL_AudioDeviceID device) : id(device) {}
    explicit operator bool() const { return id != 0; }
    friend bool operator==(pointer a, pointer b) { return a.id == b.id; }
    friend bool operator!=(pointer a, pointer b) { return a.id != b.id; }
  };
  void operator()(pointer device) const;
};

class AudioOutput {
 public:
  static constexpr int kNoError = 0;
  static constexpr int kErrInit = -1;        // SDL's audio subsystem would not start
  static constexpr int kErrOpen = -2;        // no device could be opened
  static constexpr int kErrNoCallback = -3;  // the format was set before the callback
  static constexpr int kErrVolume = -4;      // a volume outside 0.0 to 10.0, or NaN
  static constexpr int kErrRefused = -5;     // the direct device can't take the file as it is

  static constexpr float kMaxVolume = 10.0f;
  // Our stream's name in a sound server, so that its path can be found there.
  static constexpr const char* kStreamName = "Velmora playback";
  // A device name for the direct path: this, then ALSA's name ("hw:1,0").
  static constexpr const char* kDirectPrefix = "alsa-direct:";
  // driver() while playing to an ALSA device directly.
  static constexpr const char* kDirectDriver = "alsa-direct";

  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void setRenderCallback(RenderCallback callback, void* context);
  // The playback device the next setStreamFormat() opens, by SDL's name; empty
  // (the start) for the system's default.
  void setDevice(const std::string& name) { deviceName_ = name; }
  // The bits per sample of the file: the direct path takes only a format that
  // holds them all.
  void setSourceBits(int bits) { sourceBits_ = bits; }
  // Opens the chosen device, paused, for two channels of int32 at `sampleRate`.
  // A named device that won't open gives way to the default.
  int setStreamFormat(int sampleRate);
  // Closes the device and opens `name` instead, paused, at the same rate and
  // volume. Without an open device it only chooses.
  int reopen(const std::string& name);
  // SDL's name of the device now open; empty for the default.
  const std::string& openDevice() const { return openDevice_; }
  // The device asked for, open or not; empty for the default.
  const std::string& chosenDevice() const { return deviceName_; }
  // SDL's audio driver while this output exists, e.g. "pulseaudio".
  std::string driver() const;
  // SDL's playback devices by name, for a choice.
  static std::vector<std::string> deviceNames();
  // The ALSA devices for the direct path, each to be chosen by its `choice`.
  static std::vector<AlsaDirect::Device> directDevices();
  static bool isDirect(const std::string& name);
  // The direct path's last open: the device's own hw_params, or why it
  // refused (then nothing plays, and retrying won't change that).
  const AlsaDirect::Opened& directOpened() const { return directOpened_; }
  bool refused() const { return !directOpened_.reason.empty(); }
  // Starts pulling; repeating it while running changes nothing. Without an
  // open device, or with one that was lost, it does nothing.
  void start();
  // Stops pulling; once it returns no callback runs or follows.
  void stop();
  int setVolume(float volume);
  // Returns once no render call is under way (at once without a device): a
  // call that began before returns first. Main thread.
  void waitForRender();

  bool isOpen() const { return static_cast<bool>(device_) || direct_.isOpen(); }
  // SDL's id of the open device, which its removal event names; 0 for none.
  SDL_AudioDeviceID deviceId() const { return device_ ? device_.get().id : 0; }
  // Whether the open device went away (its sound server died, a card was
  // unplugged): SDL has sent its removal or stopped it. A lost device still
  // calls back, into nothing, until it is stopped. Main thread.
  bool deviceLost();
  // Closes the device, starts SDL's audio afresh (a server that died took
  // SDL's connection with it; one that was missing at launch made SDL choose
  // another driver) and opens the chosen device again, paused, at the last
  // rate asked for. Main thread.
  int restart();
  // SDL's words for the last failure to start audio or open a device.
  const std::string& lastError() const { return lastError_; }
  // The volume last taken by setVolume(); 1.0 until then.
  float volume() const { return static_cast<float>(volume_.load(std::memory_order_relaxed)); }
  uint32_t bufferFrames() const { return bufferFrames_; }
  // Frames SDL asks for in one buffer at `sampleRate`: the smallest power of two
  // lasting 40 ms, so that a desktop sound server never underruns while the switch
  // still acts within a few tens of milliseconds.
  static uint16_t bufferFramesFor(int sampleRate);
  // Outputs that hold an open device now, in the whole process.
  static int openDevices();
  // How many other outputs held a device when this one asked SDL for its own:
  // shows whether the sound before was released first.
  int openElsewhereAtOpen() const { return openElsewhereAtOpen_; }

 private:
  struct Subsystem {
    Subsystem();
    ~Subsystem();
    void restart();
    bool ok = false;
  };
  static void fill(void* self, Uint8* stream, int len);
  static void fillDirect(void* self, int32_t* interleaved, uint32_t frames);
  int openDirect(int sampleRate);
  void closeDirect();
  void useBuffers(uint32_t frames);
  void render(int32_t* interleaved, uint32_t frames);

  Subsystem subsystem_;
  RenderCallback callback_ = nullptr;
  void* context_ = nullptr;
  std::vector<int32_t> left_;
  std::vector<int32_t> right_;
  uint32_t bufferFrames_ = 0;
  int sampleRate_ = 0;
  std::string deviceName_;
  int sourceBits_ = 32;
  AlsaDirect direct_;
  AlsaDirect::Opened directOpened_;
  std::string openDevice_;
  std::string lastError_;
  int openElsewhereAtOpen_ = 0;
  uint64_t sampleTime_ = 0;
  std::atomic<double> volume_{1.0};
  std::unique_ptr<SDL_AudioDeviceID, DeviceCloser> device_;
};
