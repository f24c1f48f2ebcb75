// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A sink node of PipeWire's that is an ALSA device (api.alsa.pcm.sink), as
// PipeWire itself reports it: the format it negotiated with the device (the
// node's Format param) and the node's api.alsa.* properties.
struct PipeWireDevice {
  // False until the node's Format is known, or when it can't be; `unknownReason` says why.
  bool known = false;
  std::string unknownReason;
  std::string node;    // node.name, which is the sink's name in the PulseAudio interface
  std::string format;  // ALSA's name for it ("S24_3LE"), from SPA's ("S24LE")
  int rate = 0;
  int channels = 0;
  std::string alsaPath;  // api.alsa.path: "hw:1,0", "front:1", or a PCM of the user's
  std::string card;      // api.alsa.pcm.card, where the path is a card's
  std::string cardName;  // alsa.card_name

  bool operator==(const PipeWireDevice& o) const {
    return known == o.known && node == o.node && format == o.format && rate == o.rate && channels == o.channels &&
           alsaPath == o.alsaPath && card == o.card && cardName == o.cardName;
  }
};

// ALSA's name of a format by SPA's short name: "S24LE" (three bytes) is
// "S24_3LE", "S24_32LE" is "S24_LE", "F32LE" is "FLOAT_LE"; empty for one
// without an ALSA twin.
std::string alsaFormatOfSpa(const std::string& spaName);
