// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct _snd_pcm;  // alsa-lib's snd_pcm_t, kept out of the headers that include this one

// A playback device opened with alsa-lib itself, with nothing between us and
// it: no plug, no resampler, no format conversion by alsa-lib. It takes the
// file's rate and a format that holds the file's bits as they are, or it
// refuses and plays nothing. A thread of its own pulls interleaved int32
// frames from a fill function and writes them in the device's format.
class AlsaDirect {
 public:
  // Pulls `frames` stereo frames of int32 into `interleaved`; on the
  // output's thread, as a render callback.
  using Fill = void (*)(void* context, int32_t* interleaved, uint32_t frames);

  struct Device {
    std::string name;         // what snd_pcm_open takes: "hw:1,0", or a PCM the user defined
    std::string description;  // the card's and device's names, or "defined in ~/.asoundrc"
    std::string choice;       // the output's name for it, to choose it by (AudioOutput::kDirectPrefix + name)
  };
  // The cards' playback devices as hw: names (never plughw:, which
  // converts), then the PCMs of ~/.asoundrc and /etc/asound.conf.
  static std::vector<Device> devices();

  // What an open found out.
  struct Opened {
    bool ok = false;
    bool busy = false;  // another program holds the device
    // Why nothing plays: the status bar's words; empty when ok.
    std::string reason;
    // Once ok, from snd_pcm_hw_params_current: ALSA's name and the rate.
    std::string format;
    int rate = 0;
    // Every format the device takes (for the words of a refusal).
    std::vector<std::string> offered;
  };

  AlsaDirect() = default;
  ~AlsaDirect();
  AlsaDirect(const AlsaDirect&) = delete;
  AlsaDirect& operator=(const AlsaDirect&) = delete;

  // Opens `name` for two channels at exactly `rate`, in a format that keeps
  // `fileBits` unchanged, with buffers of about `periodFrames`.
  Opened open(const std::string& name, int rate, int fileBits, uint32_t periodFrames);
  bool isOpen() const { return static_cast<bool>(pcm_); }
  // Starts the thread; again while running changes nothing.
  void start(Fill fill, void* context);
  // Stops the thread: once this returns, fill is called no more. What was
  // queued is dropped, so that a pause is heard at once.
  void stop();
  void close();
  // Returns once a fill under way when called has returned.
  void waitForFill() const;
  // The device failed while playing (unplugged): the thread ended.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  struct Closer {
    void operator()(_snd_pcm* pcm) const;
  };
  void run();

  std::unique_ptr<_snd_pcm, Closer> pcm_;
  int format_ = -1;  // snd_pcm_format_t
  uint32_t period_ = 0;
  std::vector<int32_t> frames_;
  std::vector<unsigned char> bytes_;
  Fill fill_ = nullptr;
  void* context_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  // Odd while the thread is in fill_: counted up as it goes in and out.
  std::atomic<uint64_t> fills_{0};
};
