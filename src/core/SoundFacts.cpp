// SPDX-License-Identifier: MIT
#include "SoundFacts.h"

#include <cstdio>

// Turns a sample position or the outcome of a file's integrity check into English text. An empty
// string means there is nothing to say, and callers can test for that. The damage texts share
// damageText() where the wording allows, and clockText() gives them their times.
std::string clockText(int64_t sample, int32_t sampleRate) {
  if (sampleRate <= 0 || sample < 0) return "0:00.000";
  // Whole milliseconds, rounded down, so a frame is never said to start later than it does.
  const int64_t ms = sample * 1000 / sampleRate;
  // For ms = 3723215, hours is 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3 and rest 215, giving
  // "1:02:03.215".
  const int64_t hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, rest = ms % 1000;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(rest));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(rest));
  }
  return text;
}

std::string integrityFactsLine(const Integrity& integrity) {
  switch (integrity.kind) {
    case Integrity::Kind::md5Matches: return "FLAC: decoded bit-exact (its MD5 matches)";
    case Integrity::Kind::noMd5: return "FLAC: can't be verified: the file holds no MD5";
    default: return {};
  }
}

std::string damageText(const Integrity& integrity) {
  if (integrity.kind == Integrity::Kind::md5Differs) {
    return "the MD5 differs: the decoded samples are not the ones encoded";
  }
  if (integrity.kind != Integrity::Kind::damagedFrame) return {};
  // Frame 12 starting at sample 49152 and 44100 Hz gives 1114 ms, so "frame 12 at 0:01.114".
  return "frame " + std::to_string(integrity.frame) + " at " + clockText(integrity.firstSample, integrity.sampleRate);
}

std::string damageAlertText(const Integrity& integrity) {
  if (integrity.kind == Integrity::Kind::md5Differs) {
    return "This FLAC file is damaged: " + damageText(integrity) + ".";
  }
  // A damaged frame gets its own sentence here, to add how frames are counted and what is heard in
  // place of the loss.
  if (integrity.kind != Integrity::Kind::damagedFrame) return {};
  return "This FLAC file is damaged: frame " + std::to_string(integrity.frame) + " (counted from 0), which starts at " +
         clockText(integrity.firstSample, integrity.sampleRate) +
         ", could not be decoded. What could not be decoded plays as silence.";
}

std::string damageStatusText(const Integrity& integrity) {
  const std::string what = damageText(integrity);
  return what.empty() ? std::string() : "Damaged: " + what;
}
