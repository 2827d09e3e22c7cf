// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMConnectionManagerWindowController;
class PLMWindowHost;

// Opens a new Connections window kept by the window of `host`. Its "Connect"
// refreshes both panes' resources and opens the connection's root in the pane
// active at that moment, reloading it after 0.35, 1.25 and 2.5 s while it
// still shows the root (a first listing may still have been on its way).
PLMConnectionManagerWindowController *PLMShowConnections(PLMWindowHost &host);

// Makes the window of `host` the one that asks before a password travels
// unencrypted (PLMCleartextPasswordConsent.h): a sheet on the active window,
// or on that window when no window is active; once it is gone the answer is
// no.
void PLMAskCleartextPasswordsOver(PLMWindowHost &host);

// Puts Show Connections into the command registry.
void PLMRegisterConnectionsCommands(PLMCommandRegistrar &registrar);
