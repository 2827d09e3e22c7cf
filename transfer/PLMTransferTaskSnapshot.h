// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

// The values of a task that travel: its operation and status, what it
// leaves out, and its public face at one moment (the live task is in
// PLMTransferTask.h).

enum PLMTransferOperation : int {
    PLMTransferOperationCopy = 0,
    PLMTransferOperationMove = 1,
    PLMTransferOperationDelete = 2,
};

// The word that names an operation's tasks and jobs: "Copy", "Move",
// "Delete".
QString PLMTransferTypeForOperation(PLMTransferOperation operation);
// The status row's words for an operation's running tasks: "Copying 3
// items".
QString PLMTransferTitleForOperation(PLMTransferOperation operation, qsizetype count);

enum PLMTransferStatus : int {
    PLMTransferStatusQueued = 0,
    PLMTransferStatusRunning = 1,
    PLMTransferStatusDone = 2,
    PLMTransferStatusFailed = 3,
    PLMTransferStatusCancelled = 4,
};

// Items a copy or move leaves out, chosen by the user after a failure to
// read them: these paths (native bytes, each with everything below it), and
// with `unreadable` every folder or file this process may not read.
struct PLMTransferSkips {
    QList<QByteArray> paths;
    bool unreadable = false;

    bool isEmpty() const { return paths.isEmpty() && !unreadable; }
};

// The user-info key of an error that comes from an item that could not be
// read: its native path (QByteArray). Such a task may be run again leaving
// the item out.
inline constexpr char PLMTransferUnreadablePathKey[] = "PLMTransferUnreadablePath";

// The public face of a task at one moment.
struct PLMTransferTaskSnapshot {
    QString identifier; // upper-case hyphenated UUID
    PLMTransferOperation operation = PLMTransferOperationCopy;
    PLMTransferStatus status = PLMTransferStatusQueued;
    QUrl sourceURL;
    QUrl destinationURL; // the destination item; empty for a delete
    QUrl trashedURL;     // where a delete put the item in the Trash
    double progress = 0; // 1.0 only when the work is complete
    quint64 completedBytes = 0;
    quint64 totalBytes = 0;
    std::optional<QString> errorMessage; // the failure text, or "Cancelled"
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> startedAt;
    bool overwriteExistingItems = false;
    bool systemFileOperationAttempted = false;
    bool usedSystemFileOperation = false;
    bool cancelled = false;
    PLMTransferSkips skips;    // what this copy or move leaves out
    QByteArray unreadablePath; // a failed task's item that could not be read (native bytes), else empty

    bool isFinished() const { return status >= PLMTransferStatusDone; }
};
Q_DECLARE_METATYPE(PLMTransferTaskSnapshot)
