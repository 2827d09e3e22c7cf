// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// `sawService` collects the answers of the round under way, while `available` keeps the previous
// result until that round is complete, so callers never see a half-finished answer.
struct Availability {
    bool available = false;
    int pendingAnswers = 0;
    bool sawService = false;
};

Availability &availability()
{
    static Availability state;
    return state;
}

// Asks the bus daemon one list of names; `finished` runs on the main thread.
void askNames(const QString &method)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Returns before counting anything, so without a bus no round stays open and the next refresh
    // can ask again.
    if (!bus.isConnected()) {
        return;
    }
    const QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                QStringLiteral("/org/freedesktop/DBus"),
                                                                QStringLiteral("org.freedesktop.DBus"), method);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    ++availability().pendingAnswers;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QStringList> reply = *call;
        Availability &state = availability();
        // A failed reply still counts as an answer below, or the round would never end; it just
        // adds no sighting.
        if (!reply.isError() && reply.value().contains(kService)) {
            state.sawService = true;
        }
        // With two questions out, the count goes from 2 to 1 to 0, and the last reply publishes
        // the result, in whichever order they arrive.
        if (--state.pendingAnswers == 0) {
            state.available = state.sawService;
        }
        call->deleteLater();
    });
}
} // namespace

// One round at a time: starting another would clear `sawService` while replies to the first are
// still to come.
void PLMFileManagerReveal::refreshAvailability()
{
    Availability &state = availability();
    if (state.pendingAnswers > 0) {
        return;
    }
    state.sawService = false;
    // The first list holds names now on the bus, the second those the bus can start on demand; the
    // service in either one is enough.
    askNames(QStringLiteral("ListNames"));
    askNames(QStringLiteral("ListActivatableNames"));
}

// The refresh is only sent here, so the value returned comes from an earlier round, and is false
// until one has finished.
bool PLMFileManagerReveal::isAvailable()
{
    refreshAvailability();
    return availability().available;
}

void PLMFileManagerReveal::showItems(const QList<QUrl> &urls)
{
    QStringList uris;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            uris.append(url.toString(QUrl::FullyEncoded));
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (uris.isEmpty() || !bus.isConnected()) {
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URIs and a startup ID, in this order.
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    // The reply is not looked at; the watcher exists to delete itself once the call is over.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}
