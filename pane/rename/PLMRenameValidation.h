// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The pure rules of an in-place rename. Any thread.

struct PLMRenameSelectionRange {
    int start = 0;
    int length = 0; // in UTF-16 code units
    bool operator==(const PLMRenameSelectionRange &) const = default;
};

// What the editor selects when it opens: the base name of a file (the name
// without the text after its last dot), the whole name of a folder, of a
// name without an extension, and of a name that would be left empty
// (".profile") or is all extension.
PLMRenameSelectionRange PLMInPlaceRenameSelectionRangeForName(const QString &name, bool isDirectory);

// The edited text as a name: trimmed at both ends, every line break removed.
QString PLMNormalizedRenameName(const QString &text);

// Why a non-empty name cannot be a Linux file name, or none. Only what Linux
// itself refuses: "." and "..", "/" and NUL (":" is an ordinary character
// here).
std::optional<QString> PLMRenameNameValidationMessage(const QString &name);

inline constexpr char kPLMRenameAlertTitle[] = "Cannot Rename";
inline constexpr char kPLMRenameNameTakenMessage[] = "Another item with that name already exists.";
