// SPDX-License-Identifier: MIT
#pragma once

#include "WavTypes.h"
#include "wav.h"

#include <cstdint>
#include <cstdio>
#include <memory>

// An AIFF or AIFF-C file (uncompressed: NONE and twos most significant byte
// first, sowt least significant first) of 1 to 32 bits, read whole into
// left-justified 32-bit values by the same reader as a WAV file's data. The
// stream stays the caller's.
std::unique_ptr<wav> readAiff(FILE* stream, WavProblem& problem, int64_t maxValues);
