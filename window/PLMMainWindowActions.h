// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"

#include <span>

// The actions a main window performs, by name, as the menu items and the
// application send them. One table instead of a lookup of methods by name: a
// name missing here is refused (and fails the menu test), never ignored.

struct PLMMainWindowAction {
    const char *name;
    PLMCommand command; // 0: an action without a command number
};

// Actions sent to the main window through the application delegate.
std::span<const PLMMainWindowAction> PLMMainWindowDelegateActions();
// Actions that reach the main window when the focused widget does not take
// them (the clipboard items, tab items, templates and quick actions).
std::span<const PLMMainWindowAction> PLMMainWindowResponderActions();
