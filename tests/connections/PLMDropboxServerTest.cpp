// SPDX-License-Identifier: GPL-3.0-or-later
// Dropbox through the connection front against the cloud mock
// (tests/servers/cloud_mock.py with cloud_mock_dropbox.py), which records
// every request, so the tests check what was sent as well as what came back.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMDropbox.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMRemovalNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestCloudMock.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs Dropbox operations through PLMConnectionProvider against a mock server and checks both the
// results and the requests that the mock recorded. One mock serves the whole suite, while each
// test gets a folder named after itself, a store that holds this token as the connection's
// password, and a provider pointed at the mock. Operations answer through callbacks, so the
// helpers start one and wait for its completion. Tests plant faults in the mock by path or body
// text, and clear the request log where earlier steps would spoil a count. When the mock cannot
// start, the tests are skipped with its reason.
const QByteArray kToken = "sl.dropbox-test-token-91d2";

// Holds the key in memory for the life of one fixture. Both calls succeed, and reading gives an
// empty optional until a key has been stored.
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

// A file that cannot be opened gives the same empty result as an empty file, so callers should
// compare with content that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QFile is closed when the function returns, which flushes the content, so the file is
// complete before an upload reads it. A failed ASSERT leaves just this function; the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// The mock records a request body as text, so it is parsed a second time here. A body that is no
// JSON object gives an empty object, and values taken from it then compare as missing.
QJsonObject bodyOf(const QJsonObject &request)
{
    return QJsonDocument::fromJson(request.value(u"body").toString().toUtf8()).object();
}

// Keys of a QJsonObject are case-sensitive, so callers must give header names in the lower case
// the mock records them in.
QString header(const QJsonObject &request, const char *name)
{
    return request.value(u"headers").toObject().value(QLatin1String(name)).toString();
}

class PLMDropboxServerTest : public testing::Test
{
public:
    // Runs once for the suite. The mock stays null if it could not start, and the reason is kept
    // for the skip message of each test.
    static void SetUpTestSuite()
    {
        QString reason;
        mock = PLMTestCloudMock::start(kToken, &reason).release();
        skipReason = new QString(reason);
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also serves a suite whose mock never
        // started.
        delete mock;
        mock = nullptr;
        delete skipReason;
        skipReason = nullptr;
    }

protected:
    void SetUp() override
    {
        settings().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
        if (!mock)
            GTEST_SKIP() << skipReason->toStdString();
        // The mock is shared, so a fault left over from an earlier test would otherwise hit this
        // one.
        mock->clearFaults();
        connection = PLMConnection::connectionWithProvider(QStringLiteral("dropbox"));
        connection.name = QStringLiteral("Test Box");
        // The token is stored as the connection's password, which is where the provider finds it.
        // If this fails, the ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(store.saveConnection(connection, QString::fromUtf8(kToken), std::nullopt).ok());
        // The provider has separate bases for API calls and for file content. Both get the mock's
        // address, so a single request log sees both kinds.
        provider = std::make_unique<PLMConnectionProvider>(
            store,
            PLMConnectionProvider::Trust{.trustAnchorsFile = mock->trustAnchors,
                                         .dropboxAPIBase = mock->baseURL(),
                                         .dropboxContentBase = mock->baseURL()});
        // Every test works in a folder of its own on the one mock.
        root = QLatin1Char('/') + QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
        mock->clearRequests();
    }
    void TearDown() override { settings().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems)); }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    QUrl at(const QString &path) const { return PLMConnectionURL(connection, path); }

    // Hands start a completion and waits until it has been called, which turns an asynchronous
    // operation into a plain call. An empty result means success. A timeout also returns an empty
    // result, but is reported as a failure by the EXPECT.
    PLMOptionalError await(const std::function<void(PLMErrorCompletion)> &start)
    {
        bool done = false;
        PLMOptionalError result;
        start([&](PLMOptionalError error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, 30s));
        return result;
    }

    // The same local file is rewritten for each upload. That works because await holds the
    // function until the provider has answered.
    PLMOptionalError upload(const QByteArray &content, const QString &path, bool overwrite)
    {
        const QString local = tree.path(QStringLiteral("upload.bin"));
        writeFile(local, content);
        return await([&](PLMErrorCompletion done) {
            EXPECT_TRUE(provider->uploadFileURL(QUrl::fromLocalFile(local), at(path), overwrite, nullptr, done));
        });
    }

    PLMOptionalError makeFolder(const QString &parent, const QString &name)
    {
        return await([&](PLMErrorCompletion done) { provider->createDirectoryNamed(name, at(parent), done); });
    }

    // Asks for hidden items too, so that none are filtered out of the result. If error is given,
    // it is set on success as well, to an empty value, which replaces whatever the caller had in
    // it.
    PLMItemList list(const QString &path, PLMOptionalError *error = nullptr)
    {
        bool done = false;
        PLMItemList items;
        provider->listURL(at(path), PLMHiddenItems::Show, [&](PLMItemList list, PLMOptionalError failure) {
            items = list;
            if (error)
                *error = failure;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, 30s));
        return items;
    }

    // Keeps the order of the listing, so comparing the names also checks the sorting and the
    // parent entry at the front.
    static QStringList names(const PLMItemList &items)
    {
        QStringList result;
        for (const PLMItemRef &item : items)
            result.append(item->name);
        return result;
    }

    static inline PLMTestCloudMock *mock = nullptr;
    static inline QString *skipReason = nullptr;

    PLMTestTree tree;
    PLMCredentialStore credentials{tree.path(QStringLiteral("credentials.plm")), std::make_shared<PLMMemoryKeyStore>()};
    PLMNotificationCenter center;
    PLMConnectionStore store{settings(), credentials, center};
    PLMConnection connection;
    // Made in SetUp, because it needs the mock's address. It is declared after the store it works
    // on, so it is destroyed first.
    std::unique_ptr<PLMConnectionProvider> provider;
    QString root;
};

TEST_F(PLMDropboxServerTest, UploadsAddOrOverwriteAndComeBackWhole)
{
    const QString name = root + QStringLiteral("/Caf\u00e9 \u2615") + QString::fromUtf8("\xF0\x9F\x98\x80") + u".txt";
    PLMOptionalError error = upload("first", name, false);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();

    // Without overwrite a taken name is refused and left alone.
    error = upload("second", name, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 546);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("An item with that name already exists."));
    EXPECT_FALSE(upload("third", name, true));

    // The refused upload is among the three requests, so the refusal came from the server's answer
    // and not from a check made beforehand.
    const QList<QJsonObject> uploads = mock->requests("POST", QStringLiteral("/2/files/upload"));
    ASSERT_EQ(uploads.size(), 3);
    QStringList modes;
    for (const QJsonObject &request : uploads) {
        const QString argument = header(request, "dropbox-api-arg");
        // One line of ASCII, the name escaped in UTF-16 units.
        EXPECT_TRUE(argument.contains(QStringLiteral("Caf\\u00e9 \\u2615\\ud83d\\ude00.txt")))
            << argument.toStdString();
        // Parsing the header again must give back the exact name, which shows that the escaping
        // loses nothing.
        const QJsonObject arguments = QJsonDocument::fromJson(argument.toUtf8()).object();
        EXPECT_EQ(arguments.value(u"path").toString(), name);
        // With autorename on, Dropbox would store the file under a changed name instead of
        // refusing a taken one, and the second upload would succeed.
        EXPECT_EQ(arguments.value(u"autorename"), QJsonValue(false));
        EXPECT_EQ(arguments.value(u"mute"), QJsonValue(true));
        modes.append(arguments.value(u"mode").toString());
        EXPECT_EQ(header(request, "content-type"), QStringLiteral("application/octet-stream"));
    }
    EXPECT_EQ(modes, QStringList({"add", "add", "overwrite"}));

    const QString back = tree.path(QStringLiteral("down/back.txt"));
    error = await([&](PLMErrorCompletion done) {
        // The name is asked for in lower case although it was uploaded with capitals, as Dropbox
        // paths ignore case. The content must be that of the overwriting third upload.
        EXPECT_TRUE(provider->downloadURL(at(name.toLower()), QUrl::fromLocalFile(back), nullptr, done));
    });
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(back), QByteArray("third"));

    // A folder name that is taken answers the same.
    EXPECT_FALSE(makeFolder(root, QStringLiteral("Sub")));
    // "sub" collides with "Sub" because the two differ in case alone.
    error = makeFolder(root, QStringLiteral("sub"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 546);
}

TEST_F(PLMDropboxServerTest, PagesArriveTogetherBehindOneParentEntry)
{
    // Mixed case, so the expected order a, B, c, D, e shows a sort that ignores case. By character
    // code, B and D would come first.
    for (const char *name : {"a", "B", "c", "D", "e"})
        ASSERT_FALSE(makeFolder(root, QString::fromLatin1(name)));
    // Creating the folders sent requests too; without this the count of three below would be off.
    mock->clearRequests();
    PLMOptionalError error;
    const PLMItemList items = list(root + u'/', &error);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(names(items), QStringList({"..", "a", "B", "c", "D", "e"}));
    // The URL carries the lower-case path while the name keeps its capital, and a folder's URL
    // ends in a slash.
    EXPECT_EQ(items.at(2)->url.path(), root.toLower() + QStringLiteral("/b/"));
    EXPECT_EQ(items.at(2)->localizedKind, QStringLiteral("Dropbox folder"));
    const QList<QJsonObject> sent = mock->requests();
    // The mock hands out the five folders in pages: one list_folder call and two that continue it.
    // An ASSERT, because the entries are indexed below.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].value(u"path").toString(), QStringLiteral("/2/files/list_folder"));
    // The listing was asked for with a slash at the end, but the path must be sent without it.
    EXPECT_EQ(bodyOf(sent[0]).value(u"path").toString(), root);
    EXPECT_EQ(sent[1].value(u"path").toString(), QStringLiteral("/2/files/list_folder/continue"));
    EXPECT_EQ(sent[2].value(u"path").toString(), QStringLiteral("/2/files/list_folder/continue"));

    // A later page that is not JSON, and an unauthorised answer shown as
    // sent: no items at all.
    struct Fault {
        const char *what;
        const char *path;
        int status;
        const char *body;
        qint64 code;
    };
    // In the first case page one arrives intact and a later one is broken, and still no items may
    // be returned, as a partial list would look like a complete one. A page that cannot be parsed
    // gives 582, a refused request 581.
    for (const Fault &f :
         {Fault{"a broken page", "/2/files/list_folder/continue", 200, "<html>busy</html>", 582},
          Fault{"a 401", "/2/files/list_folder", 401,
                R"({"error_summary": "expired_access_token/..", "error": {".tag": "expired_access_token"}})", 581}}) {
        mock->fault({{"path", f.path}, {"status", f.status}, {"body", f.body}});
        error.reset();
        EXPECT_TRUE(list(root, &error).isEmpty()) << f.what;
        ASSERT_TRUE(error) << f.what;
        EXPECT_EQ(error->code(), f.code) << f.what;
        // For an HTTP error the server's body is the message. The broken page came with status
        // 200, so its text is not compared.
        if (f.status >= 400) {
            EXPECT_EQ(error->localizedDescription(), QString::fromUtf8(f.body)) << f.what;
        }
    }
}

TEST_F(PLMDropboxServerTest, AMovedItemKeepsTheCaseOfItsName)
{
    ASSERT_FALSE(upload("report", root + QStringLiteral("/Docs/Report.PDF"), false));
    ASSERT_FALSE(makeFolder(root, QStringLiteral("Archive")));
    PLMItemList docs = list(root + QStringLiteral("/Docs"));
    ASSERT_EQ(names(docs), QStringList({"..", "Report.PDF"}));
    // Index 0 is the parent entry, so the file is at 1.
    const QUrl report = docs.at(1)->url;
    EXPECT_EQ(report.path(), root.toLower() + QStringLiteral("/docs/report.pdf"));
    // The folder's URL is taken from a listing, as the program would get it, which gives the
    // lower-case path. The ASSERT after the loop catches a listing without the folder.
    QUrl archive;
    for (const PLMItemRef &item : list(root))
        if (item->name == u"Archive")
            archive = item->url;
    ASSERT_FALSE(archive.isEmpty());

    mock->clearRequests();
    bool done = false;
    QList<QUrl> moved;
    PLMOptionalError error;
    // The completion brings the new URLs as well as an error, so await does not fit and the wait
    // is written out.
    provider->moveURLs({report}, archive, [&](QList<QUrl> list, PLMOptionalError failure) {
        moved = list;
        error = failure;
        done = true;
    });
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, 30s));
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(moved, QList<QUrl>({at(root.toLower() + QStringLiteral("/archive/report.pdf"))}));
    const QList<QJsonObject> moves = mock->requests("POST", QStringLiteral("/2/files/move_v2"));
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(bodyOf(moves[0]).value(u"from_path").toString(), root.toLower() + QStringLiteral("/docs/report.pdf"));
    // The source URL holds only "report.pdf". The target must still end in "Report.PDF", or a move
    // would turn the visible name into lower case. The listing of Archive then confirms it.
    EXPECT_TRUE(bodyOf(moves[0]).value(u"to_path").toString().endsWith(QStringLiteral("/Report.PDF")));
    EXPECT_EQ(bodyOf(moves[0]).value(u"allow_shared_folder"), QJsonValue(true));
    EXPECT_EQ(names(list(root + QStringLiteral("/Archive"))), QStringList({"..", "Report.PDF"}));

    // Rename takes the new name as typed; moving onto a taken name is 546.
    ASSERT_FALSE(upload("other", root + QStringLiteral("/Docs/Report.PDF"), false));
    // The first file has left Docs, so its name was free there again. This second one collides
    // with it when it is moved to Archive.
    const QUrl second = list(root + QStringLiteral("/Docs")).at(1)->url;
    // Has to be reset, or the wait below would end at once on the value from the first move.
    done = false;
    provider->moveURLs({second}, archive, [&](QList<QUrl> list, PLMOptionalError failure) {
        moved = list;
        error = failure;
        done = true;
    });
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, 30s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 546);
    // A refused move must not report URLs, since the item is still where it was.
    EXPECT_TRUE(moved.isEmpty());
    ASSERT_FALSE(
        await([&](PLMErrorCompletion done) { provider->renameURL(second, QStringLiteral("Final Report.PDF"), done); }));
    // The refused move left the file in Docs under the same URL, so the rename could still use it.
    EXPECT_EQ(names(list(root + QStringLiteral("/Docs"))), QStringList({"..", "Final Report.PDF"}));
}

TEST_F(PLMDropboxServerTest, DeletesGoOnPastAFailureAndReportIt)
{
    QList<QUrl> urls;
    // The fault below hits the second of the three, so the third shows whether deleting goes on
    // after a failure.
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
        ASSERT_FALSE(upload(name, root + u'/' + QString::fromLatin1(name), false));
        urls.append(at(root.toLower() + u'/' + QString::fromLatin1(name)));
    }
    QList<QUrl> announced;
    // Removals are announced on the default center, not on the fixture's own, so this observer has
    // to be registered there.
    PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &note) {
            announced.append(note.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>());
        });
    // The body filter limits the fault to the request that names two.txt. Its answer holds no
    // error text, so the general delete message is expected.
    mock->fault({{"path", "/2/files/delete_v2"}, {"body_contains", "two.txt"}, {"status", 500}, {"body", "{}"}});
    const PLMOptionalError error = await([&](PLMErrorCompletion done) { provider->deleteURLs(urls, done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 584);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("Dropbox delete failed."));
    // Waits for two removed URLs, since the notices need not have arrived by the time the
    // completion runs.
    EXPECT_TRUE(PLMWaitFor([&] { return announced.size() == 2; }));
    // Compared as sets, because the order in which the removals are announced is not part of the
    // check.
    EXPECT_EQ(QSet<QUrl>(announced.begin(), announced.end()), QSet<QUrl>({urls[0], urls[2]}));
    EXPECT_EQ(names(list(root)), QStringList({"..", "two.txt"}));
}

TEST_F(PLMDropboxServerTest, ShareLinksComeInSelectionOrderAndExistingOnesAreFetched)
{
    QList<QUrl> urls;
    // Not in alphabetical order, so a sorted answer could not pass for one in selection order.
    for (const char *name : {"c.txt", "a.txt", "b.txt"}) {
        ASSERT_FALSE(upload(name, root + u'/' + QString::fromLatin1(name), false));
        urls.append(at(root.toLower() + u'/' + QString::fromLatin1(name)));
    }
    const auto links = [&](const QList<QUrl> &items, PLMOptionalError *error = nullptr) {
        bool done = false;
        QStringList result;
        provider->shareLinksForURLs(items, [&](QStringList answer, PLMOptionalError failure) {
            result = answer;
            if (error)
                *error = failure;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, 30s));
        return result;
    };
    // Makes the links of a.txt and b.txt ahead, so made[0] and made[1] must come back unchanged at
    // places 1 and 2 of the full selection.
    const QStringList made = links({urls[1], urls[2]});
    ASSERT_EQ(made.size(), 2);
    // The first item's answer comes last; the others have links already.
    mock->fault({{"path", "/2/sharing/create_shared_link_with_settings"}, {"body_contains", "c.txt"}, {"delay", 0.5}});
    // Leaves in the log just the requests of the call that follows.
    mock->clearRequests();
    PLMOptionalError error;
    const QStringList first = links(urls, &error);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[1], made[0]);
    EXPECT_EQ(first[2], made[1]);
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(first[n].contains(QStringList({"c.txt", "a.txt", "b.txt"})[n])) << first[n].toStdString();
    // a.txt and b.txt had links: each was looked up after its refusal.
    const QList<QJsonObject> lookups = mock->requests("POST", QStringLiteral("/2/sharing/list_shared_links"));
    // c.txt had no link, so creating one worked and it needed no lookup.
    EXPECT_EQ(lookups.size(), 2);
    // Without direct_only, Dropbox may also list links to folders above the file, and the wrong
    // link could be handed out.
    for (const QJsonObject &lookup : lookups)
        EXPECT_EQ(bodyOf(lookup).value(u"direct_only"), QJsonValue(true));

    // No link to be found: the lookup's own failure.
    mock->fault({{"path", "/2/sharing/list_shared_links"}, {"status", 200}, {"body", R"({"links": []})"}});
    // a.txt has a link, so creating one is refused and the lookup follows. The planted answer is a
    // success with an empty list, which must still end in an error.
    error.reset();
    EXPECT_TRUE(links({urls[1]}, &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 599);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("Dropbox share link lookup failed."));
}

TEST_F(PLMDropboxServerTest, ParallelDeletesKeepAtMostEightInFlight)
{
    QList<QUrl> urls;
    // Fourteen is more than the limit of eight, so some deletes have to wait for others to finish.
    for (int n = 0; n < 14; ++n) {
        const QString name = QStringLiteral("f%1").arg(n);
        ASSERT_FALSE(makeFolder(root, name));
        urls.append(at(root.toLower() + u'/' + name + u'/'));
    }
    mock->clearRequests();
    // The delay keeps requests open long enough to overlap, and the fault is set to answer all
    // fourteen.
    mock->fault({{"path", "/2/files/delete_v2"}, {"delay", 0.3}, {"status", 200}, {"body", "{}"}, {"times", 14}});
    EXPECT_FALSE(await([&](PLMErrorCompletion done) { provider->deleteURLs(urls, done); }));
    // The mock notes with each request how many were running; the highest of these is the peak.
    int most = 0;
    for (const QJsonObject &seen : mock->requests())
        most = std::max(most, seen.value(u"running").toInt());
    EXPECT_LE(most, 8);
    // Deleting one by one would also stay under eight, so the lower bound checks that requests
    // really overlap.
    EXPECT_GE(most, 2);
}

TEST_F(PLMDropboxServerTest, NoTokenNoRequestAndNoBigUpload)
{
    // Larger than one upload may be: refused before anything is sent.
    const QString big = tree.path(QStringLiteral("big.bin"));
    writeFile(big, {});
    // Extends the empty file to one byte over the limit without writing the data, so the test
    // stays quick.
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), kPLMDropboxSingleUploadLimit + 1), 0);
    PLMOptionalError error = await([&](PLMErrorCompletion done) {
        provider->uploadFileURL(QUrl::fromLocalFile(big), at(root + QStringLiteral("/big.bin")), false, nullptr, done);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMDropboxUploadTooLargeError);
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("150 MB")));

    // The empty string replaces the token, where nullopt would have kept it. The provider was
    // built before this save, so it has to see the change in the store.
    ASSERT_TRUE(store.saveConnection(connection, QString(), std::nullopt).ok());
    // Each operation is wrapped to take nothing but a completion, so await can run them in one
    // loop. The listing drops its items and passes on the error.
    const std::function<void(PLMErrorCompletion)> operations[] = {
        [&](PLMErrorCompletion done) {
            provider->listURL(at(root), PLMHiddenItems::Show, [done](PLMItemList, PLMOptionalError e) { done(e); });
        },
        [&](PLMErrorCompletion done) { provider->createDirectoryNamed(QStringLiteral("x"), at(root), done); },
        [&](PLMErrorCompletion done) { provider->deleteURLs({at(root + QStringLiteral("/x"))}, done); },
        [&](PLMErrorCompletion done) {
            provider->renameURL(at(root + QStringLiteral("/x")), QStringLiteral("y"), done);
        },
        [&](PLMErrorCompletion done) {
            provider->downloadURL(at(root + QStringLiteral("/x")), QUrl::fromLocalFile(tree.path(QStringLiteral("x"))),
                                  nullptr, done);
        },
    };
    for (const auto &operation : operations) {
        error = await(operation);
        ASSERT_TRUE(error);
        // The missing token gives the same code for each operation.
        EXPECT_EQ(error->code(), 580);
    }
    // The log has not been cleared since SetUp, so this covers the oversized upload as well as the
    // operations without a token.
    EXPECT_TRUE(mock->requests().isEmpty());
}

// A file that cannot be read counts as not holding the text. The walk through /proc needs this,
// since processes end during it and some entries belong to other users.
bool fileHolds(const QString &path, const QByteArray &needle)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(needle);
}

TEST_F(PLMDropboxServerTest, TheTokenStaysInside)
{
    // An upload and a listing come first, so the token has been in use before the search begins.
    ASSERT_FALSE(upload("x", root + QStringLiteral("/x.txt"), false));
    PLMOptionalError error;
    list(root, &error);
    ASSERT_FALSE(error);
    // Brings the settings to disk, so a token kept there would be found by the file search.
    settings().synchronize();
    QStringList holders;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        // A process's arguments and environment can be read from outside it, so the token must not
        // be passed to a program in either way.
        for (const char *part : {"/cmdline", "/environ"}) {
            if (fileHolds(folder + QLatin1String(part), kToken))
                holders.append(folder + QLatin1String(part));
        }
    }
    // The mock's folder holds the token the test gave it.
    for (const QString &folder : {QDir::homePath(), tree.root()}) {
        // The test's tree holds the credential file, so a token written there in plain text would
        // be found as well. Hidden files and subfolders are included.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.startsWith(mock->folder()) && fileHolds(path, kToken))
                holders.append(path);
        }
    }
    // On failure the message lists the paths that held the token, not the token itself.
    EXPECT_TRUE(holders.isEmpty()) << holders.join(u' ').toStdString();
}

} // namespace
