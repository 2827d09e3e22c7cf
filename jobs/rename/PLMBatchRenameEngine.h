// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>

inline constexpr char PLMBatchRenameErrorDomain[] = "PLMBatchRenameError";

// The naming options of one batch rename. A plain record.
struct PLMBatchRenameOptions {
    // The new name with the tokens "{name}" (base name after find and
    // replace), "{ext}" (extension without its dot), "{n}" (sequence number)
    // and "{date}" (modification date, yyyy-MM-dd, local time). Empty means
    // "{name}".
    QString pattern = QStringLiteral("{name}");
    // Text or regular expression replaced in the base name; empty: none.
    QString findText;
    // With a regular expression a template: "$1" is a capture group, "\$" a
    // dollar sign, "\\" a backslash.
    QString replacementText;
    bool regularExpression = false;
    bool caseSensitive = false;
    // Keep the extension when the pattern does not place "{ext}".
    bool preserveExtension = true;
    qint64 sequenceStart = 1;
    // Digits of "{n}", used clamped to 1..12.
    qint64 sequencePadding = 2;
    // 0 keep, 1 lower case, 2 upper case, 3 capitalized.
    qint64 caseTransform = 0;

    static PLMBatchRenameOptions defaultOptions() { return {}; }
};

// One planned rename.
struct PLMBatchRenameItem {
    QUrl sourceURL;
    QUrl destinationURL;
    bool valid = true;
    QString status;
};

// Status texts of a plan.
inline constexpr char kPLMBatchRenameReady[] = "Ready";
inline constexpr char kPLMBatchRenameUnchanged[] = "Unchanged";
inline constexpr char kPLMBatchRenameLocalFilesOnly[] = "Local files only";
inline constexpr char kPLMBatchRenameInvalidFilename[] = "Invalid filename";
inline constexpr char kPLMBatchRenameInvalidExpression[] = "Invalid regular expression";
inline constexpr char kPLMBatchRenameDuplicateResult[] = "Duplicate result";
inline constexpr char kPLMBatchRenameAlreadyExists[] = "Already exists";

// Plans and applies batch renames of local items. Keeps no state; every
// function runs on the calling thread. Planning reads the file system and
// applying changes it, so neither runs on the GUI thread.
//
// Names are bytes: a name that is not UTF-8 keeps its undecodable bytes
// through find and replace, case changes and tokens, so that only what the
// options change is changed.
class PLMBatchRenameEngine
{
public:
    // `name` after find and replace and the case transform, or the regular
    // expression's error (its message says what is wrong and where) when
    // `findText` does not compile or the replacement fails. Pure.
    static PLMResult<QString> transformedName(const QString &name, const PLMBatchRenameOptions &options);

    // Exactly one item per URL, in order. Valid items are "Ready" or
    // "Unchanged"; invalid ones carry "Local files only", "Invalid filename",
    // the expression's error, "Duplicate result" (two items end at one path)
    // or "Already exists" (another item holds the new path). A destination
    // that is the source itself under another spelling (same device and
    // inode: a case-only rename on a case-folding file system) does not
    // count as existing. Changes nothing.
    static QList<PLMBatchRenameItem> planForURLs(const QList<QUrl> &urls, const PLMBatchRenameOptions &options = {});

    // Renames every changed item in two phases: each source first goes to a
    // hidden ".plm-rename-<UUID>-<k>" beside it, then every hidden item to
    // its destination, so that names swapped within the plan never collide.
    // No move replaces anything. A plan with an invalid item fails with code
    // 1 before anything moves.
    //
    // A failed move is returned after a rollback in reverse order: the items
    // already at their destinations go back to their hidden names, last
    // first, then every hidden item to its source. A hidden item whose source
    // name was taken meanwhile goes to its destination if that is free. An
    // item that is not back is named in the returned error ("… was left as
    // …", with the folder when it keeps its hidden name), whose domain and
    // code stay those of the failed move. The error names the user's item,
    // never a hidden name (a source gone since planning: "doesn't exist").
    static PLMResult<void> applyPlan(const QList<PLMBatchRenameItem> &plan);
};
