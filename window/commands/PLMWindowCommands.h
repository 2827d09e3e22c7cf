// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;

// The window's own rows and menu places: the commands of no feature, and the
// features that still live in the window's folders.
void PLMRegisterWindowCommands(PLMCommandRegistrar &registrar);
// The window's own runs of the menu bar (PLMMenuLayout.cpp).
void PLMRegisterWindowMenuRuns(PLMCommandRegistrar &registrar);
