// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariant>
#include <QVariantMap>

#include <optional>

// The user's stored key bindings: a map from command identifiers ("7") to
// lists of shortcut texts, kept under "hotkeys.bindings". The settings store
// takes these two functions over; nothing else reads or writes the key.
// Main thread only.

inline constexpr char PLMHotkeyBindingsKey[] = "hotkeys.bindings";

// The stored value as it is (an invalid QVariant when there is none); the key
// map decides what of it counts.
QVariant PLMStoredHotkeyBindings();

// Stores the map, or removes the key for std::nullopt, and synchronises.
void PLMSetStoredHotkeyBindings(const std::optional<QVariantMap> &bindings);

// "hotkeys.ignoreSystemFKeys": media keys act as the function keys they sit on.
inline constexpr char PLMIgnoreSystemFunctionKeysKey[] = "hotkeys.ignoreSystemFKeys";
bool PLMIgnoreSystemFunctionKeys();
