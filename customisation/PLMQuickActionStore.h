// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Posted by the quick action store after it saved its list.
inline constexpr char PLMQuickActionsDidChangeNotification[] = "PLMQuickActionsDidChangeNotification";
