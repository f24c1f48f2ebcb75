// SPDX-License-Identifier: MIT
#pragma once

#include "WavTypes.h"
#include "wav.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

// The one door every sound file comes in by. The format is told by the
// file's first bytes, never by its name: RIFF/WAVE, FLAC (after an ID3v2 tag
// too), AIFF and AIFF-C. A file of a kind Velmora can't play is named in
// the problem ("an MP3 file"); bytes of no known kind go to the WAV reader,
// whose messages say what it missed.

// The player indexes playData with a signed 32-bit position.
constexpr int64_t kMaxSoundValues = std::numeric_limits<int32_t>::max();

std::unique_ptr<wav> loadSound(const char* path, WavProblem& problem);
// From an open stream (a memory stream, say), which stays the caller's.
// `maxValues` may bound the sound below the player's own limit.
std::unique_ptr<wav> readSound(FILE* stream, WavProblem& problem, int64_t maxValues = kMaxSoundValues);

enum class SoundKind { wav, flac, aiff, unplayable, unknown };
// What the first bytes of a file say it is; for an unplayable kind, `name`
// says what ("an MP3 file"). 16 bytes are enough, and fewer are taken.
SoundKind soundKindOf(const uint8_t* head, size_t n, const char** name = nullptr);
