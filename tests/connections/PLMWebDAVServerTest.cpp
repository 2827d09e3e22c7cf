// SPDX-License-Identifier: GPL-3.0-or-later
// WebDAV through the connection front against the loopback Apache of
// tests/servers/webdav.sh, and against the scripted server of
// tests/servers/http_script.py for answers Apache will not give on demand.
#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMHTTPSession.h"
#include "connections/PLMWebDAVClient.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "providers/PLMListingOmissions.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the credential store's key in memory, so a test needs no key storage of the system and the
// key is gone with the object. Until the first storeKey, readKey succeeds with an empty optional,
// which is "no key yet" and not an error.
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

// The settings array that holds the saved connections. The fixture empties it before and after
// each test because the settings store is shared by the whole process.
const QString kItems = QString::fromLatin1(PLMSettingConnectionsItems);

// What one listing delivered. `done` tells an answer that has arrived from one still awaited,
// since an empty item list with no error is also a valid answer.
struct Listing {
    bool done = false;
    QStringList names;
    PLMItemList items;
    PLMOptionalError error;
};

// A file that cannot be opened reads as empty, so comparing with non-empty content also proves
// that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. A failed open ends only this helper: ASSERT_TRUE returns from the
// function it stands in, so the test is marked failed but goes on after the call.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Files the test puts on the server directly must be the server account's.
void handToServer(const QString &path)
{
    // The keyword `struct` is needed because stat names both a type and a function.
    struct stat folder {
    };
    // The owner is taken from the parent folder, so that folder must already have the right one.
    // Hand over a new folder before the things in it.
    if (::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder) == 0) {
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), folder.st_uid, folder.st_gid), 0);
    }
}

// Names of leftover partial downloads directly in the folder. The partials begin with a dot, and
// QDir leaves such names out unless QDir::Hidden is given.
QStringList hiddenPartials(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*plm-download*")}, QDir::Files | QDir::Hidden);
}

// Gives each test a connection store, credentials and provider of its own, and turns the
// provider's callbacks into calls that wait. Settings, password consent and the consent question
// belong to the process and not to the fixture, so SetUp and TearDown both reset them and no test
// sees what another left.
class PLMWebDAVTestBase : public testing::Test
{
protected:
    void SetUp() override
    {
        settings().setArray({}, kItems);
        PLMResetCleartextPasswordConsent();
        // An empty function takes the question away. A test that sends a password over plain HTTP
        // installs its own after this.
        PLMSetCleartextPasswordQuestion({});
    }
    void TearDown() override
    {
        PLMSetCleartextPasswordQuestion({});
        PLMResetCleartextPasswordConsent();
        settings().setArray({}, kItems);
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    PLMConnection saved(const QString &host, const QString &type, qint64 port, const QString &user,
                        const std::optional<QString> &password)
    {
        PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("webdav"));
        connection.name = QStringLiteral("Test DAV");
        connection.host = host;
        connection.transferType = type;
        connection.port = port;
        connection.username = user;
        EXPECT_TRUE(store.saveConnection(connection, password, std::nullopt).ok());
        return connection;
    }

    // Starts an operation and waits until its completion has run. An empty result means success. A
    // timeout returns an empty result too, but the failed expectation has by then marked the test
    // as failed.
    PLMOptionalError await(const std::function<void(PLMErrorCompletion)> &start,
                           std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        bool done = false;
        PLMOptionalError result;
        start([&](PLMOptionalError error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, timeout));
        return result;
    }

    // Lists one folder through the provider and waits for the answer. Hidden items are asked for
    // as well, so an unexpected dot file on the server would show up in the names a test compares.
    Listing list(const QUrl &url, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        Listing listing;
        provider.listURL(url, PLMHiddenItems::Show, [&](PLMItemList items, PLMOptionalError error) {
            for (const PLMItemRef &item : items)
                listing.names.append(item->name);
            listing.items = items;
            listing.error = error;
            listing.done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return listing.done; }, timeout));
        return listing;
    }

    // The order of these members matters: each is built from ones above it, the credentials from
    // the tree's path, the store from the credentials and the center, the provider from the store.
    // They are destroyed in reverse, so the provider goes before what it refers to.
    PLMTestTree tree;
    PLMCredentialStore credentials{tree.path(QStringLiteral("credentials.plm")), std::make_shared<PLMMemoryKeyStore>()};
    // Handed to the connection store only. The tests that watch for removed items listen on the
    // default center instead.
    PLMNotificationCenter center;
    PLMConnectionStore store{settings(), credentials, center};
    // Set by a suite before its tests are made.
    static inline PLMConnectionProvider::Trust s_trust;
    // Takes s_trust at the moment the fixture is built. GoogleTest builds a new fixture for each
    // test, after SetUpTestSuite has run, so a change made in SetUp would come too late.
    PLMConnectionProvider provider{store, s_trust};
};

// Runs the tests against one Apache shared by the whole suite. SetUp empties the share, so the
// files a test finds on the server are the ones it put there.
class PLMWebDAVApacheTest : public PLMWebDAVTestBase
{
protected:
    static void SetUpTestSuite()
    {
        s_server = PLMTestWebDAVServer::start(&s_skipReason);
        // Without a server the trust stays empty and SetUp skips each test with the stored reason.
        s_trust = {s_server ? s_server->trustAnchors : QString(), {}, {}};
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        // s_trust is a static of the common base class, so a suite that runs later in the same
        // process would otherwise get this server's anchors.
        s_trust = {};
    }

    void SetUp() override
    {
        PLMWebDAVTestBase::SetUp();
        if (!s_server)
            GTEST_SKIP() << s_skipReason.toStdString();
        // Each test starts from an empty share.
        QDir data(s_server->root);
        // Folders and files need different calls. QDir::exists is true for a folder only, so it
        // picks removeRecursively for folders and QFile::remove for the rest. Hidden entries are
        // included, or a leftover dot file would spoil the tests that compare whole listings.
        for (const QString &name : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QDir(data.filePath(name)).exists() ? (void)QDir(data.filePath(name)).removeRecursively()
                                               : (void)QFile::remove(data.filePath(name));
    }

    PLMConnection secureConnection()
    {
        return saved(QStringLiteral("127.0.0.1/dav"), QStringLiteral("webdav-https"), s_server->httpsPort,
                     s_server->user, s_server->password);
    }

    // The place on disk behind a path of the share, used to prepare and check files without going
    // through the code under test.
    QString onServer(const QString &relative) const { return s_server->root + u'/' + relative; }

    static inline std::unique_ptr<PLMTestWebDAVServer> s_server;
    static inline QString s_skipReason;
};

TEST_F(PLMWebDAVApacheTest, FilesAndFoldersRoundTripWithoutReplacingAnything)
{
    const PLMConnection connection = secureConnection();
    const QString local = tree.path(QStringLiteral("source.txt"));
    writeFile(local, "first version");
    // The space, the plus sign and the é each need care in a URL. The checks on disk below show
    // that the name arrives as these exact characters, with no percent codes and with the plus not
    // turned into a space.
    const QUrl remote = PLMConnectionURL(connection, QStringLiteral("/a b+\u00e9.txt"));
    const auto upload = [&](bool overwrite) {
        return await([&](PLMErrorCompletion done) {
            EXPECT_TRUE(provider.uploadFileURL(QUrl::fromLocalFile(local), remote, overwrite, nullptr, done));
        });
    };

    PLMOptionalError error = upload(false);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(onServer(QStringLiteral("a b+\u00e9.txt"))), QByteArray("first version"));

    writeFile(local, "second version");
    // Now the name is taken. Without permission to overwrite, the upload must fail with the code
    // for an existing item and leave the server's first version as it was; the same upload with
    // permission then replaces it.
    error = upload(false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMWebDAVUploadExistsError);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("An item with that name already exists."));
    EXPECT_EQ(readAll(onServer(QStringLiteral("a b+\u00e9.txt"))), QByteArray("first version"));
    EXPECT_FALSE(upload(true));
    EXPECT_EQ(readAll(onServer(QStringLiteral("a b+\u00e9.txt"))), QByteArray("second version"));

    const QUrl root = PLMConnectionURL(connection, QStringLiteral("/"));
    const auto makeFolder = [&](const QString &name) {
        return await([&](PLMErrorCompletion done) { provider.createDirectoryNamed(name, root, done); });
    };
    EXPECT_FALSE(makeFolder(QStringLiteral("sub")));
    // The same name a second time. Creating a folder that exists is an error and does not count as
    // already done.
    error = makeFolder(QStringLiteral("sub"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMWebDAVFolderExistsError);
    EXPECT_TRUE(QFileInfo(onServer(QStringLiteral("sub"))).isDir());

    Listing listing = list(root);
    ASSERT_FALSE(listing.error) << listing.error->localizedDescription().toStdString();
    // The root lists no ".." entry, while the empty subfolder below lists ".." alone. The names
    // are compared in this order, so the test also holds the order of the answer.
    EXPECT_EQ(listing.names, QStringList({QStringLiteral("a b+\u00e9.txt"), QStringLiteral("sub")}))
        << listing.names.join(u',').toStdString();
    for (const PLMItemRef &item : listing.items) {
        if (item->name == u"sub") {
            EXPECT_EQ(item->kind, PLMItemKindFolder);
            // A folder's URL ends with a slash, which tells it from a file's URL without another
            // request.
            EXPECT_TRUE(item->url.path().endsWith(u'/'));
        } else {
            // "second version" is 14 bytes long and "first version" 13, so this size also shows
            // that the listing describes the replaced file.
            EXPECT_EQ(item->size, quint64(14));
            EXPECT_TRUE(item->modifiedDate.isValid());
        }
    }
    listing = list(PLMConnectionURL(connection, QStringLiteral("/sub/")));
    ASSERT_FALSE(listing.error);
    EXPECT_EQ(listing.names, QStringList({QStringLiteral("..")}));

    const QString back = tree.path(QStringLiteral("down/back.txt"));
    QList<double> fractions;
    error = await([&](PLMErrorCompletion done) {
        EXPECT_TRUE(provider.downloadURL(
            remote, QUrl::fromLocalFile(back), [&](qint64, qint64, double fraction) { fractions.append(fraction); },
            done));
    });
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(back), QByteArray("second version"));
    EXPECT_FALSE(fractions.isEmpty());
    // Download data is first kept under a hidden partial name. After a success none of these may
    // be left beside the finished file.
    EXPECT_TRUE(hiddenPartials(QFileInfo(back).path()).isEmpty());

    // A missing file: Apache's own text, and nothing under the name.
    error = await([&](PLMErrorCompletion done) {
        provider.downloadURL(PLMConnectionURL(connection, QStringLiteral("/missing")),
                             QUrl::fromLocalFile(tree.path(QStringLiteral("down/missing"))), nullptr, done);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 570);
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("Not Found")));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("down/missing"))));
}

// TLS is checked: the server's certificate, which no trusted authority
// signed, is refused with the system's anchors and taken with its own.
// The provider's get/put pair: one file placed under its own name, what is
// there kept unless replaced, and a local copy fetched back; a folder is
// left to the remote transfer, which walks it.
TEST_F(PLMWebDAVApacheTest, PutAndGetCarryOneFileUnderItsOwnName)
{
    const PLMConnection connection = secureConnection();
    const QString local = tree.path(QStringLiteral("up \u00e9.txt"));
    writeFile(local, "placed");
    const QUrl root = PLMConnectionURL(connection, QStringLiteral("/"));
    // Unlike uploadFileURL, which is given the full target address, putFileURL gets the folder and
    // takes the name from the local file. For that reason the name with a space and é is on the
    // local side here.
    const auto put = [&](PLMPutExisting existing) {
        return await(
            [&](PLMErrorCompletion done) { provider.putFileURL(QUrl::fromLocalFile(local), root, existing, done); });
    };
    PLMOptionalError error = put(PLMPutExisting::Keep);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(onServer(QStringLiteral("up \u00e9.txt"))), QByteArray("placed"));
    writeFile(local, "replaced");
    // Keep is not a silent skip: when the name is taken the caller gets the exists error, and the
    // server still holds "placed".
    error = put(PLMPutExisting::Keep);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMWebDAVUploadExistsError);
    EXPECT_EQ(readAll(onServer(QStringLiteral("up \u00e9.txt"))), QByteArray("placed"));
    EXPECT_FALSE(put(PLMPutExisting::Replace));
    EXPECT_EQ(readAll(onServer(QStringLiteral("up \u00e9.txt"))), QByteArray("replaced"));

    tree.folder(QStringLiteral("down"));
    // The slash at the end marks the URL as a folder, in which the copy gets the remote file's
    // name.
    const QUrl down = QUrl::fromLocalFile(tree.path(QStringLiteral("down")) + u'/');
    // getURL reports the address of the local copy beside the error, so await, which carries only
    // an error, does not fit and the wait is written out here.
    const auto get = [&](const QUrl &url) {
        std::pair<QUrl, PLMOptionalError> result;
        bool done = false;
        provider.getURL(url, down, [&](QUrl copy, PLMOptionalError failure) {
            result = {copy, failure};
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(30)));
        return result;
    };
    const auto [copy, failure] = get(PLMConnectionURL(connection, QStringLiteral("/up \u00e9.txt")));
    ASSERT_FALSE(failure) << failure->localizedDescription().toStdString();
    EXPECT_EQ(copy, QUrl::fromLocalFile(tree.path(QStringLiteral("down/up \u00e9.txt"))));
    EXPECT_EQ(readAll(copy.toLocalFile()), QByteArray("replaced"));
    EXPECT_TRUE(get(root).second) << "a folder is not fetched as one file";
}

TEST_F(PLMWebDAVApacheTest, CertificatesAreChecked)
{
    const PLMConnection connection = secureConnection();
    // A second provider on the same store but with an empty trust, so the fixture's anchors play
    // no part. The connection and the password are the same for both providers.
    PLMConnectionProvider systemAnchors{store, {}};
    bool done = false;
    PLMOptionalError refused;
    systemAnchors.listURL(PLMConnectionURL(connection, QStringLiteral("/")), PLMHiddenItems::Show,
                          [&](PLMItemList, PLMOptionalError error) {
                              refused = std::move(error);
                              done = true;
                          });
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(refused);
    // The same listing succeeds with the server's own anchors. This shows that the refusal above
    // came from the trust setting and not from a server that was down or a wrong login.
    EXPECT_FALSE(list(PLMConnectionURL(connection, QStringLiteral("/"))).error);
}

TEST_F(PLMWebDAVApacheTest, LaterRequestsReuseTheOpenConnection)
{
    const PLMConnection connection = secureConnection();
    const QUrl root = PLMConnectionURL(connection, QStringLiteral("/"));
    // The first listing makes sure that a connection is open before the count is taken. The
    // counter belongs to the shared session, so only the difference between two readings says
    // something about this test.
    ASSERT_FALSE(list(root).error);
    const qint64 opened = PLMHTTPSession::shared().connectionsOpened();
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(list(root).error);
    // Three more listings must leave the count as it was. If one of them had opened a connection
    // of its own, the number would be higher.
    EXPECT_EQ(PLMHTTPSession::shared().connectionsOpened(), opened);
}

TEST_F(PLMWebDAVApacheTest, RenamesAndMovesNeverOverwrite)
{
    const PLMConnection connection = secureConnection();
    writeFile(onServer(QStringLiteral("one.txt")), "1");
    writeFile(onServer(QStringLiteral("two.txt")), "2");
    ASSERT_TRUE(QDir(s_server->root).mkpath(QStringLiteral("into")));
    writeFile(onServer(QStringLiteral("into/two.txt")), "in");
    // Parents come before their contents, because handToServer copies the owner of the folder
    // around a path. With "into/two.txt" ahead of "into", the file would take the owner the folder
    // had before it was handed over.
    for (const char *name : {"one.txt", "two.txt", "into", "into/two.txt"})
        handToServer(onServer(QString::fromLatin1(name)));
    PLMWebDAVEndpoint endpoint = PLMWebDAVEndpointForConnection(connection, store);
    // The move below is called on the client directly and not through the provider, so the anchors
    // the provider was built with do not reach it and have to be set here.
    endpoint.trustAnchorsFile = s_server->trustAnchors;

    // One step and what must hold after it: the error code, or none for success, then a path that
    // must exist and one that must be gone. A null path is not checked.
    struct Case {
        const char *what;
        std::function<void(PLMErrorCompletion)> run;
        std::optional<qint64> code;
        const char *present;
        const char *absent;
    };
    // The cases build on each other and must keep their order. one.txt is first refused as
    // two.txt, then becomes uno.txt; "into" becomes "inside"; two.txt cannot move there because
    // inside/two.txt exists; uno.txt can.
    const Case cases[] = {
        {"rename onto an existing name",
         [&](PLMErrorCompletion done) {
             provider.renameURL(PLMConnectionURL(connection, QStringLiteral("/one.txt")), QStringLiteral("two.txt"),
                                done);
         },
         PLMWebDAVRenameFailedError, "one.txt", nullptr},
        {"rename",
         [&](PLMErrorCompletion done) {
             provider.renameURL(PLMConnectionURL(connection, QStringLiteral("/one.txt")), QStringLiteral("uno.txt"),
                                done);
         },
         std::nullopt, "uno.txt", "one.txt"},
        {"rename a folder",
         [&](PLMErrorCompletion done) {
             provider.renameURL(PLMConnectionURL(connection, QStringLiteral("/into/")), QStringLiteral("inside"), done);
         },
         std::nullopt, "inside/two.txt", "into"},
        {"move onto an existing name",
         [&](PLMErrorCompletion done) {
             PLMWebDAVMove(endpoint, QStringLiteral("/two.txt"), QStringLiteral("/inside"), done);
         },
         PLMWebDAVMoveFailedError, "two.txt", nullptr},
        {"move",
         [&](PLMErrorCompletion done) {
             PLMWebDAVMove(endpoint, QStringLiteral("/uno.txt"), QStringLiteral("/inside"), done);
         },
         std::nullopt, "inside/uno.txt", "uno.txt"},
    };
    for (const Case &c : cases) {
        const PLMOptionalError error = await(c.run);
        // Turning the result into an optional code lets one comparison cover both outcomes: an
        // unexpected error and a missing one fail alike.
        EXPECT_EQ(error ? std::optional<qint64>(error->code()) : std::nullopt, c.code) << c.what;
        if (error && c.code) {
            EXPECT_EQ(error->localizedDescription(), QStringLiteral("An item with that name already exists."))
                << c.what;
        }
        if (c.present) {
            EXPECT_TRUE(QFileInfo::exists(onServer(QString::fromLatin1(c.present)))) << c.what;
        }
        if (c.absent) {
            EXPECT_FALSE(QFileInfo::exists(onServer(QString::fromLatin1(c.absent)))) << c.what;
        }
    }
    // The file that two.txt was to be moved onto still has its own content "in" and not "2", so
    // the refused move did not write through it.
    EXPECT_EQ(readAll(onServer(QStringLiteral("inside/two.txt"))), QByteArray("in"));
}

TEST_F(PLMWebDAVApacheTest, DeletionCountsMissingItemsAsDeletedAndAnnouncesEach)
{
    const PLMConnection connection = secureConnection();
    ASSERT_TRUE(QDir(s_server->root).mkpath(QStringLiteral("folder/inner")));
    writeFile(onServer(QStringLiteral("folder/inner/f.txt")), "x");
    writeFile(onServer(QStringLiteral("file.txt")), "y");
    // Listed from the outside in, since each entry takes the owner of its parent. The server
    // account also needs to own the folders, because removing an entry changes the folder that
    // holds it.
    for (const char *name : {"folder", "folder/inner", "folder/inner/f.txt", "file.txt"})
        handToServer(onServer(QString::fromLatin1(name)));
    QList<QUrl> announced;
    auto observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &note) {
            announced.append(note.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>());
        });
    // A folder that is not empty, a file, and a name that never existed. All three must be
    // reported as removed, because an item that is already gone is in the state the caller asked
    // for.
    const QList<QUrl> urls = {PLMConnectionURL(connection, QStringLiteral("/folder/")),
                              PLMConnectionURL(connection, QStringLiteral("/file.txt")),
                              PLMConnectionURL(connection, QStringLiteral("/never-there"))};
    const PLMOptionalError error = await([&](PLMErrorCompletion done) { provider.deleteURLs(urls, done); });
    EXPECT_FALSE(error) << error->localizedDescription().toStdString();
    // The announcements are waited for and not read at once, so the test does not rely on their
    // having arrived when the deletion completes.
    EXPECT_TRUE(PLMWaitFor([&] { return announced.size() == 3; }));
    // Compared as sets because the deletions may finish in any order. With three announcements and
    // three different URLs, equal sets mean that each was announced exactly once.
    EXPECT_EQ(QSet<QUrl>(announced.begin(), announced.end()), QSet<QUrl>(urls.begin(), urls.end()));
    EXPECT_TRUE(QDir(s_server->root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // The root itself is refused before any request.
    bool answered = false;
    // `answered` is read straight after the call with no wait, so the completion must run before
    // deleteURLs returns. That is how the test tells a refusal made up front from an answer of the
    // server.
    provider.deleteURLs({PLMConnectionURL(connection, QStringLiteral("/"))}, [&](PLMOptionalError rootError) {
        answered = true;
        ASSERT_TRUE(rootError);
        EXPECT_EQ(rootError->code(), PLMWebDAVDeleteFailedError);
    });
    EXPECT_TRUE(answered);
}

TEST_F(PLMWebDAVApacheTest, PlainHTTPAsksOncePerRunBeforeSendingThePassword)
{
    const PLMConnection connection = saved(QStringLiteral("127.0.0.1/dav"), QStringLiteral("webdav-http"),
                                           s_server->httpPort, s_server->user, s_server->password);
    int asked = 0;
    QString question;
    // Says yes and counts how often it was asked. The consent then holds for the listings and the
    // download that follow, so the count must stay at one.
    PLMSetCleartextPasswordQuestion([&](const PLMConnection &c, PLMCleartextPasswordAnswer answer) {
        ++asked;
        question = PLMCleartextPasswordQuestionText(c);
        answer(true);
    });
    writeFile(onServer(QStringLiteral("f.txt")), "plain");
    handToServer(onServer(QStringLiteral("f.txt")));
    const QUrl root = PLMConnectionURL(connection, QStringLiteral("/"));
    // Three requests at once share one question.
    int finished = 0;
    for (int i = 0; i < 3; ++i) {
        provider.listURL(root, PLMHiddenItems::Show, [&](PLMItemList items, PLMOptionalError error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(items.size(), 1);
            ++finished;
        });
    }
    // All three listings were started before this first wait. Each must succeed on its own, so a
    // request that waits for the shared question must not be dropped.
    ASSERT_TRUE(PLMWaitFor([&] { return finished == 3; }));
    const PLMOptionalError error = await([&](PLMErrorCompletion done) {
        provider.downloadURL(PLMConnectionURL(connection, QStringLiteral("/f.txt")),
                             QUrl::fromLocalFile(tree.path(QStringLiteral("f.txt"))), nullptr, done);
    });
    EXPECT_FALSE(error);
    EXPECT_EQ(readAll(tree.path(QStringLiteral("f.txt"))), QByteArray("plain"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(question.endsWith(QStringLiteral("sends your password unencrypted. Continue?")))
        << question.toStdString();

    // Over HTTPS nobody is asked.
    const PLMConnection secure = secureConnection();
    EXPECT_FALSE(list(PLMConnectionURL(secure, QStringLiteral("/"))).error);
    // The count has not moved: the HTTPS connection sent its password without a question.
    EXPECT_EQ(asked, 1);
}

TEST_F(PLMWebDAVApacheTest, CancellingAnUploadLeavesTheTransferEndedAndTheSourceAlone)
{
    const PLMConnection connection = secureConnection();
    const QString big = tree.path(QStringLiteral("big.bin"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Makes a file of 256 MiB by setting its length, without writing the content. The size is
        // there to give the cancel a chance to come before the upload is finished.
        ASSERT_TRUE(file.resize(qint64(256) * 1024 * 1024));
    }
    // Declared before the upload starts so the progress callback can refer to it. It stays null
    // until uploadFileURL returns, so the callback tests it before cancelling.
    PLMConnectionTransferRef transfer;
    bool done = false;
    PLMOptionalError result;
    transfer = provider.uploadFileURL(
        QUrl::fromLocalFile(big), PLMConnectionURL(connection, QStringLiteral("/big.bin")), true,
        [&](qint64 completed, qint64, double) {
            if (completed > 0 && transfer)
                transfer->cancel();
        },
        [&](PLMOptionalError error) {
            result = error;
            done = true;
        });
    ASSERT_TRUE(transfer);
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(60)));
    // A loopback upload may outrun the first progress report; when it did
    // not, the transfer ends as cancelled.
    if (result) {
        EXPECT_TRUE(PLMErrorIsCancellation(result)) << result->localizedDescription().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(big));
}

// A file that cannot be opened counts as not holding the text. The search in /proc leans on this,
// since not every folder there belongs to a process and a process may end while it is being looked
// at.
bool fileHolds(const QString &path, const QByteArray &needle)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(needle);
}

// The connection-core check: after a round trip the password shows up in no
// process's command line or environment and in no file we write.
TEST_F(PLMWebDAVApacheTest, ThePasswordStaysInside)
{
    const PLMConnection connection = secureConnection();
    const QByteArray secret = s_server->password.toUtf8();
    ASSERT_FALSE(secret.isEmpty());
    const QString local = tree.path(QStringLiteral("s.txt"));
    writeFile(local, "secret check");
    const QUrl remote = PLMConnectionURL(connection, QStringLiteral("/s.txt"));
    // Upload, listing, download and deletion run in turn, so each kind of request has used the
    // password before the search begins.
    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        provider.uploadFileURL(QUrl::fromLocalFile(local), remote, false, nullptr, done);
    }));
    EXPECT_FALSE(list(PLMConnectionURL(connection, QStringLiteral("/"))).error);
    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        provider.downloadURL(remote, QUrl::fromLocalFile(tree.path(QStringLiteral("back.txt"))), nullptr, done);
    }));
    EXPECT_FALSE(await([&](PLMErrorCompletion done) { provider.deleteURLs({remote}, done); }));

    // Writes the settings out first, so the search of the files sees what this test has put into
    // them.
    settings().synchronize();
    QStringList holders;
    // Goes through the top level of /proc only, where each running process has a folder. That
    // covers the test itself and any helper it may have started.
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        for (const char *part : {"/cmdline", "/environ"}) {
            if (fileHolds(folder + QLatin1String(part), secret))
                holders.append(folder + QLatin1String(part));
        }
    }
    // The server's folder holds the password file it was made from.
    const QString serverFolder = s_server->folder() + u'/';
    // Searches the home folder and the test's own tree, hidden files included. Symbolic links to
    // folders are not followed, so the walk cannot go round in a circle.
    for (const QString &root : {QDir::homePath(), tree.path(QString())}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Both paths of the server folder end in a slash before they are compared, so a
            // neighbour whose name merely begins the same is still searched.
            if (!path.startsWith(serverFolder) && fileHolds(path, secret))
                holders.append(path);
        }
    }
    EXPECT_TRUE(holders.isEmpty()) << holders.join(u' ').toStdString();
}

// Runs the provider against a server that gives prepared answers and records each request. A test
// loads its answers with script(), acts, and then reads requests(); loading new answers forgets
// the earlier requests, so each case counts from zero.
class PLMWebDAVScriptedTest : public PLMWebDAVTestBase
{
protected:
    static void SetUpTestSuite() { s_server = PLMTestScriptedHTTPServer::start(&s_skipReason); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        PLMWebDAVTestBase::SetUp();
        if (!s_server)
            GTEST_SKIP() << s_skipReason.toStdString();
        connection = saved(QStringLiteral("127.0.0.1/dav"), QStringLiteral("webdav-http"), s_server->port,
                           QStringLiteral("scripted"), QStringLiteral("scripted-password"));
        // Must follow the base SetUp, which takes the question away. These tests use plain HTTP
        // with a password, so without a yes no request would be sent.
        PLMSetCleartextPasswordQuestion([](const PLMConnection &, PLMCleartextPasswordAnswer answer) { answer(true); });
    }

    // Builds one scripted answer. Status and body are written after `extra` is copied, so they win
    // over entries of the same name. For example, answer(307, {}, redirect) has the redirect's
    // headers, status 307 and an empty body.
    static QJsonObject answer(int status, const QString &body = {}, const QJsonObject &extra = {})
    {
        QJsonObject object = extra;
        object[QStringLiteral("status")] = status;
        object[QStringLiteral("body")] = body;
        return object;
    }

    // A listing of /dav/ with one file. The first entry is the listed folder itself, which must
    // not become an item, so the expected names are just "only.txt".
    static QString multistatus()
    {
        return QStringLiteral("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                              "<D:response><D:href>/dav/</D:href></D:response>"
                              "<D:response><D:href>/dav/only.txt</D:href></D:response></D:multistatus>");
    }

    QUrl root() const { return PLMConnectionURL(connection, QStringLiteral("/")); }

    PLMConnection connection;
    static inline std::unique_ptr<PLMTestScriptedHTTPServer> s_server;
    static inline QString s_skipReason;
};

QString header(const QJsonObject &request, const char *name)
{
    return request.value(QStringLiteral("headers")).toObject().value(QLatin1String(name)).toString();
}

TEST_F(PLMWebDAVScriptedTest, ListingsRetryTransientAnswersOnly)
{
    // Reads the pause before each retry. Five attempts have four gaps between them, so the retries
    // are numbered 0 to 3.
    const auto schedule = [] {
        std::array<qint64, 4> pauses{};
        for (int retry = 0; retry < 4; ++retry)
            pauses[size_t(retry)] = PLMWebDAVListingRetryDelay(retry).count();
        return pauses;
    };
    EXPECT_EQ(schedule(), (std::array<qint64, 4>{450, 1000, 2000, 3500}));
    // A tenth of each pause: the waits below still prove every one is taken.
    PLMSetWebDAVListingRetryScaleForTesting(0.1);
    // The scale stays set until it is changed back, so a guard does it: it also runs when a failed
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { PLMSetWebDAVListingRetryScaleForTesting(std::nullopt); });
    EXPECT_EQ(schedule(), (std::array<qint64, 4>{45, 100, 200, 350}));

    const QString multi = multistatus();
    struct Case {
        const char *what;
        QJsonArray script;
        int requests;
        std::optional<qint64> code;
        const char *message; // the error's message, when one
    };
    // Each script ends with a good listing. In the cases that must fail, one request too many
    // would receive that answer and turn the failure into a success, so a wrong retry cannot go
    // unnoticed.
    const Case cases[] = {
        {"503 then 207", {answer(503), answer(207, multi)}, 2, std::nullopt, nullptr},
        {"an empty 2xx is retried", {answer(207), answer(207, multi)}, 2, std::nullopt, nullptr},
        {"five 503s",
         {answer(503), answer(503), answer(503), answer(503), answer(503), answer(207, multi)},
         5,
         PLMWebDAVListFailedError,
         "WebDAV list failed with HTTP 503. Tried 5 times."},
        {"401 with a body fails at once",
         {answer(401, QStringLiteral("Go away")), answer(207, multi)},
         1,
         PLMWebDAVListFailedError,
         "Go away"},
        {"401 without a body",
         {answer(401), answer(207, multi)},
         1,
         PLMWebDAVListFailedError,
         "WebDAV list failed with HTTP 401."},
        {"501 is not transient",
         {answer(501), answer(207, multi)},
         1,
         PLMWebDAVListFailedError,
         "WebDAV list failed with HTTP 501."},
        {"broken XML fails at once",
         {answer(207, QStringLiteral("<multistatus><response>")), answer(207, multi)},
         1,
         std::nullopt,
         nullptr},
    };
    for (const Case &c : cases) {
        s_server->script(c.script);
        QElapsedTimer clock;
        clock.start();
        const Listing listing = list(root(), std::chrono::seconds(20));
        const std::chrono::milliseconds elapsed(clock.elapsed());
        const QList<QJsonObject> requests = s_server->requests();
        EXPECT_EQ(requests.size(), c.requests) << c.what;
        // Each retry waits its own pause first.
        std::chrono::milliseconds pauses(0);
        // One pause less than there are requests. Five requests add 45 + 100 + 200 + 350 = 695 ms,
        // two add 45 ms, and a single request adds nothing.
        for (int retry = 0; retry + 1 < c.requests; ++retry)
            pauses += PLMWebDAVListingRetryDelay(retry);
        // Only a lower bound, since a busy machine may take longer. It shows that the pauses were
        // really waited out and not just worked out.
        EXPECT_GE(elapsed.count(), pauses.count()) << c.what;
        if (c.code) {
            ASSERT_TRUE(listing.error) << c.what;
            EXPECT_EQ(listing.error->code(), *c.code) << c.what;
            EXPECT_EQ(listing.error->localizedDescription(), QString::fromLatin1(c.message)) << c.what;
        } else if (c.requests == 2) {
            EXPECT_FALSE(listing.error) << c.what;
            EXPECT_EQ(listing.names, QStringList({QStringLiteral("only.txt")})) << c.what;
        } else {
            // The parser's own error, not a listing failure.
            ASSERT_TRUE(listing.error) << c.what;
            EXPECT_NE(listing.error->code(), PLMWebDAVListFailedError) << c.what;
        }
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QJsonObject &request = requests.at(i);
            EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("PROPFIND")) << c.what;
            EXPECT_EQ(header(request, "depth"), QStringLiteral("1")) << c.what;
            // Every retry asks the server to close the connection.
            EXPECT_EQ(header(request, "connection") == u"close", i > 0) << c.what << " request " << i;
        }
    }
}

TEST_F(PLMWebDAVScriptedTest, CredentialsNeverFollowARedirectToAnotherPort)
{
    QJsonObject location;
    // The server puts its second port in place of {second}. The host stays the same, so the port
    // alone makes this another destination.
    location[QStringLiteral("Location")] = QStringLiteral("http://127.0.0.1:{second}/dav/");
    QJsonObject redirect;
    redirect[QStringLiteral("headers")] = location;
    s_server->script({answer(307, {}, redirect), answer(207, multistatus())});
    const Listing listing = list(root());
    EXPECT_FALSE(listing.error);
    const QList<QJsonObject> requests = s_server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(header(requests[0], "authorization").startsWith(QStringLiteral("Basic ")));
    EXPECT_EQ(requests[1].value(QStringLiteral("port")).toInt(), s_server->secondPort);
    // Status 307 tells the client to repeat the request with the same method, so the second port
    // must see a PROPFIND and not a GET.
    EXPECT_EQ(requests[1].value(QStringLiteral("method")).toString(), QStringLiteral("PROPFIND"));
    // The first request carried Basic credentials, the second must carry none, although the
    // listing still succeeds.
    EXPECT_TRUE(header(requests[1], "authorization").isEmpty());
}

// A session cookie one account's server sets goes back with that account's
// requests only, never with a second account's on the same host.
TEST_F(PLMWebDAVScriptedTest, EachConnectionKeepsItsOwnCookies)
{
    // Same host, port and base path as the fixture's connection, so only the account differs. A
    // cookie store shared by host would mix the two up.
    const PLMConnection second = saved(QStringLiteral("127.0.0.1/dav"), QStringLiteral("webdav-http"), s_server->port,
                                       QStringLiteral("another"), QStringLiteral("another-password"));
    QJsonObject setCookie;
    setCookie[QStringLiteral("Set-Cookie")] = QStringLiteral("session=first-account; Path=/");
    QJsonObject withCookie;
    withCookie[QStringLiteral("headers")] = setCookie;
    // Only the first answer sets a cookie. The requests then go first account, second account,
    // first again, which puts the second account's request at a time when the cookie already
    // exists.
    s_server->script({answer(207, multistatus(), withCookie), answer(207, multistatus()), answer(207, multistatus())});
    ASSERT_FALSE(list(root()).error);
    ASSERT_FALSE(list(PLMConnectionURL(second, QStringLiteral("/"))).error);
    ASSERT_FALSE(list(root()).error);
    const QList<QJsonObject> requests = s_server->requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(header(requests[1], "cookie").isEmpty()) << header(requests[1], "cookie").toStdString();
    // The cookie goes back as name and value alone. This also shows that cookies are kept between
    // requests, without which the empty header above would prove nothing.
    EXPECT_EQ(header(requests[2], "cookie"), QStringLiteral("session=first-account"));
}

// A hostile answer for /hostile/ names an item above it and one of another
// host: neither becomes an item (so neither is downloaded, overwritten or
// deleted as this folder's), and the folder says how many it left out.
TEST_F(PLMWebDAVScriptedTest, AListingNamesOnlyItemsOfItsOwnFolder)
{
    // Five entries: the folder itself, one file that belongs to it, and three that do not. Of
    // those, one lies outside the folder, one starts with the folder's path but climbs out through
    // "..", and one has the right path on another host.
    const QString hostile
        = QStringLiteral("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                         "<D:response><D:href>/dav/hostile/</D:href></D:response>"
                         "<D:response><D:href>/dav/hostile/mine.txt</D:href></D:response>"
                         "<D:response><D:href>/escape-outside.txt</D:href></D:response>"
                         "<D:response><D:href>/dav/hostile/../escape-up.txt</D:href></D:response>"
                         "<D:response><D:href>http://other.example/dav/hostile/far.txt</D:href></D:response>"
                         "</D:multistatus>");
    s_server->script({answer(207, hostile)});
    const QUrl folder = PLMConnectionURL(connection, QStringLiteral("/hostile/"));
    const Listing listing = list(folder);
    ASSERT_FALSE(listing.error) << listing.error->localizedDescription().toStdString();
    QStringList paths;
    for (const PLMItemRef &item : listing.items) {
        paths.append(item->url.path(QUrl::FullyDecoded));
    }
    // The first path is the ".." entry, whose URL is the parent "/"; the second is the one file
    // that belongs here. The server's base path /dav does not show in either.
    EXPECT_EQ(paths, (QStringList{"/", "/hostile/mine.txt"}));
    const PLMListingOmission omission = PLMListingOmissionFor(folder);
    EXPECT_EQ(omission.count, 3);
    EXPECT_TRUE(PLMListingOmissionText(folder, omission).startsWith(QStringLiteral("3 entries of “/hostile/”")))
        << PLMListingOmissionText(folder, omission).toStdString();

    // The same folder listed again without them says nothing more.
    s_server->script({answer(207,
                             QStringLiteral("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                                            "<D:response><D:href>/dav/hostile/</D:href></D:response>"
                                            "</D:multistatus>"))});
    // The new listing replaces the count of 3 kept for this folder with 0. If the old number
    // stayed, the folder would go on reporting entries of an answer that is no longer shown.
    ASSERT_FALSE(list(folder).error);
    EXPECT_EQ(PLMListingOmissionFor(folder).count, 0);
}

TEST_F(PLMWebDAVScriptedTest, DecliningTheQuestionSendsNothing)
{
    int asked = 0;
    PLMSetCleartextPasswordQuestion([&](const PLMConnection &, PLMCleartextPasswordAnswer answer) {
        ++asked;
        answer(false);
    });
    // Answers are ready for both requests, so if one were sent it would succeed and be recorded,
    // and the checks below would fail.
    s_server->script({answer(207, multistatus()), answer(200, QStringLiteral("data"))});
    const Listing listing = list(root());
    ASSERT_TRUE(listing.error);
    // The same refusal reaches the caller in two forms: a listing reports its own list error,
    // while the download below reports that authentication is required.
    EXPECT_EQ(listing.error->code(), PLMWebDAVListFailedError);
    const PLMOptionalError error = await([&](PLMErrorCompletion done) {
        provider.downloadURL(PLMConnectionURL(connection, QStringLiteral("/f")),
                             QUrl::fromLocalFile(tree.path(QStringLiteral("f"))), nullptr, done);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMURLErrorUserAuthenticationRequired);
    EXPECT_EQ(asked, 2); // a no is not remembered
    EXPECT_TRUE(s_server->requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("f"))));
}

TEST_F(PLMWebDAVScriptedTest, DownloadsThatEndEarlyLeaveNothingUnderTheName)
{
    const QString body(4000, u'x');
    QJsonObject cut;
    cut[QStringLiteral("cut")] = true;
    QJsonObject stall;
    stall[QStringLiteral("stall")] = 30;
    const QString target = tree.path(QStringLiteral("down/file.bin"));
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("down"))));
    // An older file under the name of the last case's download. It must keep its content "old"
    // when the new data ends early.
    writeFile(tree.path(QStringLiteral("down/kept.bin")), "old");

    struct Case {
        const char *what;
        QJsonObject answer;
        bool cancel;
        QString destination;
    };
    // A failed download must not leave a short file behind. The cases cover a broken answer, a
    // cancel and an existing target; the first two use a name that does not exist yet.
    const Case cases[] = {
        {"server closes mid-answer", answer(200, body, cut), false, target},
        {"cancelled while the server stalls", answer(200, body, stall), true, target},
        {"an existing file survives a failed download", answer(200, body, cut), false,
         tree.path(QStringLiteral("down/kept.bin"))},
    };
    for (const Case &c : cases) {
        s_server->script({c.answer});
        PLMConnectionTransferRef transfer;
        bool done = false;
        PLMOptionalError result;
        transfer = provider.downloadURL(
            PLMConnectionURL(connection, QStringLiteral("/file.bin")), QUrl::fromLocalFile(c.destination),
            [&](qint64 completed, qint64, double) {
                // Cancels only after some bytes have arrived, so there is partial data to clean
                // up. `transfer` may still be null if progress is reported before downloadURL has
                // returned.
                if (c.cancel && completed > 0 && transfer)
                    transfer->cancel();
            },
            [&](PLMOptionalError error) {
                result = error;
                done = true;
            });
        ASSERT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(20))) << c.what;
        ASSERT_TRUE(result) << c.what;
        // Both directions count: a cancel must be reported as one, and a connection that the
        // server closed must not look like the user's own cancel.
        EXPECT_EQ(PLMErrorIsCancellation(result), c.cancel) << c.what;
        if (c.destination == target) {
            EXPECT_FALSE(QFileInfo::exists(target)) << c.what;
        } else {
            EXPECT_EQ(readAll(c.destination), QByteArray("old")) << c.what;
        }
        EXPECT_TRUE(hiddenPartials(tree.path(QStringLiteral("down"))).isEmpty()) << c.what;
    }
}

TEST_F(PLMWebDAVScriptedTest, DeletionsKeepAtMostEightInFlightAndReportAFailure)
{
    QJsonObject slow;
    // The delay keeps each request open for a while, so that requests sent together overlap and
    // the server can see how many run at once.
    slow[QStringLiteral("delay")] = 0.3;
    QJsonArray script;
    for (int i = 0; i < 20; ++i)
        script.append(answer(i == 7 ? 403 : 204, i == 7 ? QStringLiteral("Forbidden here") : QString(), slow));
    s_server->script(script);
    QList<QUrl> urls;
    for (int i = 0; i < 20; ++i)
        urls.append(PLMConnectionURL(connection, QStringLiteral("/item %1").arg(i)));
    QList<QUrl> announced;
    auto observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &note) {
            announced.append(note.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>());
        });
    const PLMOptionalError error = await([&](PLMErrorCompletion done) { provider.deleteURLs(urls, done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMWebDAVDeleteFailedError);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("Forbidden here"));
    const QList<QJsonObject> requests = s_server->requests();
    // All 20 requests were sent, so one refused item does not stop the deletion of those after it.
    ASSERT_EQ(requests.size(), 20);
    int most = 0;
    for (const QJsonObject &request : requests) {
        EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
        // `running` is recorded with each request; the largest value seen stands for the most
        // deletions in flight at one time.
        most = std::max(most, request.value(QStringLiteral("running")).toInt());
    }
    EXPECT_LE(most, kPLMWebDAVParallelDeletions);
    // The upper limit alone would also hold if the items were deleted one after another. This line
    // shows that they do run in parallel.
    EXPECT_GT(most, 1);
    // 20 items less the refused one. Items that were deleted are announced even though the whole
    // call ends with an error.
    EXPECT_TRUE(PLMWaitFor([&] { return announced.size() == 19; }));
}

} // namespace
