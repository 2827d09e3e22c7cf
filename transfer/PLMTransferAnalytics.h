// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAnalytics.h"

#include <QMetaObject>

#include <optional>

struct PLMTransferTaskSnapshot;

// What analytics learns of a finished transfer: the task's identifier,
// operation, status, URLs, total size and times. Nothing for a snapshot that
// has not finished (analytics reports finished tasks only).
std::optional<PLMAnalyticsTransferTask> PLMAnalyticsTransferTaskFromSnapshot(const PLMTransferTaskSnapshot &task);

class PLMTransferEngine;

// Hands every finished task the transfer engine publishes to analytics, for as
// long as it lives. The engine emits on the main thread, so the observer runs
// there and copies what it needs before analytics moves to its own queue.
// Create and destroy on the main thread; `analytics` must outlive it.
class PLMTransferAnalyticsObserver
{
public:
    // Without an engine: the program's shared one.
    explicit PLMTransferAnalyticsObserver(PLMAnalytics &analytics, PLMTransferEngine *engine = nullptr);
    ~PLMTransferAnalyticsObserver();
    PLMTransferAnalyticsObserver(const PLMTransferAnalyticsObserver &) = delete;
    PLMTransferAnalyticsObserver &operator=(const PLMTransferAnalyticsObserver &) = delete;

private:
    QMetaObject::Connection m_connection;
};
