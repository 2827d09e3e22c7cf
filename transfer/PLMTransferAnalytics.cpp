// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferAnalytics.h"

#include "transfer/PLMTransferEngine.h"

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

PLMTransferAnalyticsObserver::PLMTransferAnalyticsObserver(PLMAnalytics &analytics, PLMNotificationCenter &center)
{
    // Delivered on the posting thread, which is the main thread.
    m_observer
        = center.addObserver(QLatin1String(PLMTransferEngineDidUpdateNotification), nullptr,
                             [&analytics](const PLMNotification &notification) {
                                 const QVariant task = notification.userInfo.value(QStringLiteral("task"));
                                 if (!task.canConvert<PLMTransferTaskSnapshot>()) {
                                     return;
                                 }
                                 if (std::optional<PLMAnalyticsTransferTask> record
                                     = PLMAnalyticsTransferTaskFromSnapshot(task.value<PLMTransferTaskSnapshot>())) {
                                     analytics.recordTransferTask(*record);
                                 }
                             });
}
