// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMErrors.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMUserDefaults.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PLMMemoryKeyStore : public PLMCredentialKeyStore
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

const QString kItems = QString::fromLatin1(PLMSettingConnectionsItems);

class PLMConnectionProviderTest : public testing::Test
{
protected:
    void SetUp() override { settings().setArray({}, kItems); }
    void TearDown() override { settings().setArray({}, kItems); }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    PLMConnection saved(const QString &provider, const std::function<void(PLMConnection &)> &edit = {},
                        const std::optional<QString> &password = std::nullopt)
    {
        PLMConnection connection = PLMConnection::connectionWithProvider(provider);
        connection.name = provider;
        if (edit)
            edit(connection);
        EXPECT_TRUE(store.saveConnection(connection, password, std::nullopt).ok());
        return connection;
    }

    PLMTestTree tree;
    PLMCredentialStore credentials{tree.path(QStringLiteral("credentials.plm")), std::make_shared<PLMMemoryKeyStore>()};
    PLMNotificationCenter center;
    PLMConnectionStore store{settings(), credentials, center};
};

// What a refusal looks like: its code, and that it came before the call returned.
struct Answer {
    bool called = false;
    std::optional<qint64> code;
};

TEST_F(PLMConnectionProviderTest, RefusalsAnswerAtOnceBeforeAnyRequest)
{
    // A provider none of the operations below serve.
    const PLMConnection codex = saved(QStringLiteral("codex"));
    const PLMConnection webdav = saved(QStringLiteral("webdav"));
    const PLMConnection ftp = saved(QStringLiteral("ftp"), [](PLMConnection &c) {
        // Nothing listens here; a request would fail with another code, late.
        c.host = QStringLiteral("127.0.0.1");
        c.port = 1;
    });
    const QUrl missing = PLMRemoteLocationURL(QStringLiteral("NO-SUCH-CONNECTION"), QStringLiteral("/a"));
    const QUrl codexFile = PLMConnectionURL(codex, QStringLiteral("/a"));
    // A WebDAV record without a server.
    const QUrl webdavFile = PLMConnectionURL(webdav, QStringLiteral("/a"));
    const QUrl ftpFile = PLMConnectionURL(ftp, QStringLiteral("/a"));
    const QUrl localFile = QUrl::fromLocalFile(tree.path(QStringLiteral("local")));
    PLMConnectionProvider provider(store, {});

    struct Case {
        const char *what;
        std::function<void(PLMErrorCompletion)> run;
        std::optional<qint64> expected;
    };
    const auto list = [&](const QUrl &url) {
        return [&, url](PLMErrorCompletion done) {
            provider.listURL(url, PLMHiddenItems::Show, [done](PLMItemList, PLMOptionalError e) { done(e); });
        };
    };
    const auto download = [&](const QUrl &url) {
        return [&, url](PLMErrorCompletion done) {
            EXPECT_FALSE(provider.downloadURL(url, localFile, nullptr, std::move(done)));
        };
    };
    const auto upload = [&](const QUrl &url) {
        return [&, url](PLMErrorCompletion done) {
            EXPECT_FALSE(provider.uploadFileURL(localFile, url, false, nullptr, std::move(done)));
        };
    };
    const Case cases[] = {
        {"list without connection", list(missing), PLMConnectionNotFoundError},
        {"list of a type without listing", list(codexFile), PLMConnectionUnsupportedTypeError},
        {"WebDAV list without a server", list(webdavFile), 590},
        {"WebDAV download without a server", download(webdavFile), 590},
        {"WebDAV upload without a server", upload(webdavFile), 590},
        {"download without connection", download(missing), PLMConnectionDownloadNotFoundError},
        {"download of a type without it", download(codexFile), PLMConnectionDownloadUnsupportedError},
        {"upload without connection", upload(missing), PLMConnectionUploadNotFoundError},
        {"upload of a type without it", upload(codexFile), PLMConnectionUploadUnsupportedError},
        {"new folder without connection",
         [&](PLMErrorCompletion done) { provider.createDirectoryNamed(QStringLiteral("x"), missing, done); },
         PLMConnectionCreateUnsupportedError},
        {"rename on FTP", [&](PLMErrorCompletion done) { provider.renameURL(ftpFile, QStringLiteral("b"), done); },
         PLMConnectionRenameUnsupportedError},
        {"delete of nothing", [&](PLMErrorCompletion done) { provider.deleteURLs({}, done); }, std::nullopt},
        {"delete of another type", [&](PLMErrorCompletion done) { provider.deleteURLs({codexFile}, done); },
         PLMConnectionDeleteUnsupportedError},
        {"delete spanning two connections",
         [&](PLMErrorCompletion done) {
             provider.deleteURLs({ftpFile, codexFile}, done);
         },
         PLMConnectionDeleteUnsupportedError},
        {"delete of the FTP root",
         [&](PLMErrorCompletion done) { provider.deleteURLs({PLMConnectionURL(ftp, QStringLiteral("/"))}, done); },
         553},
    };
    for (const Case &c : cases) {
        Answer answer;
        c.run([&answer](PLMOptionalError error) {
            answer.called = true;
            if (error)
                answer.code = error->code();
        });
        EXPECT_TRUE(answer.called) << c.what;
        EXPECT_EQ(answer.code, c.expected) << c.what;
    }
}

TEST_F(PLMConnectionProviderTest, ProviderIdentity)
{
    PLMConnectionProvider provider(store, {});
    EXPECT_EQ(provider.displayName(), QStringLiteral("Connections"));
    EXPECT_EQ(provider.scheme(), QStringLiteral("plm-connection"));
    EXPECT_TRUE(provider.canHandleURL(QUrl(QStringLiteral("plm-connection://X/a"))));
    EXPECT_FALSE(provider.canHandleURL(QUrl(QStringLiteral("ftp://X/a"))));
}

// WebDAV and S3 links need no request: they, and every refusal, arrive
// before the call returns, one per item in the order given.
TEST_F(PLMConnectionProviderTest, ShareLinksWithoutRequestsArriveAtOnceInOrder)
{
    const PLMConnection webdav = saved(QStringLiteral("webdav"), [](PLMConnection &c) {
        c.host = QStringLiteral("https://someone:secret@dav.example.com/base/");
        c.transferType = QStringLiteral("webdav-https");
        c.port = 8443;
        c.username = QStringLiteral("someone");
    });
    const PLMConnection s3 = saved(QStringLiteral("amazon-s3"), [](PLMConnection &c) {
        c.bucket = QStringLiteral("photos");
        c.endpoint = QStringLiteral("s3.example.com");
        c.secure = true;
        c.pathStyle = true;
    });
    const PLMConnection sftp = saved(QStringLiteral("ftp"), [](PLMConnection &c) {
        c.host = QStringLiteral("127.0.0.1");
        c.transferType = QStringLiteral("sftp");
    });
    const PLMConnection drive = saved(QStringLiteral("google-drive"));
    const PLMConnection dropbox = saved(QStringLiteral("dropbox"));
    const auto at = [](const PLMConnection &connection, const char *path) {
        return PLMConnectionURL(connection, QString::fromUtf8(path));
    };
    PLMConnectionProvider provider(store, {});

    struct Case {
        const char *what;
        QList<QUrl> urls;
        QStringList links;
        std::optional<qint64> code;
        const char *message;
    };
    const Case cases[] = {
        {"nothing", {}, {}, std::nullopt, nullptr},
        {"WebDAV, without the login",
         {at(webdav, "/z last.txt"), at(webdav, "/a/"), at(webdav, "/m\u00e9")},
         {QStringLiteral("https://dav.example.com:8443/base/z%20last.txt"),
          QStringLiteral("https://dav.example.com:8443/base/a"),
          QStringLiteral("https://dav.example.com:8443/base/m%C3%A9")},
         std::nullopt,
         nullptr},
        {"S3 public addresses",
         {at(s3, "/b.jpg"), at(s3, "/a b.jpg")},
         {QStringLiteral("https://s3.example.com/photos/b.jpg"),
          QStringLiteral("https://s3.example.com/photos/a%20b.jpg")},
         std::nullopt,
         nullptr},
        {"SFTP", {at(sftp, "/a")}, {}, 597, "Share links are not supported for this connection type."},
        {"a forgotten connection",
         {PLMRemoteLocationURL(QStringLiteral("GONE"), QStringLiteral("/a"))},
         {},
         597,
         "Connection not found."},
    };
    for (const Case &c : cases) {
        bool called = false;
        QStringList links;
        PLMOptionalError error;
        provider.shareLinksForURLs(c.urls, [&](QStringList answer, PLMOptionalError failure) {
            called = true;
            links = answer;
            error = failure;
        });
        ASSERT_TRUE(called) << c.what;
        EXPECT_EQ(links, c.links) << c.what << ": " << links.join(u' ').toStdString();
        EXPECT_EQ(error ? std::optional<qint64>(error->code()) : std::nullopt, c.code) << c.what;
        if (c.message && error) {
            EXPECT_EQ(error->localizedDescription(), QString::fromUtf8(c.message)) << c.what;
        }
    }

    // Dropbox without a token: refused, nothing asked of anyone.
    bool called = false;
    PLMOptionalError error;
    provider.shareLinksForURLs({at(dropbox, "/a")}, [&](QStringList, PLMOptionalError failure) {
        called = true;
        error = failure;
    });
    ASSERT_TRUE(PLMWaitFor([&] { return called; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 580);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("Dropbox access token is required."));
}

// A refused native move answers 601 with its sentence before the call
// returns and moves nothing.
TEST_F(PLMConnectionProviderTest, RefusedMovesAnswerAtOnce)
{
    const PLMConnection webdav = saved(QStringLiteral("webdav"));
    const PLMConnection s3 = saved(QStringLiteral("amazon-s3"));
    PLMConnectionProvider provider(store, {});
    struct Case {
        QList<QUrl> urls;
        QUrl folder;
        const char *refusal;
    };
    const Case cases[] = {
        {{PLMConnectionURL(webdav, QStringLiteral("/a/x"))},
         PLMConnectionURL(webdav, QStringLiteral("/a/")),
         "These items are already in the active remote folder."},
        {{PLMConnectionURL(s3, QStringLiteral("/a/x"))},
         PLMConnectionURL(s3, QStringLiteral("/b/")),
         "Amazon S3 does not offer a safe native Move here. Copy the items, verify them, then remove the originals."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(provider.nativeMoveUnavailableReason(c.urls, c.folder).value_or(QString()),
                  QString::fromUtf8(c.refusal));
        bool called = false;
        provider.moveURLs(c.urls, c.folder, [&](QList<QUrl> moved, PLMOptionalError error) {
            called = true;
            EXPECT_TRUE(moved.isEmpty());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 601);
            EXPECT_EQ(error->localizedDescription(), QString::fromUtf8(c.refusal));
        });
        EXPECT_TRUE(called) << c.refusal;
    }
}

bool fileHolds(const QString &path, const QByteArray &needle)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().contains(needle);
}

// Through the front against vsftpd: a saved connection lists, takes an
// upload, gives it back and deletes it, and its password shows up in no
// process's command line or environment and in no file we write.
TEST_F(PLMConnectionProviderTest, RoundTripThroughASavedConnectionKeepsTheSecretInside)
{
    QString skipReason;
    std::unique_ptr<PLMTestFTPServer> server = PLMTestFTPServer::start(&skipReason);
    if (!server)
        GTEST_SKIP() << skipReason.toStdString();
    const QByteArray secret = "plm-secret-7f3a9c1e";
    const PLMConnection connection = saved(
        QStringLiteral("ftp"),
        [&](PLMConnection &c) {
            c.host = QStringLiteral("127.0.0.1");
            c.port = server->plainPort;
            c.username = server->user;
            c.transferType = QStringLiteral("ftps-explicit");
        },
        QString::fromLatin1(secret));
    PLMConnectionProvider provider(store, {server->trustAnchors, {}, {}});
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("source.txt"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("through the front");
    }
    const QUrl remote = PLMConnectionURL(connection, QStringLiteral("/pub/front test.txt"));

    auto await = [](const std::function<void(PLMErrorCompletion)> &start) {
        bool done = false;
        PLMOptionalError result;
        start([&](PLMOptionalError error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(30)));
        return result;
    };

    PLMOptionalError error = await([&](PLMErrorCompletion done) {
        EXPECT_TRUE(provider.uploadFileURL(QUrl::fromLocalFile(source), remote, false, nullptr, std::move(done)));
    });
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();

    bool listed = false;
    QStringList names;
    provider.listURL(PLMConnectionURL(connection, QStringLiteral("/pub")), PLMHiddenItems::Show,
                     [&](PLMItemList items, PLMOptionalError listError) {
                         EXPECT_FALSE(listError);
                         for (const PLMItemRef &item : items)
                             names.append(item->name);
                         listed = true;
                     });
    ASSERT_TRUE(PLMWaitFor([&] { return listed; }, std::chrono::seconds(30)));
    EXPECT_TRUE(names.contains(QStringLiteral("front test.txt"))) << names.join(u',').toStdString();

    const QString back = local.filePath(QStringLiteral("back.txt"));
    error = await([&](PLMErrorCompletion done) {
        EXPECT_TRUE(provider.downloadURL(remote, QUrl::fromLocalFile(back), nullptr, std::move(done)));
    });
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_TRUE(fileHolds(back, "through the front"));

    error = await([&](PLMErrorCompletion done) { provider.deleteURLs({remote}, std::move(done)); });
    EXPECT_FALSE(error);
    EXPECT_FALSE(QFile::exists(server->root + QStringLiteral("/pub/front test.txt")));

    settings().synchronize();
    QStringList holders;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        for (const char *part : {"/cmdline", "/environ"}) {
            if (fileHolds(folder + QLatin1String(part), secret))
                holders.append(folder + QLatin1String(part));
        }
    }
    // The server's own folder is left out: vsftpd logs what an anonymous
    // login gives as its password.
    const QString serverFolder = QFileInfo(server->root).path() + u'/';
    for (const QString &root : {QDir::homePath(), local.path()}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.startsWith(serverFolder) && fileHolds(path, secret))
                holders.append(path);
        }
    }
    EXPECT_TRUE(holders.isEmpty()) << holders.join(u' ').toStdString();
}

} // namespace
