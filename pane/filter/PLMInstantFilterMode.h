// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>

// How the instant filter reads its query: words the name contains, a
// wildcard pattern, or a regular expression. The numbers are those saved
// with a tab's filter and the order of the mode menu.
enum class PLMInstantFilterMode : qint64 { Contains = 0, Wildcard = 1, RegularExpression = 2 };

// A stored number (a tab's saved filter, the mode menu's index) as a mode;
// none outside 0 to 2.
inline std::optional<PLMInstantFilterMode> PLMInstantFilterModeFromNumber(qint64 number)
{
    if (number < qint64(PLMInstantFilterMode::Contains) || number > qint64(PLMInstantFilterMode::RegularExpression)) {
        return std::nullopt;
    }
    return PLMInstantFilterMode(number);
}
