// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The typed path of the breadcrumb row: resolving what the user typed to a
// local file or folder, and completing its last component with Tab. Paths
// are absolute, start with "~" ("~" alone, "~/…", "~user", "~user/…") or are
// relative to the shown folder. Errors are of the application domain: 1930
// for text that cannot be a path here, 1931 for a path where nothing exists.
//
// Resolution and completion read the disk and the user database: callers
// run them off the GUI thread. Splitting is pure.

inline constexpr qint64 kPLMTypedPathInvalidError = 1930;
inline constexpr qint64 kPLMTypedPathNotFoundError = 1931;

// The typed text cut into the part before its last component and that
// component: a trailing "/" is ignored, repeated slashes count as one, the
// parent of "/x" is "/", the parent of a single name is empty.
struct PLMTypedPathParts {
    QString parentPart;
    QString partialName;
};
PLMTypedPathParts PLMSplitTypedPath(const QString &text);

// A leading "~" or "~user" replaced by that home folder (the user's own
// from the home directory setting, another's from the user database); any
// other text, and a user nobody knows, unchanged.
QString PLMExpandTildeInPath(const QString &path);

struct PLMTypedPathTarget {
    QUrl url; // a file URL of the standardized path
    bool isDirectory = false;
};
struct PLMTypedPathResolution {
    std::optional<PLMTypedPathTarget> target;
    PLMOptionalError error;
};
// Trimmed text to what exists at it: empty text fails with 1930 "Enter a
// path.", a relative path without a local folder shown with 1930 "Relative
// breadcrumb paths need a local folder.", a path where nothing exists with
// 1931 "Path not found: <standardized path>".
PLMTypedPathResolution PLMResolveTypedPath(const QString &text, const QUrl &currentURL);

// The result of completing `typedText`; applied only while the field still
// holds that text.
struct PLMPathCompletion {
    QString typedText;
    QStringList matches; // the folder names kept, in the name order
    // The field's new text; none: the text stays.
    std::optional<QString> completedText;
    // The added characters, selected so that typing on replaces them.
    qsizetype selectionStart = 0;
    qsizetype selectionLength = 0;
    QString statusText;
    bool beep = false;
};
// Completes the last component of `text` against the visible folders of the
// folder it names (hidden entries are never offered): one match or a longer
// common prefix extends the text, otherwise the status says how many folders
// match. `~` and `~user` are expanded for the search and kept in the text.
PLMPathCompletion PLMCompleteTypedPath(const QString &text, const QUrl &currentURL);
