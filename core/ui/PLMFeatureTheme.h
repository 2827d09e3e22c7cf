// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Window themes of tool windows. Main thread only; a null window is ignored.

// The user's appearance colours for the internal viewer and editor windows.
void PLMApplyFeatureWindowTheme(QWidget *window);

// Returns a window to the system's own look.
void PLMApplySystemWindowAppearance(QWidget *window);
