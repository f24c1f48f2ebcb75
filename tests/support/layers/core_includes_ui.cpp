// SPDX-License-Identifier: MIT
// Must not compile: core knows nothing of the window.
#include "VelmoraAppDelegate.h"
