// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// What a loaded sound was in its file, beyond its samples: the container,
// what the file's own check said of the decoded samples, and its tags.

enum class SoundFormat { wav, flac, aiff, aifc };

// A FLAC stream carries the MD5 of its samples; the other formats carry
// nothing to check against.
struct Integrity {
  enum class Kind {
    notChecked,    // WAV and AIFF: nothing to check
    md5Matches,    // every frame decoded and the samples' MD5 is the stream's
    noMd5,         // the stream's MD5 is all zeros, as some encoders leave it
    damagedFrame,  // a frame failed its CRC or was lost; it plays as silence
    md5Differs,    // every frame decoded, yet the MD5 isn't the stream's
  };
  Kind kind = Kind::notChecked;
  int64_t frame = 0;        // damagedFrame: the first damaged frame, from 0
  int64_t firstSample = 0;  // damagedFrame: where that frame starts
  int32_t sampleRate = 0;   // to say that as a time

  bool damaged() const { return kind == Kind::damagedFrame || kind == Kind::md5Differs; }
};

struct SoundTags {
  std::string title;
  std::string artist;
  std::string album;
};

// The facts line for a checked file ("FLAC: decoded bit-exact (its MD5
// matches)"); empty when there was nothing to check or it is damaged.
std::string integrityFactsLine(const Integrity& integrity);
// What is wrong with a damaged file: the frame and its start time, or the
// MD5. The alert's text, and after "Damaged: " the status bar's.
std::string damageText(const Integrity& integrity);
std::string damageAlertText(const Integrity& integrity);
std::string damageStatusText(const Integrity& integrity);
// 3.2155 s as "0:03.215", an hour and more as "1:02:03.215".
std::string clockText(int64_t sample, int32_t sampleRate);
