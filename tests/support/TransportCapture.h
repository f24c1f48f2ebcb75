// SPDX-License-Identifier: MIT
#pragma once

// A sound whose every frame tells its own index, and the reading of what SDL's
// disk driver captured of it: which frames of the sound came out, in which
// order, and where silence came between them. Shows a pause, a stop or a
// seek, and any frame lost or repeated around them.

#include "RiffBuilder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace transport {

constexpr int kStep = 8;  // between the index values, so none is silent

// 24-bit stereo: frame i holds (i + 1) * kStep on the left and its negative
// less 3 on the right; no frame is silent and no two are alike.
inline riff::Bytes sound(int frames, int rate) {
  riff::Bytes data;
  for (int i = 0; i < frames; ++i) {
    riff::put24(data, (i + 1) * kStep);
    riff::put24(data, -(i + 1) * kStep - 3);
  }
  return riff::file({riff::fmt(1, 2, static_cast<uint32_t>(rate), 24), riff::chunk("data", data)});
}

// One stretch of the capture: `length` frames of silence (first < 0), or
// frames first, first + 1, ... of the sound.
struct Piece {
  long first = -1;
  long length = 0;
  bool silent() const { return first < 0; }
};

// The capture (interleaved little-endian int32 stereo) as pieces; a frame
// that is neither silence nor a frame of the sound ends the reading with a
// piece of first -2.
inline std::vector<Piece> read(const std::string& path) {
  std::vector<Piece> pieces;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {{-2, 0}};
  int32_t frame[2];
  while (std::fread(frame, sizeof frame, 1, f) == 1) {
    long index = -1;
    if (frame[0] != 0 || frame[1] != 0) {
      const int32_t left = frame[0] >> 8;
      index = left / kStep - 1;
      if (left % kStep != 0 || index < 0 || frame[1] >> 8 != -left - 3 || (frame[0] & 0xFF) || (frame[1] & 0xFF)) {
        pieces.push_back({-2, 1});
        break;
      }
    }
    Piece* last = pieces.empty() ? nullptr : &pieces.back();
    if (last && index < 0 && last->silent()) {
      ++last->length;
    } else if (last && index >= 0 && !last->silent() && last->first + last->length == index) {
      ++last->length;
    } else {
      pieces.push_back({index, 1});
    }
  }
  std::fclose(f);
  return pieces;
}

// The pieces as text: "0+4096 _512 4096+3904" (first+length, _silence).
inline std::string text(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p.first == -2 ? std::string("?") : p.silent() ? "_" + std::to_string(p.length)
                                                        : std::to_string(p.first) + "+" + std::to_string(p.length);
  }
  return out;
}

// The sound's pieces alone, the silence before, between and after them dropped.
inline std::vector<Piece> sounding(const std::vector<Piece>& pieces) {
  std::vector<Piece> out;
  for (const Piece& p : pieces) {
    if (!p.silent() || p.first == -2) out.push_back(p);
  }
  return out;
}

// How many stretches of silence lie between pieces of sound.
inline int gaps(const std::vector<Piece>& pieces) {
  int count = 0;
  bool sounded = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].silent()) {
      sounded = true;
    } else if (sounded && i + 1 < pieces.size()) {
      ++count;
    }
  }
  return count;
}

}  // namespace transport
