// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/edit/PLMRemoteEditSeams.h"

#include "connections/PLMConnectionProvider.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "providers/PLMArchiveProvider.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace {

// Connects remote editing to the running program. One class turns single-shot QTimers into a
// clock; the other forwards listing, stat and upload calls to a connection provider and hands
// archive replacement to a worker queue. The two share no state, and the factory functions at the
// end return them as their abstract interfaces. An archive replacement travels from the caller to
// the global queue and back through a second dispatch before the completion is called.
class EventLoopClock final : public PLMRemoteEditClock
{
public:
    // The timers have no parent, so pending ones are deleted here, which also drops the callbacks
    // that capture this clock. A timer that is firing has already left the map and is not deleted
    // under its own lambda.
    ~EventLoopClock() override
    {
        for (QTimer *timer : std::as_const(m_timers)) {
            delete timer;
        }
    }

    TimerID startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Incrementing first makes the first id 1, which keeps 0 out of use.
        const TimerID id = ++m_next;
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        // Within a tenth of a second is close enough, and lets timers batch.
        timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, fire = std::move(fire)] {
            // The entry leaves the map before `fire` runs, so the callback may start timers or
            // cancel this id again. deleteLater() is needed because the timer is still emitting
            // and its connection owns this lambda.
            if (QTimer *done = m_timers.take(id)) {
                done->deleteLater();
            }
            fire();
        });
        m_timers.insert(id, timer);
        timer->start(delay);
        return id;
    }

    void cancelTimer(TimerID id) override
    {
        // An id that has fired or was cancelled before is not in the map; take() then gives null
        // and nothing happens.
        if (QTimer *timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

private:
    TimerID m_next = 0;
    QHash<TimerID, QTimer *> m_timers;
};

class ProviderRemote final : public PLMRemoteEditRemote
{
public:
    explicit ProviderRemote(std::unique_ptr<PLMConnectionProvider> connections)
        : m_connections(connections ? std::move(connections) : std::make_unique<PLMConnectionProvider>())
    {
    }
    // Ends the lifetime before any member, the provider included, is destroyed.
    ~ProviderRemote() override { m_lifetime.end(); }

    void listURL(const QUrl &folderURL, PLMListCompletion completion) override
    {
        m_connections->listURL(folderURL, PLMHiddenItems::Show, std::move(completion));
    }

    bool statURL(const QUrl &url, std::function<void(PLMItemRef item, PLMOptionalError error)> completion) override
    {
        return m_connections->statFTPItem(url, std::move(completion));
    }

    PLMConnectionTransferRef uploadFileURL(const QUrl &fileURL, const QUrl &remoteURL, PLMTransferProgress progress,
                                           PLMErrorCompletion completion) override
    {
        return m_connections->uploadFileURL(fileURL, remoteURL, true, std::move(progress), std::move(completion));
    }

    void replaceArchiveEntryURL(const QUrl &entryURL, const QUrl &fileURL, PLMErrorCompletion completion) override
    {
        // The worker's block captures two URLs and this reply but not `this`, so it does not touch
        // the object from the other thread.
        auto reply = m_lifetime.guard(
            [completion = std::move(completion)](PLMOptionalError error) { completion(std::move(error)); });
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
            ->async([entryURL, fileURL, reply = std::move(reply)]() mutable {
                PLMOptionalError error = PLMArchiveProvider::replaceArchiveEntryURL(entryURL, fileURL).optionalError();
                PLMDispatch::async([reply = std::move(reply), error]() mutable { reply(error); });
            });
    }

private:
    std::unique_ptr<PLMConnectionProvider> m_connections;
    PLMLifetime m_lifetime; // last
};

} // namespace

std::unique_ptr<PLMRemoteEditClock> PLMMakeEventLoopClock()
{
    return std::make_unique<EventLoopClock>();
}

std::unique_ptr<PLMRemoteEditRemote> PLMMakeProviderRemote(std::unique_ptr<PLMConnectionProvider> connections)
{
    return std::make_unique<ProviderRemote>(std::move(connections));
}
