// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMWindowHost;

// Find: opens the Find window on the active pane's folder and selection. It
// works in local folders, archives, connections and device folders (920,
// shown as a sheet on the window otherwise); a result is revealed in the
// pane it was opened from. Main thread.
void PLMShowFind(PLMWindowHost &host);

// Puts Find into the command registry: its row and menu place.
void PLMRegisterFindCommands(PLMCommandRegistrar &registrar);
