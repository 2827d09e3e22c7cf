// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// One completed local file operation of a window, as its undo and redo need
// it: where the items were, where they went, and the file identity of each
// place, so that nothing changed meanwhile is ever moved or trashed.

enum class PLMFileOperationKind : qint64 { Copy = 0, Move = 1, Trash = 2, Rename = 3 };

struct PLMUndoableFileOperation {
    PLMFileOperationKind kind = PLMFileOperationKind::Copy;
    QString title;
    QList<QUrl> sourceURLs;
    QList<QUrl> destinationURLs; // Copy, Move, Rename
    QList<QUrl> trashedURLs;     // Trash
    QStringList sourceIdentities;
    QStringList destinationIdentities;
    QStringList trashedIdentities;
    quint64 expectedTaskCount = 0;
    quint64 finishedTaskCount = 0;

    // At least one source and every parallel list as long as the sources.
    bool isComplete() const;
};
using PLMFileOperationRef = std::shared_ptr<PLMUndoableFileOperation>;

// A record with that kind and title ("File Operation" for an empty title).
PLMFileOperationRef PLMMakeFileOperation(PLMFileOperationKind kind, const QString &title);

inline constexpr char PLMFileHistoryErrorDomain[] = "com.quillbay.pelmar.file-history";
// User-info key: true when a failed run could not restore the previous state.
inline constexpr char PLMFileHistoryInvalidatedKey[] = "PLMFileHistoryInvalidated";
// User-info key of the item an error names.
inline constexpr char PLMFileHistoryURLKey[] = "NSErrorFailingURLKey";

enum PLMFileHistoryErrorCode : qint64 {
    PLMFileHistoryItemMissingError = 1800,
    PLMFileHistoryItemChangedError = 1801,
    PLMFileHistoryDestinationOccupiedError = 1802,
    PLMFileHistoryDestinationUncheckableError = 1803,
    PLMFileHistoryRollbackFailedError = 1804,
    PLMFileHistoryOperationFailedError = 1805,
    PLMFileHistoryIncompleteRecordError = 1806,
};

// "<st_dev>:<st_ino>:<st_mode & S_IFMT>" of the item at a file URL, links not
// followed; empty when there is none. Reads the disk: workers only.
QString PLMFileHistoryIdentityForURL(const QUrl &url);

// "undo copy", "redo batch rename".
QString PLMFileHistoryActionText(const PLMUndoableFileOperation &operation, bool undo);

PLMErrorValue PLMFileHistoryError(qint64 code, const QString &description, const QUrl &url = {});

// The error of a failed run: the step's own error (1805 when it has none)
// when the roll-back succeeded, else 1804 with the invalidation flag.
PLMErrorValue PLMFileHistoryFailure(const PLMOptionalError &primary, const PLMOptionalError &rollback);

// Whether the item at `url` has exactly `identity` (1800, 1801).
PLMResult<void> PLMFileHistoryRequireURL(const QUrl &url, const QString &identity, const QString &action);
// Whether nothing, not even a dangling link, is at `url` (1802, 1803).
PLMResult<void> PLMFileHistoryRequireURLAbsent(const QUrl &url, const QString &action);

// Every check of an undo or redo, before anything on disk changes.
PLMResult<void> PLMPreflightFileHistoryOperation(const PLMUndoableFileOperation &operation, bool undo);

// What a run reports while it goes and how it hears a cancel. Both may be
// empty; both are called on the running worker.
struct PLMFileHistoryRunHooks {
    // Asked before each item: true ends the run, the items done go back.
    std::function<bool()> cancelled;
    // Before each item: how many are done, of how many, and the next one.
    std::function<void(qsizetype done, qsizetype total, const QUrl &current)> progress;
};

// The checks, then the run with roll-back; updates the record's places and
// identities on success. A cancel undoes the steps done and ends with the
// cancellation error (1804 when they cannot be undone). Workers only.
PLMResult<void> PLMPerformFileHistoryOperation(PLMUndoableFileOperation &operation, bool undo,
                                               const PLMFileHistoryRunHooks &hooks = {});

// The folders a run changes: those the items leave and those they reach.
QList<QUrl> PLMFileHistoryChangedFolders(const PLMUndoableFileOperation &operation, bool undo);

// The places a successful run emptied, and the item to select after it.
QList<QUrl> PLMFileHistoryRemovedURLs(const PLMUndoableFileOperation &operation, bool undo);
QUrl PLMFileHistoryRevealURL(const PLMUndoableFileOperation &operation, bool undo);

// `base` when nothing stands at its path, else the first free "name (n).ext"
// beside it (n from 1; a leading dot is no extension). Reads the disk.
QUrl PLMUniqueURLForBaseURL(const QUrl &base);
// The same, with the paths in `promised` (cleaned path bytes: names chosen
// for items not placed yet) counting as taken.
QUrl PLMUniqueURLForBaseURL(const QUrl &base, const QSet<QByteArray> &promised);
// Tests: told each name PLMUniqueURLForBaseURL chose, before its caller
// commits to it (another program may take it then). Empty: nothing.
void PLMSetFreeNameChosenHookForTesting(std::function<void(const QUrl &chosen)> hook);
// How often a commit that finds its free name taken chooses again.
inline constexpr int kPLMFreeNameAttempts = 64;
