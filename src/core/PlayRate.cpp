// SPDX-License-Identifier: MIT
#include "PlayRate.h"

#include "wav.h"

#include <algorithm>

namespace playrate {

namespace {
// The OR of every value, as the reader gives it.
uint32_t usedBitsOf(const int32_t* v, int64_t n) {
  uint32_t used = 0;
  // A bit stays 0 only if no value sets it, so the low zero bits show resolution left unused. No
  // values give 0.
  for (int64_t i = 0; i < n; ++i) used |= static_cast<uint32_t>(v[i]);
  return used;
}
}  // namespace

bool lowerable(int32_t fileRate) { return lowerableRate(fileRate); }

int32_t playRateFor(int32_t fileRate, int32_t outputTop) {
  if (!lowerable(fileRate)) return fileRate;
  // With outputTop at 192000, 384000 is halved once. The kUsualTop test ends the halving even when
  // outputTop is lower still.
  int32_t rate = fileRate;
  while (rate > outputTop && rate > kUsualTop) rate /= 2;
  return rate;
}

int32_t outputTop(const PipeWireClock& clock) {
  if (!clock.known) return kUsualTop;
  // A forced rate overrides the allowed list, even a higher entry in it; one below kUsualTop still
  // gives kUsualTop.
  if (clock.forceRate > 0) return std::max(kUsualTop, clock.forceRate);
  int32_t top = kUsualTop;
  for (const int r : clock.allowedRates) top = std::max(top, r);
  return top;
}

QString filteredText(int32_t fileRate, int32_t playRate) {
  if (fileRate == playRate) return {};
  const auto khz = [](int32_t r) { return QString::number(r / 1000.0, 'g', 4) + QStringLiteral(" kHz"); };
  return QStringLiteral("%1 file, played at %2 (filtered by Velmora)").arg(khz(fileRate), khz(playRate));
}

RateConversion job(const wav& sound, int32_t playRate) {
  RateConversion j;
  // The job only borrows this pointer, so the sound must keep its playData until the conversion is
  // over.
  j.values = sound.playData.get();
  j.frames = sound.playFrames;
  j.channels = sound.channels;
  j.rate = sound.playRate;
  j.toRate = playRate;
  return j;
}

void adopt(wav& sound, SampleArray lowered, int32_t playRate) {
  // The count comes from the old playRate and playFrames, so it must be taken before either is
  // overwritten below.
  const int64_t frames = job(sound, playRate).outputFrames();
  sound.usedBits = usedBitsOf(lowered.get(), frames * sound.channels);
  sound.playData = std::move(lowered);
  sound.playFrames = static_cast<int32_t>(frames);
  sound.playRate = playRate;
}

}  // namespace playrate
