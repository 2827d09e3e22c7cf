// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;

// Puts Duplicate into the command registry: its row, menu place and rule.
// Duplicate copies each item of the file action (the shelf's or the active
// pane's selection) beside itself under the next free "(n)" name, on a
// worker, and records the copies in the window's file history.
void PLMRegisterDuplicateCommands(PLMCommandRegistrar &registrar);
