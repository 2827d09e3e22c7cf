// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;

// Puts Undo and Redo into the command registry: their rows, their place in
// the Edit menu and their rule, whose titles name the top records. A text
// field being edited undoes and redoes its own typing first; else the
// window's file history (PLMFileHistoryService) runs its top record.
void PLMRegisterHistoryCommands(PLMCommandRegistrar &registrar);
