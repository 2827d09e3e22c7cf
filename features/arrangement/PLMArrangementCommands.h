// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;

// How the active pane's list is arranged: Sort by, the sort direction, Group
// by and the column toggles, with their View submenus. Their check marks are
// the view rules every command shares (PLMMenuValidation).
void PLMRegisterArrangementCommands(PLMCommandRegistrar &registrar);
