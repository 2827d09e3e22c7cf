// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMWindowHost;

// Calculate Folder Size: sums the active pane's selected items on a worker as
// a status task ("Size <UUID>") and shows the total with the numbers of files
// and folders in the status line. Cancelling the task stops the walk between
// entries. Nothing selected: nothing happens. Main thread.
void PLMCalculateFolderSize(PLMWindowHost &host);

// Puts Calculate Folder Size into the command registry: its row, menu place
// and enabled rule.
void PLMRegisterFolderSizeCommands(PLMCommandRegistrar &registrar);
