// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct PLMTransferJob;

// The record of one queued copy, move or delete of one source item.
//
// Only the engine makes tasks. The live task (PLMTransferTask) is shared
// between the engine's worker, its heartbeat, the canceller and callers; every
// field is read and written under the task's own lock. What observers get
// from the engine's taskDidUpdate is a PLMTransferTaskSnapshot: a plain value
// taken under that lock, so it is never half-updated.

enum PLMTransferOperation : int {
    PLMTransferOperationCopy = 0,
    PLMTransferOperationMove = 1,
    PLMTransferOperationDelete = 2,
};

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

class PLMTransferTask
{
public:
    // Engine-internal fields beside the public face.
    struct Fields {
        PLMTransferTaskSnapshot face;
        QString progressObservedPath; // the hidden file written to a network volume
        quint64 progressObservedBaseBytes = 0;
        quint64 progressFallbackBytes = 0;
        bool progressUsesBufferedFallback = false;
        bool usedPelmarTransferFallback = false;
        bool heartbeatActive = false;
    };

    PLMTransferTask(PLMTransferOperation operation, QUrl source, QUrl destination, bool overwrite);
    PLMTransferTask(const PLMTransferTask &) = delete;
    PLMTransferTask &operator=(const PLMTransferTask &) = delete;

    // Never change.
    const QString &identifier() const { return m_identifier; }
    PLMTransferOperation operation() const { return m_operation; }
    const QUrl &sourceURL() const { return m_source; }
    const QUrl &destinationURL() const { return m_destination; }
    bool overwriteExistingItems() const { return m_overwrite; }

    // The current public face, taken under the lock.
    PLMTransferTaskSnapshot snapshot() const;
    PLMTransferStatus status() const;
    bool isCancelled() const { return m_cancellation.isCancelled(); }
    const PLMCancellationToken &cancellationToken() const { return m_cancellation; }

    // Runs `change` on the fields under the task's lock (engine use).
    template<typename F>
    auto withFields(F &&change)
    {
        std::lock_guard lock(m_mutex);
        return change(m_fields);
    }
    template<typename F>
    auto withFields(F &&read) const
    {
        std::lock_guard lock(m_mutex);
        return read(m_fields);
    }

private:
    friend class PLMTransferEngine;
    friend class PLMLocalTransferWork;

    const QString m_identifier;
    const PLMTransferOperation m_operation;
    const QUrl m_source;
    const QUrl m_destination;
    const bool m_overwrite;
    PLMCancellationToken m_cancellation;
    mutable std::recursive_mutex m_mutex;
    Fields m_fields;
    std::shared_ptr<PLMTransferJob> m_job; // set before the task is queued
    bool m_jobFinishCounted = false;
};
