// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferAnalytics.h"

#include "transfer/PLMTransferEngine.h"

// Turns finished transfer snapshots into analytics records. The observer connects to the engine's
// update signal, each update passes through this conversion, and an unfinished one yields nothing
// and is dropped.
std::optional<PLMAnalyticsTransferTask> PLMAnalyticsTransferTaskFromSnapshot(const PLMTransferTaskSnapshot &task)
{
    if (!task.isFinished()) {
        return std::nullopt;
    }
    PLMAnalyticsTransferTask record;
    record.identifier = task.identifier;
    record.operation = int(task.operation);
    record.status = int(task.status);
    record.sourceURL = task.sourceURL;
    record.destinationURL = task.destinationURL;
    record.totalBytes = task.totalBytes;
    record.startedAt = task.startedAt;
    record.updatedAt = task.updatedAt;
    return record;
}

PLMTransferAnalyticsObserver::PLMTransferAnalyticsObserver(PLMAnalytics &analytics, PLMTransferEngine *engine)
{
    PLMTransferEngine &source = engine ? *engine : PLMTransferEngine::sharedEngine();
    // The connection has no receiver object, so the lambda runs directly in the emitting thread.
    // It holds analytics by reference, and Qt does not end the connection with the observer.
    m_connection = QObject::connect(
        &source, &PLMTransferEngine::taskDidUpdate, [&analytics](const PLMTransferTaskSnapshot &task) {
            if (std::optional<PLMAnalyticsTransferTask> record = PLMAnalyticsTransferTaskFromSnapshot(task)) {
                analytics.recordTransferTask(*record);
            }
        });
}

PLMTransferAnalyticsObserver::~PLMTransferAnalyticsObserver()
{
    // Without this the lambda would stay connected to an engine that may outlive analytics.
    QObject::disconnect(m_connection);
}
