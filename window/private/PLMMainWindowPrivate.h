// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/PLMMainWindowHooks.h"

// What the main windows ask of the application; set by
// PLMMainWindowController::setApplicationHooks.
PLMMainWindowApplicationHooks &PLMMainWindowApplication();
