// SPDX-License-Identifier: MIT
#include "PipeWireDevice.h"

#include <utility>

std::string alsaFormatOfSpa(const std::string& spaName) {
  // The names can't be passed through: SPA's S24LE is packed in three bytes, while ALSA's S24_LE
  // sits in four.
  static const std::pair<const char*, const char*> names[] = {
      {"U8", "U8"},           {"S8", "S8"},           {"S16LE", "S16_LE"},     {"S16BE", "S16_BE"},
      {"S24LE", "S24_3LE"},   {"S24BE", "S24_3BE"},   {"S24_32LE", "S24_LE"},  {"S24_32BE", "S24_BE"},
      {"S32LE", "S32_LE"},    {"S32BE", "S32_BE"},    {"F32LE", "FLOAT_LE"},   {"F32BE", "FLOAT_BE"},
      {"F64LE", "FLOAT64_LE"}, {"F64BE", "FLOAT64_BE"},
  };
  // The match is exact and case-sensitive, so "s16le" or plain "S16" gives an empty string.
  for (const auto& [spa, alsa] : names) {
    if (spaName == spa) return alsa;
  }
  return {};
}
