// SPDX-License-Identifier: MIT
// Compiles: the control that shows a refusal beside it is the layer rule, not the set-up.
#include "SwitchModel.h"
#include "Timeline.h"
