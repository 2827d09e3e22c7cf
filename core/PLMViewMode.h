// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>

// How a pane shows its items. The numbers are those of saved view styles.
enum class PLMViewMode : qint64 { List = 0, Columns = 1, Icons = 2, LargeIcons = 3 };

// A saved number as a mode; none outside 0 to 3.
inline std::optional<PLMViewMode> PLMViewModeFromNumber(qint64 number)
{
    if (number < qint64(PLMViewMode::List) || number > qint64(PLMViewMode::LargeIcons)) {
        return std::nullopt;
    }
    return PLMViewMode(number);
}

// The modes of the icon grid, which shows thumbnails.
inline bool PLMViewModeIsIconStyle(PLMViewMode mode)
{
    return mode == PLMViewMode::Icons || mode == PLMViewMode::LargeIcons;
}
