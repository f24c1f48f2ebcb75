// SPDX-License-Identifier: MIT
// Must not compile: core knows nothing of the sound device.
#include "SEPlayer.h"
