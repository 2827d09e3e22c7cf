// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;

// The active pane's tab commands: new, duplicate, copy to the other pane,
// close, the next, previous and most or least recently used tab, pin and
// reopen, with their menu places and enabled rules.
void PLMRegisterTabCommands(PLMCommandRegistrar &registrar);
