// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMKeyDescription.h"

#include <optional>

// The key decoders the pane's views share. Pure functions of a key
// description (PLMKeyDescriptionFromEvent), so that tests build keys
// directly. The key map is read for the delete command; main thread.

struct PLMKeyNavigation {
    bool forward = false;   // at the end / page down
    bool extending = false; // Shift held
};

// The key map's "Delete" (9) or "Delete Permanently / Force Kill" (18), or
// the Delete key with no modifier but the keypad and function flags.
// Backspace is never a delete key here (it opens the parent folder).
bool PLMEventIsPaneDeleteCommand(const PLMKeyDescription &key);

// Home, End, Ctrl+Left and Ctrl+Right (Ctrl is "Cmd" here). Shift extends;
// Super+Home alone and Ctrl+Home or Ctrl+End are refused (the key map gives
// them other commands); Alt refuses every key.
std::optional<PLMKeyNavigation> PLMBoundaryNavigationFromEvent(const PLMKeyDescription &key);

// Page Up and Page Down without Super, Alt or Ctrl; Shift extends.
std::optional<PLMKeyNavigation> PLMPageNavigationFromEvent(const PLMKeyDescription &key);
