// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPane.h"

PLMPane::~PLMPane() = default;
