// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMDBusService.h"

#include "app/PLMExternalEntryPoints.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

// Serves both ends of the session-bus link between two launches. In the running application the
// slots convert bus types, forward to the PLMExternalEntryPoints object given at construction and
// pass a reported error on through replyError. In a second launch, handOverToRunningInstance looks
// for the registered name and sends its arguments to the HandOver slot of the first. Registering
// and unregistering go through the same shared session connection, so one undoes the other.
constexpr int kHandOverTimeoutMs = 5000;

} // namespace

PLMDBusService::PLMDBusService(PLMExternalEntryPoints *entryPoints, QObject *parent)
    : QObject(parent), m_entryPoints(entryPoints)
{
    // Collect and Reveal take a variant; the bus must know the type before
    // it lists the methods.
    qRegisterMetaType<QDBusVariant>();
}

bool PLMDBusService::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // ExportAllSlots makes the public slots callable by other programs under their C++ names, so
    // renaming or adding one changes the bus interface.
    if (!bus.registerObject(QLatin1String(PLMDBusObjectPath), this, QDBusConnection::ExportAllSlots)) {
        return false;
    }
    // The name is claimed last: a second launch calls as soon as it sees the name, and the object
    // must already be there to answer.
    return bus.registerService(QLatin1String(PLMDBusServiceName));
}

void PLMDBusService::unregisterFromSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    bus.unregisterObject(QLatin1String(PLMDBusObjectPath));
    bus.unregisterService(QLatin1String(PLMDBusServiceName));
}

bool PLMDBusService::handOverToRunningInstance(const QStringList &arguments, const QString &workingDirectory)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because interface() gives null without a bus.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QLatin1String(PLMDBusServiceName))) {
        return false;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(QLatin1String(PLMDBusServiceName), QLatin1String(PLMDBusObjectPath),
                                         QLatin1String(PLMDBusServiceName), QStringLiteral("HandOver"));
    call << arguments << workingDirectory;
    // Blocks this launch for at most five seconds; an error reply or a timeout is not a
    // ReplyMessage and so counts as no answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void PLMDBusService::replyError(int code, const QString &message)
{
    // A code other than the two below goes out as WrongDataType. Once an error is sent, Qt ignores
    // the slot's return value, so the false or 0 that the callers return does not reach the bus.
    const char *name = PLMDBusErrorWrongDataType;
    if (code == PLMScriptErrorNoSuchObject) {
        name = PLMDBusErrorNoSuchObject;
    } else if (code == PLMScriptErrorNotAvailable) {
        name = PLMDBusErrorNotAvailable;
    }
    sendErrorReply(QLatin1String(name), message);
}

QStringList PLMDBusService::Windows()
{
    return m_entryPoints->windows();
}

QStringList PLMDBusService::Panes()
{
    return m_entryPoints->panes();
}

QStringList PLMDBusService::SelectedItems()
{
    return m_entryPoints->selectedItems();
}

QStringList PLMDBusService::Workspaces()
{
    return m_entryPoints->workspaces();
}

bool PLMDBusService::OpenWorkspace(const QString &nameOrIdentifier)
{
    const PLMExternalEntryPoints::Reply reply = m_entryPoints->openWorkspace(nameOrIdentifier);
    if (reply.errorCode != 0) {
        replyError(reply.errorCode, reply.errorMessage);
        return false;
    }
    return reply.value.toBool();
}

QVariantList PLMDBusService::itemsOf(const QDBusVariant &value) const
{
    const QVariant inner = value.variant();
    if (inner.metaType() == QMetaType::fromType<QString>()) {
        return {inner};
    }
    if (inner.metaType() == QMetaType::fromType<QStringList>()) {
        QVariantList items;
        for (const QString &text : inner.toStringList()) {
            items.append(text);
        }
        return items;
    }
    if (inner.metaType() == QMetaType::fromType<QDBusArgument>()) {
        // A list of variants ("av"): its elements may be anything.
        const QDBusArgument argument = inner.value<QDBusArgument>();
        QVariantList items;
        if (argument.currentType() != QDBusArgument::ArrayType) {
            return {QVariant()};
        }
        argument.beginArray();
        while (!argument.atEnd()) {
            // asVariant reads one element and moves on, which is what ends the loop. A list of
            // variants holding a text and the number 7 gives two wrapped elements; both are
            // unwrapped, and the 7 is left for the entry points to judge.
            const QVariant element = argument.asVariant();
            items.append(element.metaType() == QMetaType::fromType<QDBusVariant>()
                             ? element.value<QDBusVariant>().variant()
                             : element);
        }
        argument.endArray();
        return items;
    }
    // Any other single value is one invalid item.
    return {inner};
}

uint PLMDBusService::Collect(const QDBusVariant &items)
{
    const PLMExternalEntryPoints::Reply reply = m_entryPoints->collect(itemsOf(items));
    if (reply.errorCode != 0) {
        replyError(reply.errorCode, reply.errorMessage);
        return 0;
    }
    return reply.value.toUInt();
}

uint PLMDBusService::Reveal(const QDBusVariant &items)
{
    const PLMExternalEntryPoints::Reply reply = m_entryPoints->reveal(itemsOf(items));
    if (reply.errorCode != 0) {
        replyError(reply.errorCode, reply.errorMessage);
        return 0;
    }
    return reply.value.toUInt();
}

bool PLMDBusService::ShowCommandPalette()
{
    return m_entryPoints->showCommandPalette().value.toBool();
}

void PLMDBusService::OpenURLs(const QStringList &urls)
{
    QList<QUrl> list;
    // Texts past the limit are dropped without an error.
    for (const QString &text : urls.mid(0, PLMExternalURLLimit)) {
        list.append(QUrl(text));
    }
    m_entryPoints->openURLs(list);
}

void PLMDBusService::HandOver(const QStringList &arguments, const QString &workingDirectory)
{
    // Returns before the folder check of the paths has finished, so the waiting launch is not held
    // up by a slow disk.
    m_entryPoints->handleArguments(arguments, workingDirectory);
}
