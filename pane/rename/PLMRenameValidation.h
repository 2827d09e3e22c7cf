// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMSafeName.h"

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

// PLMRenameNameValidationMessage() (platform/PLMSafeName.h) tells why a name
// cannot be used.

inline constexpr char kPLMRenameAlertTitle[] = "Cannot Rename";
inline constexpr char kPLMRenameNameTakenMessage[] = "Another item with that name already exists.";
