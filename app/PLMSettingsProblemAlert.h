// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMSettingsStore.h"

class QWidget;

// The informative text of the alert for a settings file problem at start.
QString PLMSettingsLoadProblemText(const PLMSettingsLoadProblem &problem);

// Tells the user, once at start, that the settings could not be read or will
// not be saved, in a window-modal alert over `window`. Main thread only.
void PLMShowSettingsLoadProblem(QWidget *window, const PLMSettingsLoadProblem &problem);
