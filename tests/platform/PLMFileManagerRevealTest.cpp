// SPDX-License-Identifier: GPL-3.0-or-later
// Showing items in the desktop's file manager, against a stand-in file
// manager on the test's own session bus.
#include "platform/PLMFileManagerReveal.h"
#include "tests/support/PLMTestWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

// Records every ShowItems call it receives.
class PLMFakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> calls;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

} // namespace

TEST(PLMFileManagerReveal, ShowsLocalItemsOnlyWhenAFileManagerAnswers)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    // A connection of its own, so that the calls travel through the bus.
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
    ASSERT_TRUE(server.isConnected());
    if (server.interface()->isServiceRegistered(kService)
        || server.interface()->activatableServiceNames().value().contains(kService)) {
        GTEST_SKIP() << "a file manager already answers on this bus";
    }
    PLMFakeFileManager fake;
    ASSERT_TRUE(
        server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(kService));
    EXPECT_TRUE(PLMWaitFor([] { return PLMFileManagerReveal::isAvailable(); }));

    // Items that are no local files are skipped; a call of nothing but those
    // sends nothing, so the next local call is the second one received.
    PLMFileManagerReveal::showItems({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                                     QUrl(QStringLiteral("plm-connection://srv/x")),
                                     QUrl::fromLocalFile(QStringLiteral("/tmp/c"))});
    PLMFileManagerReveal::showItems({QUrl(QStringLiteral("plm-device://phone/DCIM"))});
    PLMFileManagerReveal::showItems({QUrl::fromLocalFile(QStringLiteral("/tmp/d"))});
    ASSERT_TRUE(PLMWaitFor([&] { return fake.calls.size() >= 2; }));
    EXPECT_EQ(fake.calls.at(0), (QStringList{"file:///tmp/a%20b.txt", "file:///tmp/c"}));
    EXPECT_EQ(fake.calls.at(1), QStringList{"file:///tmp/d"});

    server.unregisterService(kService);
    server.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    EXPECT_TRUE(PLMWaitFor([] { return !PLMFileManagerReveal::isAvailable(); }));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

#include "PLMFileManagerRevealTest.moc"
