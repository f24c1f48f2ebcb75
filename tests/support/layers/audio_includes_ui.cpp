// SPDX-License-Identifier: MIT
// Must not compile: the player knows nothing of the window.
#include "OutputPanel.h"
