// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class PLMTextDiffWindowController;

// What quitting asks of the Text Diff windows, and the registry behind it:
// the open windows, held weakly (a controller destroyed without closing drops
// out by itself). Main thread only.

// True when an open Text Diff window has an unsaved left or right document.
bool PLMTextDiffHasUnsavedChanges();

// Saves every Text Diff window with unsaved changes, one after another (each
// window's left side, then its right side, a side without a file asking for
// a destination first), then calls the completion on the main thread with
// whether all saves succeeded. The first failed or cancelled save ends the
// chain: later windows are not saved. Called back before returning when
// nothing needs saving.
void PLMTextDiffSaveAllOpenWindows(std::function<void(bool success)> completion);

// Membership: a controller joins when made and leaves when its window closes.
void PLMTextDiffRegisterController(PLMTextDiffWindowController *controller);
void PLMTextDiffUnregisterController(PLMTextDiffWindowController *controller);
