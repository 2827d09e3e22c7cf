// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMConnectionManagerWindowController;
class PLMMainWindowController;

// Opens a new Connections window kept by `window`. Its "Connect" refreshes
// both panes' resources and opens the connection's root in the pane active
// at that moment, reloading it after 0.35, 1.25 and 2.5 s while it still
// shows the root (a first listing may still have been on its way).
PLMConnectionManagerWindowController *PLMShowConnections(PLMMainWindowController &window);

// Makes `window` the one that asks before a password travels unencrypted
// (PLMCleartextPasswordConsent.h): a sheet on the active window, or on
// `window` when no window is active; once `window` is gone the answer is no.
void PLMAskCleartextPasswordsOver(PLMMainWindowController &window);
