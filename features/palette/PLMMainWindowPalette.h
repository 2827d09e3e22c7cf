// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandPaletteWindow;
class PLMCommandRegistrar;
class PLMWindowHost;

// The command palette of a main window: one window over it, made on first
// use, with fresh items at every opening. Main thread only.
void PLMShowCommandPalette(PLMWindowHost &host);
// The window's palette, or null before its first opening.
PLMCommandPaletteWindow *PLMCommandPaletteWindowOf(PLMWindowHost &host);
// Puts Show Command Palette into the command registry.
void PLMRegisterPaletteCommands(PLMCommandRegistrar &registrar);
