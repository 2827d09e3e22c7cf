// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

class QWidget;

// What an appearance change does to a top-level window: its controller says;
// a window without one of ours is left alone.
PLMWindowTheme PLMThemeForWindow(const QWidget *window);

// Re-themes every top-level window after a settings change: the feature
// theme or the system look by the window's own choice; main windows and
// foreign windows are left to themselves. Main thread only.
void PLMRethemeWindowsAfterSettingsChange();
