// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// What quitting asks of the Text Diff windows. Main thread only.

// True when an open Text Diff window has an unsaved left or right document.
bool PLMTextDiffHasUnsavedChanges();

// Saves every Text Diff window with unsaved changes in turn, then calls the
// completion on the main queue with whether all saves succeeded.
void PLMTextDiffSaveAllOpenWindows(std::function<void(bool success)> completion);
