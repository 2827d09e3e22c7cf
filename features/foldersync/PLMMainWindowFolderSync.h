// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMWindowHost;

// Compare & Sync: opens the sync window on the folders of the left and right
// panes. It needs a local folder that exists in both panes (2310, shown as a
// sheet on the window otherwise); the folders are checked off the GUI
// thread. Main thread.
void PLMShowFolderSync(PLMWindowHost &host);

// Puts Compare & Sync into the command registry: its row, menu place and
// enabled rule.
void PLMRegisterFolderSyncCommands(PLMCommandRegistrar &registrar);
