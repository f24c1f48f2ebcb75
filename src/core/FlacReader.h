// SPDX-License-Identifier: MIT
#pragma once

#include "WavTypes.h"
#include "wav.h"

#include <cstdint>
#include <cstdio>
#include <memory>

// A FLAC file decoded whole by libFLAC into left-justified 32-bit values,
// and checked against the MD5 its STREAMINFO holds. A file of more than
// 8 MiB is cut at frame boundaries into one part per core (up to 16), each
// decoded by a decoder of its own, while one more thread hashes the parts'
// samples in order right behind them. A damaged frame doesn't refuse the
// file: the sound says which frame it was, and it plays as silence.
//
// `maxValues` bounds the values the sound may hold (the fuzzer sets it lower
// than the player's own limit). The stream stays the caller's.
std::unique_ptr<wav> readFlac(FILE* stream, WavProblem& problem, int64_t maxValues);
