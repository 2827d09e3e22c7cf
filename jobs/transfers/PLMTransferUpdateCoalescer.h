// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/PLMTransferTaskSnapshot.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QTimer>

#include <functional>

// Gathers the engine's task updates for a window and hands them on in
// batches, at most `batchesPerSecond` a second: each task appears at most
// once per batch, with its latest state, so no task reaches the window more
// often than that. A final state (done, failed, cancelled) is never replaced
// by a later non-final one and is always delivered. Tasks keep the order in
// which their first pending update arrived.
//
// Main thread only; the timer is the coalescer's own, so nothing is
// delivered after it is destroyed.
class PLMTransferUpdateCoalescer
{
public:
    using Delivery = std::function<void(const QList<PLMTransferTaskSnapshot> &)>;

    static constexpr int kDefaultBatchesPerSecond = 30;

    explicit PLMTransferUpdateCoalescer(Delivery deliver, int batchesPerSecond = kDefaultBatchesPerSecond);

    void add(const PLMTransferTaskSnapshot &snapshot);
    // Delivers what is pending now.
    void flush();
    bool isPending() const { return !m_order.isEmpty(); }

private:
    Delivery m_deliver;
    const qint64 m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_sinceLastBatch;
    QList<QString> m_order;
    QHash<QString, PLMTransferTaskSnapshot> m_pending;
};
