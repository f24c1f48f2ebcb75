// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// The rules of the direct path to an ALSA device, apart from alsa-lib: which
// of a device's formats carries a file's bits unchanged, and the words for a
// device that can't, or is busy. Formats go by ALSA's names ("S24_3LE").

// The formats that hold every bit of a `fileBits` file, the narrowest first:
// a 24-bit file goes as S24_3LE, S24_LE or S32_LE, a 32-bit one only as S32_LE.
std::vector<std::string> directFormatsFor(int fileBits);
// The first of directFormatsFor(fileBits) the device offers; empty if none.
std::string chooseDirectFormat(int fileBits, const std::vector<std::string>& offered);

// "hw:1,0 takes S16_LE only: nothing is played, to keep the file's bits"
std::string formatRefusal(const std::string& device, const std::vector<std::string>& offered);
// "hw:1,0 takes 48000 Hz only: nothing is played, to keep the file's 44100 Hz"
std::string rateRefusal(const std::string& device, const std::vector<int>& offered, int fileRate);
// A device another program holds; `holder` is the holding process's name
// where the kernel tells it (a hw: device), else empty; `running` a sound
// server's process name that runs now ("pipewire", "pulseaudio", "jackd"),
// which may be the holder, or empty.
std::string busyText(const std::string& device, const std::string& holder, const std::string& running = {});

// The name to show for a sound server's process name: "PipeWire", "PulseAudio", "JACK"; empty for others.
std::string soundServerName(const std::string& processName);

// The hw_params' stage name for a direct device: "S24_3LE, 44100 Hz".
std::string directDeviceLine(const std::string& format, int rate);
