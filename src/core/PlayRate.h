// SPDX-License-Identifier: MIT
#pragma once

#include "PipeWireClock.h"
#include "RateConverter.h"
#include "WavTypes.h"

#include <QString>

#include <cstdint>

class wav;

// How a file above the rates outputs commonly take (192 kHz, DXD's 352.8
// and 384 kHz) plays: at its own rate where the output runs at it, else at
// a half or a quarter of it, filtered by the resampler first. Dropping
// frames instead would fold everything above the lower rate's Nyquist
// frequency into the audible band.
namespace playrate {

// The highest rate played without asking the output whether it takes more.
constexpr int32_t kUsualTop = kUsualTopRate;
// The highest rate a file may have: a quarter of it is still at least 88.2 kHz.
constexpr int32_t kHighest = 384000;

// 176.4, 192, 352.8 and 384 kHz: a whole power of two above 88.2 or 96 kHz.
bool lowerable(int32_t fileRate);
// What a file at `fileRate` plays at on an output that runs at `outputTop`
// at most: its own rate when that fits, else halved until it does.
int32_t playRateFor(int32_t fileRate, int32_t outputTop);
// The highest rate a PipeWire graph runs a stream at without resampling it:
// its forced rate, else the highest of its allowed rates; the usual top where
// the clock isn't known or allows no more.
int32_t outputTop(const PipeWireClock& clock);
// "192 kHz file, played at 96 kHz (filtered by Velmora)"; empty when the
// file plays at its own rate.
QString filteredText(int32_t fileRate, int32_t playRate);

// The job that brings `sound` (read at its file's rate) to `playRate` with
// the resampler's anti-alias filter.
RateConversion job(const wav& sound, int32_t playRate);
// Puts the job's result in place of the sound's values: playData, playRate,
// playFrames and usedBits follow.
void adopt(wav& sound, SampleArray lowered, int32_t playRate);

}  // namespace playrate
