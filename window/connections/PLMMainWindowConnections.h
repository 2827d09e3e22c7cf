// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMConnectionManagerWindowController;
class PLMMainWindowController;

// Opens a new Connections window kept by `window`. Its "Connect" refreshes
// both panes' resources and opens the connection's root in the pane active
// at that moment, reloading it after 0.35, 1.25 and 2.5 s while it still
// shows the root (a first listing may still have been on its way).
PLMConnectionManagerWindowController *PLMShowConnections(PLMMainWindowController &window);
