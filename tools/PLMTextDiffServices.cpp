// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMTextDiffServices.h"

#include "platform/PLMDispatch.h"

// No Text Diff window exists yet in this build, so nothing is ever unsaved.

bool PLMTextDiffHasUnsavedChanges()
{
    return false;
}

void PLMTextDiffSaveAllOpenWindows(std::function<void(bool success)> completion)
{
    PLMDispatch::async([completion = std::move(completion)] { completion(true); });
}
