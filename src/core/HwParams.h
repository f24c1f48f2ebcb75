// SPDX-License-Identifier: MIT
#pragma once

#include "OutputVerdict.h"

#include <string>

// The "format" and "rate" of a /proc/asound/.../hw_params text; unknown when
// the device is closed or the text isn't one.
PathStage parseHwParams(const std::string& text);
// The hw_params file of an ALSA "hw:" device name ("hw:0,0", "hw:CARD=PCH,DEV=0");
// empty for any other name.
std::string hwParamsPath(const std::string& device);
