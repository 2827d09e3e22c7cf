// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "transfer/PLMTransferTaskSnapshot.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

struct PLMTransferJob;

// The record of one queued copy, move or delete of one source item.
//
// Only the engine makes tasks. The live task (PLMTransferTask) is shared
// between the engine's worker, its heartbeat, the canceller and callers; every
// field is read and written under the task's own lock. What observers get
// from the engine's taskDidUpdate is a PLMTransferTaskSnapshot: a plain value
// taken under that lock, so it is never half-updated.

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
