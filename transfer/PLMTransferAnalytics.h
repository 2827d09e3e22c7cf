// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAnalytics.h"
#include "platform/PLMNotificationCenter.h"
#include "transfer/PLMTransferTask.h"

#include <optional>

// What analytics learns of a finished transfer: the task's identifier,
// operation, status, URLs, total size and times. Nothing for a snapshot that
// has not finished (analytics reports finished tasks only).
std::optional<PLMAnalyticsTransferTask> PLMAnalyticsTransferTaskFromSnapshot(const PLMTransferTaskSnapshot &task);

// Hands every finished task the transfer engine publishes to analytics, for as
// long as it lives. The engine posts on the main thread, so the observer runs
// there and copies what it needs before analytics moves to its own queue.
// Create and destroy on the main thread; `analytics` must outlive it.
class PLMTransferAnalyticsObserver
{
public:
    explicit PLMTransferAnalyticsObserver(PLMAnalytics &analytics,
                                          PLMNotificationCenter &center = PLMNotificationCenter::defaultCenter());

private:
    PLMNotificationObserver m_observer;
};
