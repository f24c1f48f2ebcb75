// SPDX-License-Identifier: MIT
#include "DirectDevice.h"

#include <algorithm>

// Decides which sample format carries a file's bits unchanged to a device, and words the refusal
// when none does, when the rate doesn't fit or when the device is busy. The order of the list is
// the order of preference: chooseDirectFormat() walks it and takes the first entry the device
// offers. The functions keep no state and touch no device; what is offered and who holds it come
// in as arguments.
std::vector<std::string> directFormatsFor(int fileBits) {
  // Little-endian integers, as the cards and the USB DACs take them; a
  // narrower container than the file's width would drop its low bits.
  if (fileBits <= 8) return {"U8", "S16_LE", "S24_3LE", "S24_LE", "S32_LE"};
  if (fileBits <= 16) return {"S16_LE", "S24_3LE", "S24_LE", "S32_LE"};
  if (fileBits <= 24) return {"S24_3LE", "S24_LE", "S32_LE"};
  return {"S32_LE"};
}

// The file's list sets the preference, not the order of `offered`: a 16-bit file on a device
// offering S32_LE and S24_3LE gets S24_3LE.
std::string chooseDirectFormat(int fileBits, const std::vector<std::string>& offered) {
  for (const std::string& f : directFormatsFor(fileBits)) {
    if (std::find(offered.begin(), offered.end(), f) != offered.end()) return f;
  }
  return {};
}

namespace {
// Three items become "a, b or c" and a single one stands alone. An empty list gives an empty
// string, so both callers put their own words in its place.
template <typename T, typename Show>
std::string either(const std::vector<T>& items, Show show) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + show(items[i]);
  }
  return text;
}
}  // namespace

std::string formatRefusal(const std::string& device, const std::vector<std::string>& offered) {
  const std::string formats = offered.empty() ? std::string("no format Velmora knows")
                                              : either(offered, [](const std::string& f) { return f; });
  return device + " takes " + formats + " only: nothing is played, to keep the file's bits";
}

std::string rateRefusal(const std::string& device, const std::vector<int>& offered, int fileRate) {
  const std::string rates = offered.empty() ? std::string("none of the usual rates")
                                            : either(offered, [](int r) { return std::to_string(r); }) + " Hz";
  return device + " takes " + rates + " only: nothing is played, to keep the file's " + std::to_string(fileRate) +
         " Hz";
}

// An empty result is how busyText() knows that the holder is no sound server it can name.
std::string soundServerName(const std::string& processName) {
  if (processName == "pipewire") return "PipeWire";
  if (processName == "pulseaudio") return "PulseAudio";
  if (processName == "jackd" || processName == "jackdbus") return "JACK";
  return {};
}

std::string busyText(const std::string& device, const std::string& holder, const std::string& running) {
  const std::string server = soundServerName(holder);
  if (server.empty()) {
    // Not known for a PCM of plugins: a server that runs is named as likely.
    const std::string likely = soundServerName(running);
    return device + " is busy: another program holds it" +
           (likely.empty() ? std::string() : " (" + likely + " runs now, and may be the one)") +
           ", so nothing is played. Close that program, or choose another output in Playback → Output device";
  }
  // Where the server has socket units they are stopped as well, since systemd would start the
  // service again at the next connection.
  std::string stop = "systemctl --user stop " + holder;
  if (holder == "pipewire") stop = "systemctl --user stop pipewire.socket pipewire-pulse.socket pipewire pipewire-pulse";
  if (holder == "pulseaudio") stop = "systemctl --user stop pulseaudio.socket pulseaudio";
  return device + " is busy: " + server + " holds it, so nothing is played. Play through " + server +
         " (Playback → Output device), or stop it first (" + stop + ") to play to " + device + " directly";
}

std::string directDeviceLine(const std::string& format, int rate) {
  return format + ", " + std::to_string(rate) + " Hz";
}
