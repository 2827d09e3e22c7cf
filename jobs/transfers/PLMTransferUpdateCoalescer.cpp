// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMTransferUpdateCoalescer.h"

#include <algorithm>

// Holds task snapshots between a producer calling add() and the callback given here, with m_order
// keeping arrival order and m_pending the state per identifier. add() arms a single-shot timer,
// which runs flush(), which empties both containers and hands over one batch. The interval is
// rounded up so the rate is not exceeded: 30 a second gives 1000 / 30 = 33, remainder 10, so 34
// ms.
PLMTransferUpdateCoalescer::PLMTransferUpdateCoalescer(Delivery deliver, int batchesPerSecond)
    : m_deliver(std::move(deliver))
    , m_intervalMs(1000 / std::max(1, batchesPerSecond) + (1000 % std::max(1, batchesPerSecond) != 0 ? 1 : 0))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.callOnTimeout([this] { flush(); });
}

void PLMTransferUpdateCoalescer::add(const PLMTransferTaskSnapshot &snapshot)
{
    auto found = m_pending.find(snapshot.identifier);
    if (found == m_pending.end()) {
        m_order.append(snapshot.identifier);
        m_pending.insert(snapshot.identifier, snapshot);
    } else if (!found->isFinished() || snapshot.isFinished()) {
        *found = snapshot;
    }
    if (m_timer.isActive()) {
        return;
    }
    // Even the first batch waits for the event loop, so a burst posted
    // together arrives together.
    const qint64 since = m_sinceLastBatch.isValid() ? m_sinceLastBatch.elapsed() : m_intervalMs;
    // After a quiet spell the wait is 0; 10 ms after a batch with a 34 ms interval it is 24.
    m_timer.start(int(std::max<qint64>(0, m_intervalMs - since)));
}

void PLMTransferUpdateCoalescer::flush()
{
    m_timer.stop();
    if (m_order.isEmpty()) {
        return;
    }
    QList<PLMTransferTaskSnapshot> batch;
    batch.reserve(m_order.size());
    for (const QString &identifier : std::as_const(m_order)) {
        batch.append(m_pending.value(identifier));
    }
    // Cleared before the callback runs, so an add() made from inside it starts a new batch.
    m_order.clear();
    m_pending.clear();
    m_sinceLastBatch.start();
    m_deliver(batch);
}
