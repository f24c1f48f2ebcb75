#pragma once

#include "AudioOutput.h"
#include "wav.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The 16-bit switch, shared by every player: while set, the render callback
// keeps only the top 16 bits of each value.
extern std::atomic<bool> sixteenBitPlay;

// One loaded sound bound to one output. Construction loads the file (a bad
// file ends the process) and prepares the output; playback waits for start().
class SEPlayer {
 public:
  // `device` is SDL's name of the playback device; empty for the default.
  explicit SEPlayer(const char* path, const std::string& device = {});
  // Binds an already loaded sound; the path constructor ends up here.
  explicit SEPlayer(std::unique_ptr<wav> sound, const std::string& device = {});
  ~SEPlayer();
  SEPlayer(const SEPlayer&) = delete;
  SEPlayer& operator=(const SEPlayer&) = delete;

  // Plays from the first value, whether or not the sound is playing.
  void start();
  // 0 when the output took the volume, else the output's status.
  int setVolume(float volume);

  // Read and written by renderer() alone once the player is constructed.
  int32_t position = 0;
  bool playing = false;
  std::atomic<bool> startRequest{false};
  std::unique_ptr<wav> wave;
  std::unique_ptr<AudioOutput> outputUnit;
  // Status of setting the stream format; non-zero means Play does nothing.
  int formatStatus = 0;
};

int renderer(void* context, uint32_t* actionFlags, const RenderTimeStamp* timeStamp, uint32_t busNumber,
             uint32_t frames, RenderBufferList* buffers);
