// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Posted after every settings write; windows, panes and tool windows re-read
// what they show when it arrives.
inline constexpr char PLMSettingsDidChangeNotification[] = "PLMSettingsDidChangeNotification";
