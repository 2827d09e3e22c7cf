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
#include "jobs/PLMJob.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Edits a local copy of note.txt through the remote edit registry while a real loopback server
// (SFTP, FTP or WebDAV) holds the original, and checks what a save does to the server's file. A
// test writes the original straight to the server's disk, saves a connection in the store, takes a
// signature of the remote file and starts a session with it. It then writes the copy and waits
// until the server file or a question recorded by the host shows the outcome. SFTP and FTP share
// one helper for this; WebDAV takes its signature from a folder listing. The connections live in
// the shared settings store, so the tests empty that array when they finish.
class MemoryKeyStore : public PLMCredentialKeyStore
{
public:
    // An unset optional is a successful read that found no key, so a fresh store is not an error.
    PLMResult<std::optional<QByteArray>> readKey() override { return key; }
    PLMResult<void> storeKey(const QByteArray &newKey) override
    {
        key = newKey;
        return {};
    }
    // Held in memory only. Each test makes its own key store, so no key carries over from one test
    // to the next.
    std::optional<QByteArray> key;
};

// Records what the registry tells its window.
class Host final : public PLMRemoteEditHost
{
public:
    void showRemoteEditStatus(const QString &message) override { statuses.append(message); }
    void showRemoteEditError(const PLMErrorValue &error) override { errors.append(error.localizedDescription()); }
    // Answers no at once, from inside the call, so the upload is not made and the session keeps
    // its pendingReason for the test to read.
    void confirmRemoteEditConflict(const QString &name, const QString &reason,
                                   std::function<void(bool)> answer) override
    {
        questions.append(name);
        unchecked.append(reason);
        answer(false);
    }
    void showRemoteEditUpload(PLMJob *, const QString &) override { }
    // The job is handed over unstarted. This host starts it, and without that the waits for an
    // upload would run out.
    void followRemoteEditJob(PLMJob *job) override { job->start(); }

    QStringList statuses;
    QStringList errors;
    QStringList questions;
    // Runs parallel to `questions`: entry n is the reason given with question n. It is empty when
    // the server's file could be compared and had changed.
    QStringList unchecked;
};

// A file that cannot be opened yields a marker instead of failing, so a polling wait can call this
// while the file is being replaced and simply try again. The marker also keeps a missing file from
// passing for an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncates in place, so an existing file keeps its mode and owner. The content is flushed when
// `file` is destroyed, before the caller goes on.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The signature as the edit command takes it, from the server before the
// download.
QString signatureNow(PLMRemoteEditRegistry &registry, const QUrl &remoteURL)
{
    // Stays unset until the callback has run, which lets the wait tell "no answer yet" from an
    // empty signature.
    std::optional<QString> taken;
    registry.remoteSignature(remoteURL, [&](QString signature, PLMOptionalError error) {
        taken = PLMRemoteEditRegistry::signatureAtDownload(signature, error);
    });
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one. On a timeout the caller gets an empty string.
    EXPECT_TRUE(PLMWaitFor([&] { return taken.has_value(); }, 30s));
    return taken.value_or(QString());
}

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    QFile file(path);
    // ReadWrite leaves the content alone, whereas QFile truncates on WriteOnly by itself.
    // setFileTime needs the file to be open.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC), QFileDevice::FileModificationTime));
}

// A loopback connection of the FTP family, saved in `store`.
PLMConnection savedConnection(PLMConnectionStore &store, const char *type, int port, const QString &user,
                              const std::optional<QString> &password)
{
    PLMConnection connection = PLMConnection::connectionWithProvider(QLatin1String(PLMConnectionProviderFTP));
    // Both protocols share the FTP provider, and this value ("sftp" or "ftp") picks between them.
    connection.transferType = QString::fromLatin1(type);
    connection.name = QStringLiteral("loopback");
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = port;
    connection.username = user;
    EXPECT_TRUE(store.saveConnection(connection, password, std::nullopt).ok());
    return connection;
}

// Saves of the copy reach the server, each checked first against the file
// as the server has it (a stat of the one file: FTP and SFTP listings give
// no exact dates). A change someone else makes on the server is asked about
// and the upload kept pending.
void savesAreCheckedAgainstTheServer(const PLMConnection &connection, const PLMConnectionProvider::Trust &trust,
                                     PLMConnectionStore &store, const QString &remotePath, const QString &serverFile,
                                     PLMTestTree &tree)
{
    const QUrl remoteURL = PLMConnectionURL(connection, remotePath);
    tree.file(QStringLiteral("copy/note.txt"), "on the server\n");
    const QString copy = tree.path(QStringLiteral("copy/note.txt"));
    // The registry gets a provider of its own, built on the same store, and finds the connection
    // there through the remote URL. The session list goes into the test tree.
    PLMRemoteEditRegistry registry(tree.path(QStringLiteral("RemoteEditSessions.plist")), PLMMakeEventLoopClock(),
                                   PLMMakeProviderRemote(std::make_unique<PLMConnectionProvider>(store, trust)));
    Host host;
    registry.attachHost(&host);
    // A private file stays private through the saves.
    ASSERT_EQ(::chmod(QFile::encodeName(serverFile).constData(), 0600), 0);
    const QString began = signatureNow(registry, remoteURL);
    // The signature is the modification time in seconds with six decimals, a colon and the size.
    // "on the server\n" has 14 bytes, so a file dated 1700000000 gives "1700000000.000000:14". The
    // chmod above does not touch the modification time.
    EXPECT_EQ(began, QStringLiteral("%1.000000:14").arg(QFileInfo(serverFile).lastModified().toSecsSinceEpoch()));
    registry.startSession(remoteURL, QUrl::fromLocalFile(copy), began, &host);
    ASSERT_TRUE(registry.sessionForLocalPath(copy));

    // Two rounds are needed to show that the signature is renewed after an upload. If the session
    // still compared with `began`, the second save would take the first upload for someone else's
    // change and ask.
    for (const QByteArray &content : {QByteArray("first save\n"), QByteArray("second save, longer\n")}) {
        SCOPED_TRACE(content.constData());
        write(copy, content);
        ASSERT_TRUE(PLMWaitFor([&] { return contentOf(serverFile) == content; }, 30s))
            << host.errors.join(u'|').toStdString() << host.unchecked.join(u'|').toStdString();
        // The bytes can be on the server before the upload's job has ended. Waiting for the flag
        // keeps the next save from falling into a running upload and makes pendingReason final.
        ASSERT_TRUE(PLMWaitFor([&] { return !registry.sessionForLocalPath(copy)->uploadInFlight; }, 30s));
        EXPECT_TRUE(registry.sessionForLocalPath(copy)->pendingReason.isEmpty());
    }
    EXPECT_TRUE(host.questions.isEmpty()) << host.unchecked.join(u'|').toStdString();
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Uploaded note.txt")));
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(serverFile).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Someone else saves on the server.
    write(serverFile, "THEIR save, longer\n");
    // An hour back, so the time cannot fall into the same second as the last upload. The size
    // differs too: 19 bytes against the 20 of "second save, longer\n". The date is now older than
    // the one on record, and the change must be noticed all the same.
    setModified(serverFile, QFileInfo(serverFile).lastModified().toSecsSinceEpoch() - 3600);
    write(copy, "my third save\n");
    ASSERT_TRUE(PLMWaitFor([&] { return !host.questions.isEmpty(); }, 30s)) << host.errors.join(u'|').toStdString();
    // Exactly one question, without a reason: the check itself worked and found a difference.
    EXPECT_EQ(host.unchecked, QStringList{QString()});
    EXPECT_EQ(contentOf(serverFile), QByteArray("THEIR save, longer\n"));
    // The session outlives the refusal and keeps the reason with it.
    EXPECT_EQ(registry.sessionForLocalPath(copy)->pendingReason,
              QStringLiteral("Remote file changed since edit began."));
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(u'|').toStdString();
}

TEST(RemoteEditSFTP, SavesAreCheckedAgainstTheServer)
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
    const QString remoteFolder = server->root + QStringLiteral("/edit");
    ASSERT_TRUE(QDir().mkpath(remoteFolder));
    write(remoteFolder + QStringLiteral("/note.txt"), "on the server\n");
    // A fixed time in whole seconds, well in the past, so the uploads that follow are bound to get
    // a different one.
    setModified(remoteFolder + QStringLiteral("/note.txt"), 1'700'000'000);

    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    PLMCredentialStore credentials(tree.path(QStringLiteral("credentials.plm")), std::make_shared<MemoryKeyStore>());
    PLMNotificationCenter center;
    PLMConnectionStore store(settings, credentials, center);
    // No password: the login uses the private key passed in the trust below.
    const PLMConnection connection = savedConnection(store, "sftp", server->port, server->user, std::nullopt);
    // The trust lists certificate anchors, then known hosts, then the private key. Remote path and
    // disk path are the same here, as SFTP paths are given from the file system's root.
    savesAreCheckedAgainstTheServer(connection, {{}, server->knownHosts, server->privateKey}, store,
                                    remoteFolder + QStringLiteral("/note.txt"),
                                    remoteFolder + QStringLiteral("/note.txt"), tree);
    // The settings store is shared by the whole process, so the saved connection would otherwise
    // show up in later tests.
    settings.setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
}

TEST(RemoteEditFTP, SavesAreCheckedAgainstTheServer)
{
    QString skipReason;
    const std::unique_ptr<PLMTestProFTPServer> server = PLMTestProFTPServer::start(&skipReason);
    if (!server) {
        GTEST_SKIP() << skipReason.toStdString();
    }
    PLMTestTree tree;
    const QString serverFile = server->root + QStringLiteral("/note.txt");
    write(serverFile, "on the server\n");
    setModified(serverFile, 1'700'000'000);
    // The helper sets the mode to 0600, which leaves access to the owner alone. The file must
    // therefore belong to the account the server logs in, or that account could neither read nor
    // replace it.
    ASSERT_EQ(::chown(QFile::encodeName(serverFile).constData(), server->uid, server->gid), 0);

    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    PLMCredentialStore credentials(tree.path(QStringLiteral("credentials.plm")), std::make_shared<MemoryKeyStore>());
    PLMNotificationCenter center;
    PLMConnectionStore store(settings, credentials, center);
    const PLMConnection connection = savedConnection(store, "ftp", server->port, server->user, server->password);
    // FTP paths are read from the login folder, the account's root.
    savesAreCheckedAgainstTheServer(connection, {}, store, QStringLiteral("/note.txt"), serverFile, tree);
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
    write(server->root + QStringLiteral("/note.txt"), "on the server\n");

    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    PLMCredentialStore credentials(tree.path(QStringLiteral("credentials.plm")), std::make_shared<MemoryKeyStore>());
    PLMNotificationCenter center;
    PLMConnectionStore store(settings, credentials, center);
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("webdav"));
    connection.name = QStringLiteral("loopback");
    // The host field may carry a path: everything on this connection lies below /dav.
    connection.host = QStringLiteral("127.0.0.1/dav");
    connection.transferType = QStringLiteral("webdav-https");
    connection.port = server->httpsPort;
    connection.username = server->user;
    ASSERT_TRUE(store.saveConnection(connection, server->password, std::nullopt).ok());
    const PLMConnectionProvider::Trust trust{server->trustAnchors, {}, {}};

    // The session starts from the item as the pane listed it.
    PLMConnectionProvider provider(store, trust);
    PLMItemRef listed;
    bool done = false;
    // `done` is set on an error too, so the wait ends early and the check of `listed` reports the
    // failure.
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
    registry.startSession(listed->url, QUrl::fromLocalFile(copy), PLMRemoteEditRegistry::signatureForItem(listed),
                          &host);
    // With an empty signature there would be nothing to compare, and the question below would not
    // show that a change was detected.
    ASSERT_FALSE(PLMRemoteEditRegistry::signatureForItem(listed).isEmpty());

    // The server's file must change before the copy is saved, or the upload could go through
    // first. The size goes from 14 to 34 bytes, so the change shows even if both writes fall into
    // the same second.
    write(server->root + QStringLiteral("/note.txt"), "their change, saved on the server\n");
    write(copy, "my change\n");
    ASSERT_TRUE(PLMWaitFor([&] { return !host.questions.isEmpty(); }, 30s)) << host.errors.join(u'|').toStdString();
    EXPECT_EQ(host.questions, QStringList{QStringLiteral("note.txt")});
    EXPECT_EQ(contentOf(server->root + QStringLiteral("/note.txt")), QByteArray("their change, saved on the server\n"));
    EXPECT_EQ(registry.sessionForLocalPath(copy)->pendingReason,
              QStringLiteral("Remote file changed since edit began."));
    settings.setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
}

} // namespace
