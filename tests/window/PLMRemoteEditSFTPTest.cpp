// SPDX-License-Identifier: GPL-3.0-or-later
// Files of connections edited as local copies, against the loopback
// servers: each save of an SFTP copy reaches the server; a WebDAV file
// changed on the server meanwhile makes the save ask first.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMFTPClient.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Keeps the credential key in memory, so the tests neither read nor change a key store of the
// user's. Before the first storeKey() a read succeeds with an empty optional, which means "no key
// yet" and not a failure.
class MemoryKeyStore : public PLMCredentialKeyStore
{
public:
    PLMResult<std::optional<QByteArray>> readKey() override { return key; }
    PLMResult<void> storeKey(const QByteArray &newKey) override
    {
        key = newKey;
        return {};
    }
    std::optional<QByteArray> key;
};

// Records what the registry tells its window.
class Host final : public PLMRemoteEditHost
{
public:
    void showRemoteEditStatus(const QString &message) override { statuses.append(message); }
    void showRemoteEditError(const PLMErrorValue &error) override { errors.append(error.localizedDescription()); }
    // Declines the upload at once, inside the call, so the registry handles the refusal before the
    // test sees the question. The save must then stay pending and the server's file be left alone.
    void confirmRemoteEditConflict(const QString &name, std::function<void(bool)> answer) override
    {
        questions.append(name);
        answer(false);
    }
    void showRemoteEditUpload(PLMJob *, const QString &) override { }
    void remoteEditArchiveUpdated() override { }

    QStringList statuses;
    QStringList errors;
    QStringList questions;
};

// A missing file gives a marker and not an empty array, so it cannot be mistaken for an empty file
// while a test polls.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncates and rewrites the file in place. The content is flushed when the QFile closes at the
// end, so it is on disk once this returns.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

TEST(RemoteEditSFTP, SavesOfACopyReachTheServer)
{
    if (!PLMConnectionRuntimeSupportsSFTP()) {
        GTEST_SKIP() << "the linked libcurl has no SFTP";
    }
    QString skipReason;
    const std::unique_ptr<PLMTestSSHServer> server = PLMTestSSHServer::start(&skipReason);
    if (!server) {
        GTEST_SKIP() << skipReason.toStdString();
    }
    PLMTestTree tree;
    // The server's root is a folder on this machine. The test can therefore prepare and read the
    // "remote" file directly, and the same absolute path serves in the connection's URL.
    const QString remoteFolder = server->root + QStringLiteral("/edit");
    ASSERT_TRUE(QDir().mkpath(remoteFolder));
    write(remoteFolder + QStringLiteral("/note.txt"), "on the server\n");

    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    PLMCredentialStore credentials(tree.path(QStringLiteral("credentials.plm")), std::make_shared<MemoryKeyStore>());
    PLMNotificationCenter center;
    PLMConnectionStore store(settings, credentials, center);
    // SFTP is a transfer type of the FTP provider, so the provider stays FTP and the next line
    // selects the protocol.
    PLMConnection connection = PLMConnection::connectionWithProvider(QLatin1String(PLMConnectionProviderFTP));
    connection.transferType = QStringLiteral("sftp");
    connection.name = QStringLiteral("loopback");
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = server->port;
    connection.username = server->user;
    // No password is stored: the login uses the private key handed over in the trust below.
    ASSERT_TRUE(store.saveConnection(connection, std::nullopt, std::nullopt).ok());
    const PLMConnectionProvider::Trust trust{{}, server->knownHosts, server->privateKey};

    const QUrl remoteURL = PLMConnectionURL(connection, remoteFolder + QStringLiteral("/note.txt"));
    // The session is given a copy that already matches the server's file, so the first upload can
    // come only from the writes below.
    tree.file(QStringLiteral("copy/note.txt"), "on the server\n");
    const QString copy = tree.path(QStringLiteral("copy/note.txt"));
    PLMRemoteEditRegistry registry(tree.path(QStringLiteral("RemoteEditSessions.plist")), PLMMakeEventLoopClock(),
                                   PLMMakeProviderRemote(std::make_unique<PLMConnectionProvider>(store, trust)));
    Host host;
    // The host is attached before the session starts, so no status or error of the session can be
    // missed.
    registry.attachHost(&host);
    registry.startSession(remoteURL, QUrl::fromLocalFile(copy), QString(), &host);
    ASSERT_TRUE(registry.sessionForLocalPath(copy));

    // Two rounds show that a session goes on watching its copy after an upload. The texts differ
    // from each other and from the original, so each wait can be met only by its own save.
    for (const QByteArray &content : {QByteArray("first save\n"), QByteArray("second save, longer\n")}) {
        SCOPED_TRACE(content.constData());
        write(copy, content);
        ASSERT_TRUE(PLMWaitFor([&] { return contentOf(remoteFolder + QStringLiteral("/note.txt")) == content; }, 30s))
            << host.errors.join(u'|').toStdString();
        // The bytes can be on the server before the registry has finished the upload, so the flag
        // has its own wait. Writing the next content earlier would overlap the two saves.
        ASSERT_TRUE(PLMWaitFor([&] { return !registry.sessionForLocalPath(copy)->uploadInFlight; }, 30s));
        EXPECT_TRUE(registry.sessionForLocalPath(copy)->pendingReason.isEmpty());
    }
    // SFTP listings carry no modification dates here, so there is no listing
    // signature to compare: saves go up unchecked.
    EXPECT_EQ(registry.sessionForLocalPath(copy)->remoteSignature, QString());
    EXPECT_TRUE(host.questions.isEmpty());
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(u'|').toStdString();
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Uploaded note.txt")));
    // The settings store is shared by the process, so the connection is removed before other tests
    // read the list.
    settings.setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
}

// Another person saves the file on the server after the edit began: the
// next save of the copy asks, and keeping it pending leaves their version.
TEST(RemoteEditWebDAV, AChangeOnTheServerAsksBeforeTheUpload)
{
    QString skipReason;
    const std::unique_ptr<PLMTestWebDAVServer> server = PLMTestWebDAVServer::start(&skipReason);
    if (!server) {
        GTEST_SKIP() << skipReason.toStdString();
    }
    PLMTestTree tree;
    // Written before the listing, so that the listed item describes this version.
    write(server->root + QStringLiteral("/note.txt"), "on the server\n");

    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    PLMCredentialStore credentials(tree.path(QStringLiteral("credentials.plm")), std::make_shared<MemoryKeyStore>());
    PLMNotificationCenter center;
    PLMConnectionStore store(settings, credentials, center);
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("webdav"));
    connection.name = QStringLiteral("loopback");
    // The host field carries the server's base path, while the port is set apart. The connection's
    // "/" is thus the server's /dav, which shows the files in server->root.
    connection.host = QStringLiteral("127.0.0.1/dav");
    connection.transferType = QStringLiteral("webdav-https");
    connection.port = server->httpsPort;
    connection.username = server->user;
    ASSERT_TRUE(store.saveConnection(connection, server->password, std::nullopt).ok());
    // HTTPS to the test server needs its own trust anchors. The host key and private key fields
    // matter to SFTP and stay empty.
    const PLMConnectionProvider::Trust trust{server->trustAnchors, {}, {}};

    // The session starts from the item as the pane listed it.
    PLMConnectionProvider provider(store, trust);
    PLMItemRef listed;
    // Set even when the listing fails or lacks the file, so the wait ends promptly and the check
    // on `listed` reports it.
    bool done = false;
    provider.listURL(PLMConnectionURL(connection, QStringLiteral("/")), PLMHiddenItems::Show,
                     [&](PLMItemList items, PLMOptionalError) {
                         for (const PLMItemRef &item : items) {
                             if (item->name == u"note.txt") {
                                 listed = item;
                             }
                         }
                         done = true;
                     });
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, 30s));
    ASSERT_TRUE(listed);
    tree.file(QStringLiteral("copy/note.txt"), "on the server\n");
    const QString copy = tree.path(QStringLiteral("copy/note.txt"));
    PLMRemoteEditRegistry registry(tree.path(QStringLiteral("RemoteEditSessions.plist")), PLMMakeEventLoopClock(),
                                   PLMMakeProviderRemote(std::make_unique<PLMConnectionProvider>(store, trust)));
    Host host;
    registry.attachHost(&host);
    // The listed item's signature is the baseline: a later save compares the server's file with it
    // before uploading.
    registry.startSession(listed->url, QUrl::fromLocalFile(copy), PLMRemoteEditRegistry::signatureForItem(listed),
                          &host);
    // An empty signature would switch the comparison off, as in the SFTP test, and no question
    // would ever come.
    ASSERT_FALSE(PLMRemoteEditRegistry::signatureForItem(listed).isEmpty());

    // The server's file changes before the copy does, so the save is bound to find it changed. The
    // new text is 34 bytes against 14, so the size differs even if the modification times fall in
    // the same second.
    write(server->root + QStringLiteral("/note.txt"), "their change, saved on the server\n");
    write(copy, "my change\n");
    ASSERT_TRUE(PLMWaitFor([&] { return !host.questions.isEmpty(); }, 30s)) << host.errors.join(u'|').toStdString();
    EXPECT_EQ(host.questions, QStringList{QStringLiteral("note.txt")});
    EXPECT_EQ(contentOf(server->root + QStringLiteral("/note.txt")), QByteArray("their change, saved on the server\n"));
    // The declined save is kept as pending with its reason, not dropped or reported as an error.
    EXPECT_EQ(registry.sessionForLocalPath(copy)->pendingReason,
              QStringLiteral("Remote file changed since edit began."));
    // Takes the connection back out of the shared settings, as the SFTP test does.
    settings.setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
}

} // namespace
