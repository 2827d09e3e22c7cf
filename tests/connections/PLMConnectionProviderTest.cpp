// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionProvider.h"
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
    const PLMConnection dropbox = saved(QStringLiteral("dropbox"));
    const PLMConnection webdav = saved(QStringLiteral("webdav"));
    const PLMConnection ftp = saved(QStringLiteral("ftp"), [](PLMConnection &c) {
        // Nothing listens here; a request would fail with another code, late.
        c.host = QStringLiteral("127.0.0.1");
        c.port = 1;
    });
    const QUrl missing = PLMRemoteLocationURL(QStringLiteral("NO-SUCH-CONNECTION"), QStringLiteral("/a"));
    const QUrl dropboxFile = PLMConnectionURL(dropbox, QStringLiteral("/a"));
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
        {"list of a type without listing", list(dropboxFile), PLMConnectionUnsupportedTypeError},
        {"WebDAV list without a server", list(webdavFile), 590},
        {"WebDAV download without a server", download(webdavFile), 590},
        {"WebDAV upload without a server", upload(webdavFile), 590},
        {"download without connection", download(missing), PLMConnectionDownloadNotFoundError},
        {"download of a type without it", download(dropboxFile), PLMConnectionDownloadUnsupportedError},
        {"upload without connection", upload(missing), PLMConnectionUploadNotFoundError},
        {"upload of a type without it", upload(dropboxFile), PLMConnectionUploadUnsupportedError},
        {"new folder without connection",
         [&](PLMErrorCompletion done) { provider.createDirectoryNamed(QStringLiteral("x"), missing, done); },
         PLMConnectionCreateUnsupportedError},
        {"rename on FTP", [&](PLMErrorCompletion done) { provider.renameURL(ftpFile, QStringLiteral("b"), done); },
         PLMConnectionRenameUnsupportedError},
        {"delete of nothing", [&](PLMErrorCompletion done) { provider.deleteURLs({}, done); }, std::nullopt},
        {"delete of another type", [&](PLMErrorCompletion done) { provider.deleteURLs({dropboxFile}, done); },
         PLMConnectionDeleteUnsupportedError},
        {"delete spanning two connections",
         [&](PLMErrorCompletion done) {
             provider.deleteURLs({ftpFile, dropboxFile}, done);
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
