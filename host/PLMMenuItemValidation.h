// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// How a menu item of the main window shows: whether it is enabled, its check
// mark and, for a few items, its title (rules in PLMMenuValidation.h).
struct PLMMenuItemValidation {
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<QString> title;
};
