// SPDX-License-Identifier: GPL-3.0-or-later
// Google Drive through the connection front against the cloud mock, which
// records every request: pages, uploads and their name lookup, downloads,
// folders, moves, renames, deletions, share links, and the token's reach.
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMGoogleDriveClient.h"
#include "connections/PLMHTTPSession.h"
#include "connections/PLMHTTPTransfers.h"
#include "connections/PLMOAuthRequest.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMErrors.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The mock is started with this token and SetUp saves the same bytes with the connection, so both
// ends agree on it. TheTokenStaysInside searches processes and files for exactly these bytes, so
// the value has to be distinctive enough not to turn up by chance.
const QByteArray kToken = "ya29.drive-token-7Q2x";
// Settings array that SetUp and TearDown empty, so a connection saved by one test is gone for the
// next.
const QString kItems = QString::fromLatin1(PLMSettingConnectionsItems);

// Holds the key in memory for one fixture. readKey() gives an empty optional until storeKey() has
// run, so each test's credential store starts without a key and leaves none behind.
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

// What list() collects from one listing callback; names[i] is the name of items[i], the parent
// entry included.
struct Listing {
    QStringList names;
    PLMItemList items;
    PLMOptionalError error;
};

// A file that cannot be opened and an empty one both give an empty array, so comparing with
// non-empty content fails in either case.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper alone, which is why it must return void; the calling test
// runs on after a failure here. The QFile closes at the end of the function, so the bytes are
// written out before a caller starts a transfer from the path.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Builds one file record for the mock. Content is tested for null, not for empty: QString() leaves
// the field out, as for folders and Google documents, while an empty string that is not null would
// still be inserted. An empty mimeType is left out too.
QJsonObject driveFile(const QString &id, const QString &name, const QString &parent, const QString &content = {},
                      const QString &mimeType = {})
{
    QJsonObject file{
        {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("parents"), QJsonArray{parent}}};
    if (!content.isNull())
        file.insert(QStringLiteral("content"), content);
    if (!mimeType.isEmpty())
        file.insert(QStringLiteral("mimeType"), mimeType);
    return file;
}

// A folder is a file record with the folder MIME type and no content, so it lives in the same list
// as files and can share a name with one.
QJsonObject driveFolder(const QString &id, const QString &name, const QString &parent)
{
    return driveFile(id, name, parent, QString(), QStringLiteral("application/vnd.google-apps.folder"));
}

class PLMGoogleDriveServerTest : public testing::Test
{
public:
    // The mock is started once for the whole suite, and release() hands its ownership to the
    // static pointer that TearDownTestSuite deletes. If the start fails the pointer is null and
    // SetUp skips with the reason. The reason is copied after start() because start() fills it in.
    static void SetUpTestSuite()
    {
        QString reason;
        mock = PLMTestCloudMock::start(kToken, &reason).release();
        skipReason = new QString(reason);
    }
    static void TearDownTestSuite()
    {
        delete mock;
        mock = nullptr;
        delete skipReason;
    }

protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the tests can use mock without
        // checking it for null.
        if (!mock)
            GTEST_SKIP() << skipReason->toStdString();
        // Settings and mock outlive a single test, so both are cleared before the connection is
        // saved. The tests rely on an empty start: the top-folder listing, for instance, expects
        // exactly three names.
        settings().setArray({}, kItems);
        mock->reset();
        connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderGoogleDrive));
        connection.name = QStringLiteral("Drive");
        ASSERT_TRUE(store.saveConnection(connection, QString::fromUtf8(kToken), std::nullopt).ok());
    }
    void TearDown() override { settings().setArray({}, kItems); }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // Path components are Drive ids, not names: "/pages/pg007" is the file with id pg007 in the
    // folder with id pages. The exception is the last component of an upload destination, which is
    // the name to give the file.
    QUrl at(const QString &path) const { return PLMConnectionURL(connection, path); }

    // The result is dereferenced unchecked, so call this only for a connection the provider has a
    // Drive endpoint for, as it does once SetUp has saved it.
    PLMGoogleDriveEndpoint endpoint() const { return *provider.googleDriveEndpoint(connection); }

    // Turns an operation with a completion into a blocking call. The callback writes to locals by
    // reference and stores the result before setting done. After a timeout the returned error is
    // empty, which looks like success to the caller, but the EXPECT here has already failed the
    // test.
    PLMOptionalError await(const std::function<void(PLMErrorCompletion)> &start)
    {
        bool done = false;
        PLMOptionalError result;
        start([&](PLMOptionalError error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, 60s));
        return result;
    }

    // Blocks until the listing has been delivered, as await() does, and keeps the items in the
    // order they arrived so that tests can check the sorting and the place of the parent entry.
    Listing list(const QUrl &url)
    {
        Listing listing;
        bool done = false;
        provider.listURL(url, PLMHiddenItems::Show, [&](PLMItemList items, PLMOptionalError error) {
            for (const PLMItemRef &item : items)
                listing.names.append(item->name);
            listing.items = items;
            listing.error = error;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }, 60s));
        return listing;
    }

    // Calls the Drive upload directly instead of going through the provider. Every call rewrites
    // the same upload.bin, so the name on the service can come only from the destination URL,
    // never from the local file.
    PLMOptionalError upload(const QByteArray &content, const QString &destination, bool overwrite)
    {
        const QString local = tree.path(QStringLiteral("upload.bin"));
        writeFile(local, content);
        return await([&](PLMErrorCompletion done) {
            PLMGoogleDriveUpload(endpoint(), QFile::encodeName(local), at(destination), overwrite, nullptr, done);
        });
    }

    // Returns the first match, or an empty object if there is none, which is how tests check that
    // a file is absent. Drive lets several items share a name, so tests that care about duplicates
    // walk driveFiles() themselves.
    QJsonObject fileNamed(const QString &name) const
    {
        for (const QJsonObject &file : mock->driveFiles()) {
            if (file.value(u"name").toString() == name)
                return file;
        }
        return {};
    }

    static inline PLMTestCloudMock *mock = nullptr;
    static inline QString *skipReason = nullptr;

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. credentials needs a path from tree, store is given credentials and center, and
    // provider is given store.
    PLMTestTree tree;
    PLMCredentialStore credentials{tree.path(QStringLiteral("credentials.plm")), std::make_shared<PLMMemoryKeyStore>()};
    PLMNotificationCenter center;
    PLMConnectionStore store{settings(), credentials, center};
    // The fixture is constructed before SetUp can skip, so a mock that failed to start has to be
    // tolerated here. The two options send Drive requests to the mock and make its certificate
    // acceptable.
    PLMConnectionProvider provider{store,
                                   {.trustAnchorsFile = mock ? mock->trustAnchors : QString(),
                                    .googleDriveAPIBase = mock ? mock->baseURL() : QByteArray()}};
    PLMConnection connection;
};

TEST_F(PLMGoogleDriveServerTest, ThreePagesBehindOneParentEntry)
{
    QJsonArray files{driveFolder(QStringLiteral("pages"), QStringLiteral("Pages"), QStringLiteral("root"))};
    // Numbers are padded to three digits (7 becomes "007"), so sorting by name gives the same
    // order as counting and the loops below can compare by index.
    for (int i = 0; i < 250; ++i)
        files.append(driveFile(QStringLiteral("pg%1").arg(i, 3, 10, QLatin1Char('0')),
                               QStringLiteral("file %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("pages"),
                               QStringLiteral("x")));
    mock->addDriveFiles(files);
    mock->clearRequests();

    const Listing listing = list(at(QStringLiteral("/pages")));
    ASSERT_FALSE(listing.error) << listing.error->localizedDescription().toStdString();
    // 250 files plus the parent entry, which comes first; file i is therefore at index i + 1.
    ASSERT_EQ(listing.items.size(), 251);
    EXPECT_EQ(listing.items.first()->kind, PLMItemKindParent);
    EXPECT_EQ(PLMRemotePathOfURL(listing.items.first()->url), u"/");
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(listing.names.at(i + 1), QStringLiteral("file %1").arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(PLMRemotePathOfURL(listing.items.at(i + 1)->url),
                  QStringLiteral("/pages/pg%1").arg(i, 3, 10, QLatin1Char('0')));
    }

    // With 100 files to a page, 250 files take three requests: 100, 100 and 50.
    const QList<QJsonObject> pages = mock->requests("GET", QStringLiteral("/drive/v3/files"));
    ASSERT_EQ(pages.size(), 3);
    // The first request has no pageToken, which reads back as an empty string. Each later one must
    // repeat the token from the page before it.
    const QStringList tokens{QString(), QStringLiteral("page-100"), QStringLiteral("page-200")};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject query = pages[i].value(u"query").toObject();
        EXPECT_EQ(query.value(u"q").toString(), u"'pages' in parents and trashed = false");
        EXPECT_EQ(query.value(u"pageSize").toString(), u"100");
        EXPECT_EQ(query.value(u"fields").toString(), u"nextPageToken,files(id,name,mimeType,size,modifiedTime)");
        EXPECT_EQ(query.value(u"pageToken").toString(), tokens[i]);
    }

    // The top folder has no parent entry; a folder, a document and a file
    // show their kinds.
    mock->addDriveFiles({driveFile(QStringLiteral("doc1"), QStringLiteral("Plan"), QStringLiteral("root"), QString(),
                                   QStringLiteral("application/vnd.google-apps.document")),
                         driveFile(QStringLiteral("jpg1"), QStringLiteral("a/b.jpg"), QStringLiteral("root"),
                                   QStringLiteral("jpeg"), QStringLiteral("image/jpeg"))});
    const Listing top = list(at(QStringLiteral("/")));
    ASSERT_FALSE(top.error);
    // A slash inside a Drive name is shown as U+2215, since a real one would read as a path
    // separator. The URL is unaffected because it carries the id, jpg1.
    EXPECT_EQ(top.names,
              (QStringList{QStringLiteral("Pages"), QStringLiteral("Plan"), QStringLiteral("a\u2215b.jpg")}));
    EXPECT_EQ(top.items[0]->kind, PLMItemKindFolder);
    // The document was added without content and is listed with size 0; the image's size 4 is the
    // length of "jpeg".
    EXPECT_EQ(top.items[1]->size, 0u);
    EXPECT_EQ(top.items[2]->localizedKind, u"image/jpeg");
    EXPECT_EQ(top.items[2]->size, 4u);
    EXPECT_TRUE(top.items[2]->modifiedDate.isValid());
    EXPECT_EQ(PLMRemotePathOfURL(top.items[2]->url), u"/jpg1");
}

TEST_F(PLMGoogleDriveServerTest, ListingFaultsShowWhatTheServiceSent)
{
    mock->addDriveFiles({driveFolder(QStringLiteral("faulty"), QStringLiteral("Faulty"), QStringLiteral("root"))});
    const QString unauthorised = QStringLiteral(R"({"error":{"code":401,"message":"Invalid Credentials"}})");
    const QString limited = QStringLiteral(R"({"error":{"code":429,"message":"Rate Limit Exceeded"}})");
    // One faulty answer and the error it must lead to. An empty message means that only the code
    // is checked.
    struct Case {
        const char *what;
        QJsonObject fault;
        qint64 code;
        QString message;
    };
    // An error status is reported with the body exactly as received, or with a fixed text when the
    // body is empty. A 200 answer that is no JSON object gets a different code; "[]" parses as
    // JSON and still counts as invalid.
    const Case cases[] = {
        {"401 with JSON", {{"status", 401}, {"body", unauthorised}}, PLMGoogleDriveListError, unauthorised},
        {"429 with JSON", {{"status", 429}, {"body", limited}}, PLMGoogleDriveListError, limited},
        {"500 without body",
         {{"status", 500}, {"body", ""}},
         PLMGoogleDriveListError,
         QStringLiteral("Google Drive list failed.")},
        {"a page that is not JSON",
         {{"status", 200}, {"body", "<html>later</html>"}},
         PLMGoogleDriveInvalidResponseError,
         {}},
        {"a JSON list",
         {{"status", 200}, {"body", "[]"}},
         PLMGoogleDriveInvalidResponseError,
         QStringLiteral("Invalid Google Drive response.")},
    };
    for (const Case &item : cases) {
        // The second page fails: nothing of the first is returned.
        QJsonObject fault = item.fault;
        fault.insert(QStringLiteral("method"), QStringLiteral("GET"));
        fault.insert(QStringLiteral("path"), QStringLiteral("/drive/v3/files"));
        // Both faults match the same request, so their order counts. The canned page comes first,
        // and its nextPageToken makes the client ask again; that second request meets the fault
        // under test.
        mock->fault({{"method", "GET"},
                     {"path", "/drive/v3/files"},
                     {"status", 200},
                     {"body", R"({"files":[{"id":"x","name":"x"}],"nextPageToken":"page-100"})"}});
        mock->fault(fault);
        const Listing listing = list(at(QStringLiteral("/faulty")));
        ASSERT_TRUE(listing.error) << item.what;
        EXPECT_EQ(listing.error->code(), item.code) << item.what;
        if (!item.message.isEmpty()) {
            EXPECT_EQ(listing.error->localizedDescription(), item.message) << item.what;
        }
        // The item "x" from the good first page must not leak out: a listing is complete or it is
        // empty.
        EXPECT_TRUE(listing.items.isEmpty()) << item.what;
        // A fault left unused would otherwise answer a request of the next case.
        mock->clearFaults();
    }
}

TEST_F(PLMGoogleDriveServerTest, UploadLooksTheNameUpAndNeverDuplicatesIt)
{
    // Contains a quote and a backslash, the two characters that need escaping inside a quoted
    // string of a Drive query.
    const QString tricky = QStringLiteral("it's a \\ test.txt");
    mock->addDriveFiles({driveFolder(QStringLiteral("up"), QStringLiteral("Up"), QStringLiteral("root")),
                         driveFile(QStringLiteral("old"), tricky, QStringLiteral("up"), QStringLiteral("old content")),
                         driveFolder(QStringLiteral("samef"), QStringLiteral("same"), QStringLiteral("up"))});
    const QString target = QStringLiteral("/up/") + tricky;

    // One upload and its outcome. No error value means success is expected; otherwise it is the
    // expected code.
    struct Case {
        const char *what;
        QString destination;
        bool overwrite;
        std::optional<qint64> error;
        QByteArray method; // of the upload request; empty: none sent
        QString path;
    };
    // The cases share the mock's files and run in order. The refused upload leaves "old" for the
    // next case to replace, and the checks after the loop look at the result of all four.
    const Case cases[] = {
        {"existing name, no overwrite", target, false, PLMGoogleDriveUploadExistsError, {}, {}},
        {"existing name, overwrite", target, true, std::nullopt, "PATCH", QStringLiteral("/upload/drive/v3/files/old")},
        {"new name", QStringLiteral("/up/fresh.txt"), false, std::nullopt, "POST",
         QStringLiteral("/upload/drive/v3/files")},
        // Only a folder has that name: a file is made beside it, the folder untouched.
        {"folder's name, overwrite", QStringLiteral("/up/same"), true, std::nullopt, "POST",
         QStringLiteral("/upload/drive/v3/files")},
    };
    for (const Case &item : cases) {
        mock->clearRequests();
        // The content names its case, so the final check can tell which upload wrote the file
        // last.
        const QByteArray content = QByteArray("content of ") + item.what;
        const PLMOptionalError error = upload(content, item.destination, item.overwrite);
        ASSERT_EQ(error.has_value(), item.error.has_value())
            << item.what << ": " << (error ? error->localizedDescription().toStdString() : "");
        if (error) {
            EXPECT_EQ(error->code(), *item.error) << item.what;
            EXPECT_EQ(error->localizedDescription(), u"An item with that name already exists.");
        }
        // Exactly one lookup is made per upload, even when overwriting is allowed, because its
        // answer decides between replacing a file by id (PATCH) and creating one (POST).
        const QList<QJsonObject> lookups = mock->requests("GET", QStringLiteral("/drive/v3/files"));
        ASSERT_EQ(lookups.size(), 1) << item.what;
        const QString name = item.destination.section(u'/', -1);
        EXPECT_EQ(lookups[0].value(u"query").toObject().value(u"q").toString(),
                  QStringLiteral("'up' in parents and name = '%1' and mimeType != "
                                 "'application/vnd.google-apps.folder' and trashed = false")
                      .arg(QString(name).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"))))
            << item.what;
        const QList<QJsonObject> uploads = mock->requests({}, QStringLiteral("/upload/"));
        ASSERT_EQ(uploads.size(), item.method.isEmpty() ? 0 : 1) << item.what;
        if (!item.method.isEmpty()) {
            EXPECT_EQ(uploads[0].value(u"method").toString().toLatin1(), item.method) << item.what;
            EXPECT_EQ(uploads[0].value(u"path").toString(), item.path) << item.what;
            EXPECT_EQ(uploads[0].value(u"query").toObject().value(u"uploadType").toString(), u"multipart");
            // Only the start of the boundary is compared, so the test does not depend on what
            // follows "plm-".
            EXPECT_TRUE(uploads[0]
                            .value(u"headers")
                            .toObject()
                            .value(u"content-type")
                            .toString()
                            .startsWith(u"multipart/related; boundary=plm-"));
            // A replaced file keeps its parents; a new one names its folder.
            EXPECT_EQ(uploads[0].value(u"body").toString().contains(u"\"parents\":[\"up\"]"), item.method == "POST")
                << item.what;
        }
    }

    // Drive would accept a second file of the same name, so the count is checked as well as the
    // content. The id "old" shows that the file was updated in place rather than deleted and made
    // anew.
    int named = 0;
    for (const QJsonObject &file : mock->driveFiles()) {
        if (file.value(u"name").toString() == tricky) {
            ++named;
            EXPECT_EQ(file.value(u"id").toString(), u"old");
            EXPECT_EQ(file.value(u"content").toString(), u"content of existing name, overwrite");
        }
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(fileNamed(QStringLiteral("fresh.txt")).value(u"parents").toArray(), QJsonArray{QStringLiteral("up")});
    // Both items named "same" must exist now, the original folder and the new file. The types are
    // sorted so that the order in which the mock returns them does not matter.
    QStringList sameTypes;
    for (const QJsonObject &file : mock->driveFiles()) {
        if (file.value(u"name").toString() == u"same")
            sameTypes.append(file.value(u"mimeType").toString());
    }
    sameTypes.sort();
    EXPECT_EQ(sameTypes,
              (QStringList{QStringLiteral("application/octet-stream"),
                           QStringLiteral("application/vnd.google-apps.folder")}));
}

TEST_F(PLMGoogleDriveServerTest, UploadFaults)
{
    mock->addDriveFiles({driveFolder(QStringLiteral("uf"), QStringLiteral("UF"), QStringLiteral("root"))});
    const QString refusal
        = QStringLiteral(R"({"error":{"code":403,"message":"The user's Drive storage quota has been exceeded."}})");
    struct Case {
        const char *what;
        QJsonObject fault;
        qint64 code;
        QString message;
    };
    // A GET here can only be the name lookup, so the first two faults stop the upload before it
    // sends any content. The third is limited to POST on "/upload/", so the lookup succeeds and
    // the upload itself is refused. The codes tell the two stages apart.
    const Case cases[] = {
        {"lookup refused",
         {{"method", "GET"}, {"status", 500}, {"body", "lookup broke"}},
         PLMGoogleDriveLookupError,
         QStringLiteral("lookup broke")},
        {"lookup not JSON",
         {{"method", "GET"}, {"status", 200}, {"body", "<html/>"}},
         PLMGoogleDriveInvalidLookupError,
         QStringLiteral("Invalid Google Drive conflict response.")},
        {"upload refused",
         {{"method", "POST"}, {"path", "/upload/"}, {"status", 403}, {"body", refusal}},
         PLMRemoteUploadFailedError,
         refusal},
    };
    for (const Case &item : cases) {
        mock->fault(item.fault);
        // Every case fails, so f.txt is never created and the next case finds the name free again.
        // That keeps the last one a POST, which its fault needs in order to match.
        const PLMOptionalError error = upload("x", QStringLiteral("/uf/f.txt"), false);
        ASSERT_TRUE(error) << item.what;
        EXPECT_EQ(error->code(), item.code) << item.what;
        EXPECT_EQ(error->localizedDescription(), item.message) << item.what;
        mock->clearFaults();
    }
}

TEST_F(PLMGoogleDriveServerTest, CancelDuringTheNameLookup)
{
    // The late answer to the lookup gives the test time to cancel while that request is still
    // open.
    mock->fault({{"method", "GET"}, {"path", "/drive/v3/files"}, {"delay", 3}});
    const QString local = tree.path(QStringLiteral("cancel.bin"));
    writeFile(local, QByteArray(4 * 1024 * 1024, 'c'));
    bool done = false;
    PLMOptionalError result;
    // The returned transfer stands for the lookup and the upload together, so cancelling it in the
    // first stage must also keep the second from starting.
    const PLMConnectionTransferRef transfer
        = PLMGoogleDriveUpload(endpoint(), QFile::encodeName(local), at(QStringLiteral("/cancelled.bin")), true,
                               nullptr, [&](PLMOptionalError error) {
                                   result = error;
                                   done = true;
                               });
    ASSERT_NE(transfer, nullptr);
    // Cancelling waits until the mock has recorded the lookup; otherwise the cancel could come
    // before any request was sent and the test would cover a different case.
    ASSERT_TRUE(PLMWaitFor([&] { return !mock->requests("GET", QStringLiteral("/drive/v3/files")).isEmpty(); }));
    transfer->cancel();
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, 20s));
    ASSERT_TRUE(result);
    // A cancelled transfer still calls its completion, with code -999, so a caller waiting for the
    // end is not left hanging.
    EXPECT_EQ(result->code(), -999);
    EXPECT_TRUE(mock->requests({}, QStringLiteral("/upload/")).isEmpty());
    EXPECT_TRUE(fileNamed(QStringLiteral("cancelled.bin")).isEmpty());
}

// The mock holds the body while the file changes size under the request.
// The file is larger than the socket buffers take at once, so most of it
// is read after the change: the request fails and no file appears.
TEST_F(PLMGoogleDriveServerTest, AnUploadWhoseFileChangesSizeFails)
{
    // Until the release the client reads ahead only its 512 KiB buffer and
    // what the socket takes (about 3 MiB on loopback): a few times that.
    constexpr qint64 kSize = 16 * 1024 * 1024;
    // Shrinking to 8 MiB leaves too few bytes for the length the request began with. Growing by
    // one byte leaves enough of them, so a short read cannot reveal it; the change of size itself
    // has to be noticed.
    const std::pair<const char *, qint64> cases[] = {{"shrinks", kSize / 2}, {"grows", kSize + 1}};
    for (const auto &[what, newSize] : cases) {
        const QString local = tree.path(QStringLiteral("changing.bin"));
        writeFile(local, QByteArray(kSize, 'v'));
        const QString name = QStringLiteral("changing %1.bin").arg(QLatin1String(what));
        mock->hold("POST", QStringLiteral("/upload/"));
        qint64 sent = 0;
        bool done = false;
        PLMOptionalError result;
        const PLMConnectionTransferRef transfer = PLMGoogleDriveUpload(
            endpoint(), QFile::encodeName(local), at(u'/' + name), false,
            [&](qint64 completed, qint64, double) { sent = std::max(sent, completed); },
            [&](PLMOptionalError error) {
                result = error;
                done = true;
            });
        ASSERT_NE(transfer, nullptr);
        // Progress above zero shows that the body is being sent, so the size changes in the middle
        // of the request. Testing done as well ends the wait early if the upload fails before
        // that.
        const bool started = PLMWaitFor([&] { return sent > 0 || done; }, 60s);
        ASSERT_EQ(::truncate(QFile::encodeName(local).constData(), newSize), 0);
        // The mock is released before started is checked, so a wait that ran out does not leave
        // the request held when the ASSERT ends the test.
        mock->release();
        ASSERT_TRUE(started) << what;
        ASSERT_TRUE(PLMWaitFor([&] { return done; }, 60s)) << what;
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->code(), PLMURLErrorRequestBodyStreamExhausted) << what;
        // The error names the local file that changed, not the remote destination.
        EXPECT_EQ(result->filePath(), local) << what;
        EXPECT_TRUE(fileNamed(name).isEmpty()) << what;
    }
}

TEST_F(PLMGoogleDriveServerTest, DownloadsFilesAndShowsWhyADocumentCannotBe)
{
    mock->addDriveFiles({driveFile(QStringLiteral("dl1"), QStringLiteral("down.txt"), QStringLiteral("root"),
                                   QStringLiteral("downloaded bytes")),
                         driveFile(QStringLiteral("doc2"), QStringLiteral("Sheet"), QStringLiteral("root"), QString(),
                                   QStringLiteral("application/vnd.google-apps.spreadsheet"))});
    const QString target = tree.path(QStringLiteral("down.txt"));
    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        provider.downloadURL(at(QStringLiteral("/dl1")), QUrl::fromLocalFile(target), nullptr, done);
    }));
    EXPECT_EQ(readAll(target), "downloaded bytes");
    // alt=media asks Drive for the file's bytes; without it the same address answers with the
    // metadata.
    const QList<QJsonObject> gets = mock->requests("GET", QStringLiteral("/drive/v3/files/dl1"));
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].value(u"query").toObject().value(u"alt").toString(), u"media");

    // Google's own document types have no bytes to download and the service refuses them. The
    // reason it sends must reach the message, and no partial or empty file may remain at the
    // target.
    const PLMOptionalError document = await([&](PLMErrorCompletion done) {
        provider.downloadURL(at(QStringLiteral("/doc2")), QUrl::fromLocalFile(tree.path(QStringLiteral("sheet"))),
                             nullptr, done);
    });
    ASSERT_TRUE(document);
    EXPECT_EQ(document->code(), PLMRemoteDownloadFailedError);
    EXPECT_TRUE(document->localizedDescription().contains(u"fileNotDownloadable"))
        << document->localizedDescription().toStdString();
    EXPECT_FALSE(QFile::exists(tree.path(QStringLiteral("sheet"))));

    mock->clearRequests();
    // The outer optional tells whether the completion ran, the inner one whether it brought an
    // error. Nothing waits here, so the test passes only if the completion runs before downloadURL
    // returns. The call then gives back no transfer, and no request is sent.
    std::optional<PLMOptionalError> top;
    EXPECT_EQ(provider.downloadURL(at(QStringLiteral("/")), QUrl::fromLocalFile(target), nullptr,
                                   [&](PLMOptionalError error) { top = error; }),
              nullptr);
    ASSERT_TRUE(top.has_value() && top->has_value()) << "refused at once";
    EXPECT_EQ((*top)->code(), PLMGoogleDriveFolderDownloadError);
    EXPECT_TRUE(mock->requests().isEmpty());
}

TEST_F(PLMGoogleDriveServerTest, CreateRenameAndMoveSendTheDocumentedRequests)
{
    mock->addDriveFiles(
        {driveFolder(QStringLiteral("src"), QStringLiteral("Source"), QStringLiteral("root")),
         driveFolder(QStringLiteral("dst"), QStringLiteral("Target"), QStringLiteral("root")),
         driveFile(QStringLiteral("mv1"), QStringLiteral("Report.PDF"), QStringLiteral("src"), QStringLiteral("pdf"))});
    mock->clearRequests();

    // The quotes in the name show that it is escaped properly in the JSON body; the folder must
    // arrive under exactly this name, inside dst.
    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        provider.createDirectoryNamed(QStringLiteral("Made \"here\""), at(QStringLiteral("/dst")), done);
    }));
    const QJsonObject made = fileNamed(QStringLiteral("Made \"here\""));
    EXPECT_EQ(made.value(u"mimeType").toString(), u"application/vnd.google-apps.folder");
    EXPECT_EQ(made.value(u"parents").toArray(), QJsonArray{QStringLiteral("dst")});

    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        provider.renameURL(at(QStringLiteral("/src/mv1")), QStringLiteral("Report 2.PDF"), done);
    }));
    // The same URL still works after the rename because it is made of ids. Its parent component,
    // src, is what the move sends as the parent to remove.
    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        PLMGoogleDriveMove(endpoint(), at(QStringLiteral("/src/mv1")), at(QStringLiteral("/dst")), done);
    }));
    const QJsonObject moved = fileNamed(QStringLiteral("Report 2.PDF"));
    EXPECT_EQ(moved.value(u"id").toString(), u"mv1");
    EXPECT_EQ(moved.value(u"parents").toArray(), QJsonArray{QStringLiteral("dst")});

    // Each operation was awaited before the next began, so the first PATCH is the rename and the
    // second is the move.
    const QList<QJsonObject> patches = mock->requests("PATCH", QStringLiteral("/drive/v3/files/mv1"));
    ASSERT_EQ(patches.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(patches[0].value(u"body").toString().toUtf8()).object(),
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("Report 2.PDF")}}));
    const QJsonObject moveQuery = patches[1].value(u"query").toObject();
    EXPECT_EQ(moveQuery.value(u"addParents").toString(), u"dst");
    EXPECT_EQ(moveQuery.value(u"removeParents").toString(), u"src");
    EXPECT_EQ(moveQuery.value(u"fields").toString(), u"id,parents");
    // The move is expressed entirely in the query; the body is still sent, as an empty JSON
    // object.
    EXPECT_EQ(patches[1].value(u"body").toString(), u"{}");
    for (const QJsonObject &request : mock->requests())
        EXPECT_EQ(request.value(u"headers").toObject().value(u"content-type").toString(), u"application/json");

    // Refusals carry the Part's texts; a move of a top-level item names "root".
    mock->fault({{"method", "PATCH"}, {"status", 403}, {"body", "no"}, {"times", 2}});
    // The two allowed uses of the fault serve this rename and the move after it. The item is
    // addressed under dst, where it lies by now.
    const PLMOptionalError renameRefused = await([&](PLMErrorCompletion done) {
        provider.renameURL(at(QStringLiteral("/dst/mv1")), QStringLiteral("x"), done);
    });
    ASSERT_TRUE(renameRefused);
    // Unlike a refused listing, a refused rename or move does not show the body the service sent
    // ("no"); it has a fixed text.
    EXPECT_EQ(renameRefused->localizedDescription(), u"Google Drive rename failed.");
    const PLMOptionalError moveRefused = await([&](PLMErrorCompletion done) {
        PLMGoogleDriveMove(endpoint(), at(QStringLiteral("/src")), at(QStringLiteral("/dst")), done);
    });
    ASSERT_TRUE(moveRefused);
    EXPECT_EQ(moveRefused->code(), PLMGoogleDriveLookupError);
    EXPECT_EQ(moveRefused->localizedDescription(), u"Google Drive move failed.");
    // Refused requests are recorded too. "/src" has no parent component, so the parent to remove
    // is given as "root".
    EXPECT_EQ(mock->requests("PATCH", QStringLiteral("/drive/v3/files/src"))
                  .last()
                  .value(u"query")
                  .toObject()
                  .value(u"removeParents")
                  .toString(),
              u"root");
}

TEST_F(PLMGoogleDriveServerTest, DeletesWithOneFailureKeepTheOthersDeletedAndAnnounced)
{
    QJsonArray files;
    QList<QUrl> urls;
    for (int i = 0; i < 12; ++i) {
        files.append(driveFile(QStringLiteral("del%1").arg(i), QStringLiteral("d%1").arg(i), QStringLiteral("root"),
                               QStringLiteral("x")));
        urls.append(at(QStringLiteral("/del%1").arg(i)));
    }
    mock->addDriveFiles(files);
    mock->clearRequests();
    // del4 matches both faults, so its refusal is registered ahead of the broader one. The slow
    // answers are counted for the rest: 12 files less the refused one makes 11.
    mock->fault({{"method", "DELETE"}, {"path", "/drive/v3/files/del4"}, {"status", 500}, {"body", "kept"}});
    // Slow answers, so the bound on requests in flight shows.
    mock->fault({{"method", "DELETE"}, {"path", "/drive/v3/files/del"}, {"delay", 0.2}, {"times", 11}});
    // One notification can carry several URLs, so they are gathered across all that arrive. The
    // observer sits on the default center, not on the fixture's own.
    QList<QUrl> announced;
    auto observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &note) {
            announced.append(note.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>());
        });
    const PLMOptionalError error = await([&](PLMErrorCompletion done) { provider.deleteURLs(urls, done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMGoogleDriveDeleteError);
    EXPECT_EQ(error->localizedDescription(), u"Google Drive delete failed.");
    // The announcements may arrive after the completion, so they are waited for rather than
    // checked at once.
    EXPECT_TRUE(PLMWaitFor([&] { return announced.size() == 11; }));
    QList<QUrl> expected = urls;
    expected.removeAt(4);
    // Deletions run side by side and may finish in any order, so the URLs are compared as sets.
    // Together with the count of 11, this also rules out a URL announced twice.
    EXPECT_EQ(QSet<QUrl>(announced.begin(), announced.end()), QSet<QUrl>(expected.begin(), expected.end()));
    QStringList left;
    for (const QJsonObject &file : mock->driveFiles())
        left.append(file.value(u"id").toString());
    EXPECT_EQ(left, QStringList{QStringLiteral("del4")});
    // The mock notes with each request how many were running at that moment. Twelve deletions are
    // asked for, yet no more than 8 may be in flight together.
    int most = 0;
    for (const QJsonObject &request : mock->requests("DELETE", {}))
        most = std::max(most, request.value(u"running").toInt());
    EXPECT_LE(most, 8);
}

TEST_F(PLMGoogleDriveServerTest, ShareLinksComeInSelectionOrderAfterTheirGrant)
{
    QJsonArray files;
    QList<QUrl> urls;
    // The ids are deliberately out of alphabetical order, so links sorted by id would not pass for
    // links in selection order.
    for (const char *id : {"sh-c", "sh-a", "sh-b", "sh-d"}) {
        files.append(
            driveFile(QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("root"), QStringLiteral("x")));
        urls.append(at(QStringLiteral("/") + QString::fromLatin1(id)));
    }
    mock->addDriveFiles(files);
    mock->clearRequests();
    // The first answers last; an existing grant (409) is a success.
    mock->fault({{"method", "POST"}, {"path", "/drive/v3/files/sh-c/"}, {"delay", 0.5}});
    mock->fault({{"method", "POST"}, {"path", "/drive/v3/files/sh-a/"}, {"status", 409}, {"body", "{}"}});

    // Requests the links for a selection and waits. The optional tells an answer with an empty
    // list from no answer at all; after a timeout the caller gets an empty list without an error,
    // and the EXPECT has recorded the failure.
    auto links = [&](const QList<QUrl> &selection) {
        std::optional<std::pair<QList<QString>, PLMOptionalError>> answer;
        PLMGoogleDriveShareLinks(endpoint(), selection, [&](QList<QString> links, PLMOptionalError error) {
            answer = {links, error};
        });
        EXPECT_TRUE(PLMWaitFor([&] { return answer.has_value(); }, 30s));
        return answer.value_or(std::pair<QList<QString>, PLMOptionalError>{});
    };
    const auto [first, firstError] = links(urls.mid(0, 3));
    EXPECT_FALSE(firstError);
    const QString web = QString::fromLatin1(PLMGoogleDriveWebHost) + QStringLiteral("/open?id=");
    // sh-c is granted last because of its delay but still comes first, as selected. sh-a has its
    // link although its grant was answered with 409.
    EXPECT_EQ(first, (QList<QString>{web + u"sh-c", web + u"sh-a", web + u"sh-b"}));
    const QList<QJsonObject> grants = mock->requests("POST", QStringLiteral("/drive/v3/files/"));
    ASSERT_EQ(grants.size(), 3);
    for (const QJsonObject &grant : grants) {
        EXPECT_TRUE(grant.value(u"path").toString().endsWith(u"/permissions"));
        EXPECT_EQ(QJsonDocument::fromJson(grant.value(u"body").toString().toUtf8()).object(),
                  (QJsonObject{{QStringLiteral("role"), QStringLiteral("reader")},
                               {QStringLiteral("type"), QStringLiteral("anyone")}}));
    }
    EXPECT_EQ(fileNamed(QStringLiteral("sh-c")).value(u"permissions").toArray().size(), 1);

    // A refused grant gets no link, and says why.
    mock->fault({{"method", "POST"}, {"path", "/drive/v3/files/sh-d/"}, {"status", 403}, {"body", "{}"}});
    const auto [second, secondError] = links({urls[3], urls[2]});
    ASSERT_TRUE(secondError);
    EXPECT_EQ(secondError->code(), PLMGoogleDriveSharePermissionError);
    EXPECT_EQ(secondError->localizedDescription(), u"Google Drive share-link permission failed.");
    // The refused item keeps its place as an empty string, so links still line up with the
    // selection. The error does not cost the other item its link.
    EXPECT_EQ(second, (QList<QString>{QString(), web + u"sh-b"}));
    EXPECT_TRUE(fileNamed(QStringLiteral("sh-d")).value(u"permissions").toArray().isEmpty());
}

TEST_F(PLMGoogleDriveServerTest, AnEmptyTokenFailsEveryOperationWithoutARequest)
{
    // Saves the same connection again, this time with an empty token, so the operations below find
    // the connection but no usable token.
    ASSERT_TRUE(store.saveConnection(connection, QString(), std::nullopt).ok());
    const QString local = tree.path(QStringLiteral("local.txt"));
    writeFile(local, "x");
    // All operations are brought to one signature so that await() can run them in a loop. Listing
    // and share links drop their results and pass on the error alone.
    const std::pair<const char *, std::function<void(PLMErrorCompletion)>> operations[] = {
        {"list",
         [&](PLMErrorCompletion done) {
             // done is captured by value because the parameter is gone once this lambda returns,
             // while the listing callback may run later.
             provider.listURL(at(QStringLiteral("/")), PLMHiddenItems::Show,
                              [done](PLMItemList, PLMOptionalError error) { done(error); });
         }},
        {"download",
         [&](PLMErrorCompletion done) {
             provider.downloadURL(at(QStringLiteral("/f")), QUrl::fromLocalFile(tree.path(QStringLiteral("d"))),
                                  nullptr, done);
         }},
        {"upload",
         [&](PLMErrorCompletion done) {
             provider.uploadFileURL(QUrl::fromLocalFile(local), at(QStringLiteral("/u.txt")), true, nullptr, done);
         }},
        {"create",
         [&](PLMErrorCompletion done) {
             provider.createDirectoryNamed(QStringLiteral("n"), at(QStringLiteral("/")), done);
         }},
        {"rename",
         [&](PLMErrorCompletion done) { provider.renameURL(at(QStringLiteral("/f")), QStringLiteral("n"), done); }},
        {"delete", [&](PLMErrorCompletion done) { provider.deleteURLs({at(QStringLiteral("/f"))}, done); }},
        {"move",
         [&](PLMErrorCompletion done) {
             PLMGoogleDriveMove(endpoint(), at(QStringLiteral("/f")), at(QStringLiteral("/")), done);
         }},
        {"share links",
         [&](PLMErrorCompletion done) {
             PLMGoogleDriveShareLinks(endpoint(), {at(QStringLiteral("/f"))},
                                      [done](QList<QString>, PLMOptionalError error) { done(error); });
         }},
    };
    for (const auto &[what, operation] : operations) {
        const PLMOptionalError error = await(operation);
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), PLMGoogleDriveTokenMissingError) << what;
        EXPECT_EQ(error->localizedDescription(), u"Google Drive access token is required.") << what;
    }
    // The check for a token has to come before any network use, including the name lookup of an
    // upload.
    EXPECT_TRUE(mock->requests().isEmpty());
}

// A file that cannot be opened counts as not holding the token. That happens under /proc for
// processes of other users and for those that end during the scan, so the search covers what the
// test's user may read.
bool fileHolds(const QString &path, const QByteArray &needle)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(needle);
}

// After a round trip the token shows up in no process's command line or
// environment and in no file we write (the mock's own token file aside).
TEST_F(PLMGoogleDriveServerTest, TheTokenStaysInside)
{
    mock->addDriveFiles(
        {driveFile(QStringLiteral("tk"), QStringLiteral("t.txt"), QStringLiteral("root"), QStringLiteral("t"))});
    // List, upload, download and delete each use the token once before the search, so a leak from
    // any of them would be there to find.
    EXPECT_FALSE(list(at(QStringLiteral("/"))).error);
    EXPECT_FALSE(upload("token check", QStringLiteral("/check.txt"), true));
    EXPECT_FALSE(await([&](PLMErrorCompletion done) {
        provider.downloadURL(at(QStringLiteral("/tk")), QUrl::fromLocalFile(tree.path(QStringLiteral("t.txt"))),
                             nullptr, done);
    }));
    EXPECT_FALSE(await([&](PLMErrorCompletion done) { provider.deleteURLs({at(QStringLiteral("/tk"))}, done); }));

    // Pending settings are written out first; otherwise a token among them would not yet be in a
    // file the search can see.
    settings().synchronize();
    QStringList holders;
    // /proc also has folders that belong to no process; they lack these two files, so fileHolds()
    // returns false for them.
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        for (const char *part : {"/cmdline", "/environ"}) {
            if (fileHolds(folder + QLatin1String(part), kToken))
                holders.append(folder + QLatin1String(part));
        }
    }
    // The trailing slash limits the exception to the mock's own folder; without it, a neighbour
    // whose name merely begins the same way would be passed over as well.
    const QString mockFolder = mock->folder() + u'/';
    // The test tree contains credentials.plm, so the search also shows that the saved token does
    // not lie there as plain bytes. Hidden files are included because settings often live in dot
    // folders under the home directory.
    for (const QString &root : {QDir::homePath(), tree.path(QString())}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.startsWith(mockFolder) && fileHolds(path, kToken))
                holders.append(path);
        }
    }
    EXPECT_TRUE(holders.isEmpty()) << holders.join(u' ').toStdString();
}

} // namespace
