// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class PLMWindowHost;

// Resetting the settings to their defaults, after a question. Key bindings
// stay. Main thread.
namespace PLMMainWindowResetSettings {

// The stored keys of the window's own state removed first, in this order.
const QStringList &removedKeys();

// Asks; on "Reset" resets (below).
void confirmReset(PLMWindowHost &window);
// The keys above removed, every saved connection deleted with its secrets,
// the settings store reset; panes on a connection or agent location go
// home, both panes rebuild their resources and take the defaults again.
void reset(PLMWindowHost &window);

} // namespace PLMMainWindowResetSettings
