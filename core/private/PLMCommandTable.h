// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <initializer_list>
#include <span>

// The command table as data: one row per command number, in number order.

struct PLMCommandRow {
    int number;
    const char *title; // UTF-8
    const char *group;
    int position; // 1-based place in the display order
    std::initializer_list<const char *> defaults;
};

// Rows 1 to 136, row i at index i - 1.
std::span<const PLMCommandRow> PLMCommandRows();

// One preset: command number → shortcut texts set by it.
struct PLMPresetEntry {
    int number;
    std::initializer_list<const char *> shortcuts;
};

struct PLMPresetRow {
    const char *name;
    std::span<const PLMPresetEntry> entries;
};

// The presets in display order; the first sets nothing.
std::span<const PLMPresetRow> PLMPresetRows();

// The fixed key of a named command (never stored, never rebound).
struct PLMNamedCommandKey {
    PLMCommand command;
    const char *key;
};
std::span<const PLMNamedCommandKey> PLMNamedCommandKeys();
