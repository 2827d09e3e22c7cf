// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <QVariant>
#include <QVariantMap>

#include <functional>

// What the main windows ask of the application; set once by it
// (PLMMainWindowController::setApplicationHooks).
struct PLMMainWindowApplicationHooks {
    // Application commands: New Window, About, Quit, the feedback page.
    std::function<bool(PLMCommand, const QVariant &)> performCommand;
    // A tab dragged out of a window becomes a window of its own.
    std::function<bool(const QVariantMap &)> openDetachedTabState;
};
