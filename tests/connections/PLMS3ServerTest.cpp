// SPDX-License-Identifier: GPL-3.0-or-later
// S3 against s3rver behind a gate that checks every signature and pages
// listings at a few keys, in both addressing styles.
#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnection.h"
#include "connections/PLMRemotePaths.h"
#include "connections/PLMS3.h"
#include "connections/PLMS3Client.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Endpoints and locations in this file share this identifier, so a location built from it names
// the connection it is sent to.
const QString kIdentifier = QStringLiteral("5E1D0C6A-0000-4000-8000-000000000003");

// What the completion of one listing delivered. A default-made value holds no items and no error,
// which reads like an empty but successful listing.
struct Listed {
    PLMItemList items;
    PLMOptionalError error;
};

// One server serves the whole suite, so an object left by one test is there for the next; tests
// that write therefore keep to folders of their own. Only the scratch directory is new for each
// test.
class PLMS3ServerTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        QString reason;
        // The class owns the server from here on as a raw pointer, until TearDownTestSuite deletes
        // it. It is null when the start failed.
        server = PLMTestS3Server::start(&reason).release();
        // Set whether or not the server started, so SetUp can read it without a null check.
        skipReason = new QString(reason);
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also holds for a suite whose server never started.
        delete server;
        server = nullptr;
        delete skipReason;
    }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, which is why the bodies and endpoint()
        // use the server without checking it.
        if (!server) {
            GTEST_SKIP() << skipReason->toStdString();
        }
        ASSERT_TRUE(scratch.isValid());
    }

    // Needs a running server and points at its gate. An empty secret stands for the server's own,
    // so a test that wants no secret at all has to clear the field on the result.
    static PLMS3Endpoint endpoint(bool pathStyle, const QString &secret = {})
    {
        PLMS3Endpoint endpoint;
        endpoint.connection.identifier = kIdentifier;
        endpoint.connection.provider = QLatin1String(PLMConnectionProviderAmazonS3);
        endpoint.connection.bucket = QStringLiteral("photos");
        endpoint.connection.accessKey = server->accessKey;
        // There is no scheme in this text; the secure flag below makes it HTTPS.
        endpoint.connection.endpoint = QStringLiteral("%1:%2").arg(server->host).arg(server->port);
        endpoint.connection.secure = true;
        endpoint.connection.pathStyle = pathStyle;
        endpoint.secret = secret.isEmpty() ? server->secret : secret;
        // The server's certificate is accepted only through this file; CertificatesAreChecked
        // shows the refusal without it.
        endpoint.trustAnchorsFile = server->trustAnchors;
        return endpoint;
    }

    static QUrl location(const QString &path) { return PLMRemoteLocationURL(kIdentifier, path); }

    // Makes the asynchronous listing a blocking call: the completion fills the optional, and the
    // wait ends once it holds a value.
    static Listed list(const PLMS3Endpoint &endpoint, const QString &path)
    {
        std::optional<Listed> result;
        PLMS3List(endpoint, location(path), [&](PLMItemList items, PLMOptionalError error) {
            result = Listed{std::move(items), std::move(error)};
        });
        EXPECT_TRUE(PLMWaitFor([&] { return result.has_value(); }, 120s));
        // After a timeout the optional is still empty, and value_or gives an empty listing instead
        // of throwing. The test is failed by the EXPECT above, not by the value returned.
        return result.value_or(Listed{});
    }

    // Leaves out the parent entry and marks folders with a slash, so a file "sub" and a folder
    // "sub" stay distinct. A folder holding "sub" and "a.txt" gives {"a.txt", "sub/"}.
    static QStringList names(const Listed &listed)
    {
        QStringList names;
        for (const PLMItemRef &item : listed.items) {
            if (item->kind != PLMItemKindParent) {
                names.append(item->name + (item->isDirectory() ? QStringLiteral("/") : QString()));
            }
        }
        // Sorted so that comparisons do not depend on the order in which the listing gave the
        // items.
        names.sort();
        return names;
    }

    // Returns the path in the encoding of the file system, as the upload takes it. Truncation lets
    // a test write the same name twice. The file is flushed and closed when "out" leaves scope, so
    // the contents are complete once the caller has the path.
    QByteArray file(const QString &name, const QByteArray &contents)
    {
        const QString path = scratch.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(contents);
        return QFile::encodeName(path);
    }

    // Runs one operation and blocks until its completion is called. The two layers of optional
    // differ: the outer one says that the completion ran, the inner one whether it brought an
    // error, so success is an outer value holding nothing.
    static PLMOptionalError wait(const std::function<void(PLMErrorCompletion)> &start)
    {
        std::optional<PLMOptionalError> result;
        start([&](PLMOptionalError error) { result = std::move(error); });
        EXPECT_TRUE(PLMWaitFor([&] { return result.has_value(); }, 120s));
        // A timeout returns "no error" here, the same as success; the EXPECT above is what records
        // the failure.
        return result.value_or(PLMOptionalError());
    }

    // The returned transfer is dropped, since the outcome comes through the completion alone.
    static PLMOptionalError upload(const PLMS3Endpoint &endpoint, const QByteArray &local, const QString &path,
                                   bool overwrite)
    {
        return wait([&](PLMErrorCompletion done) {
            (void)PLMS3Upload(endpoint, local, location(path), overwrite, {}, std::move(done));
        });
    }

    static inline PLMTestS3Server *server = nullptr;
    static inline QString *skipReason = nullptr;
    QTemporaryDir scratch;
};

// Turns success into nullopt and a failure into its number, so a single EXPECT_EQ can ask for
// either and prints the code when it differs.
std::optional<qint64> codeOf(const PLMOptionalError &error)
{
    return error ? std::optional<qint64>(error->code()) : std::nullopt;
}

} // namespace

// Put, get, folders and deletion, in both styles: nothing is replaced unless
// asked, even though the peer ignores If-None-Match.
TEST_F(PLMS3ServerTest, ObjectsAndFoldersInBothStyles)
{
    for (const bool pathStyle : {true, false}) {
        SCOPED_TRACE(pathStyle ? "path style" : "virtual-hosted style");
        const PLMS3Endpoint s3 = endpoint(pathStyle);
        // Both passes write to the same bucket. With a folder each, leftovers of a failed first
        // pass do not make the second one's first upload report an existing object.
        const QString folder = pathStyle ? QStringLiteral("/path style") : QStringLiteral("/vhost");
        // The space, the plus sign and the accented letter all need percent-encoding, and the
        // signature covers the encoded path.
        const QString object = folder + QStringLiteral("/a b+é.txt");

        EXPECT_EQ(codeOf(upload(s3, file("one", "first"), object, false)), std::nullopt);
        // The error code alone does not prove that the object was left as it was; the download
        // below does, by still reading "first".
        EXPECT_EQ(codeOf(upload(s3, file("two", "second"), object, false)), PLMS3UploadExistsError);
        const QByteArray fetched = QFile::encodeName(scratch.filePath(QStringLiteral("fetched")));
        // Each call writes to the same local path, so the second one has to replace the file of
        // the first.
        const auto download = [&] {
            return wait([&](PLMErrorCompletion done) {
                (void)PLMS3Download(s3, location(object), fetched, {}, std::move(done));
            });
        };
        EXPECT_EQ(codeOf(download()), std::nullopt);
        QFile got(QFile::decodeName(fetched));
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_EQ(got.readAll(), "first");
        // The same QFile is opened again after the second download, and opening it while still
        // open would fail.
        got.close();
        EXPECT_EQ(codeOf(upload(s3, file("two", "second"), object, true)), std::nullopt);
        EXPECT_EQ(codeOf(download()), std::nullopt);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_EQ(got.readAll(), "second");
        got.close();

        const auto makeFolder = [&] {
            return wait([&](PLMErrorCompletion done) {
                PLMS3CreateDirectory(s3, location(folder + u'/'), QStringLiteral("sub"), std::move(done));
            });
        };
        EXPECT_EQ(codeOf(makeFolder()), std::nullopt);
        // Creating a folder that exists reports the same code as uploading over an object.
        EXPECT_EQ(codeOf(makeFolder()), PLMS3UploadExistsError);
        // The folder is given without a trailing slash, and what comes back is still its contents.
        const Listed listed = list(s3, folder);
        ASSERT_FALSE(listed.error) << listed.error->localizedDescription().toStdString();
        EXPECT_EQ(names(listed), (QStringList{"a b+é.txt", "sub/"}));
        ASSERT_FALSE(listed.items.isEmpty());
        // names() drops the parent entry, so its presence and its place at the front are checked
        // separately.
        EXPECT_EQ(listed.items.first()->kind, PLMItemKindParent);

        // A folder location downloads nothing and returns no transfer.
        PLMOptionalError refusal;
        EXPECT_EQ(PLMS3Download(s3, location(folder + u'/'), fetched, {},
                                [&](PLMOptionalError error) { refusal = std::move(error); }),
                  nullptr);
        // Read without a wait: the completion has to run before PLMS3Download returns.
        EXPECT_EQ(codeOf(refusal), PLMS3FolderDownloadError);

        const PLMOptionalError deleted
            = wait([&](PLMErrorCompletion done) { PLMS3Delete(s3, {location(folder + u'/')}, std::move(done)); });
        EXPECT_FALSE(deleted) << deleted->localizedDescription().toStdString();
        // Deleting the folder took the object and the "sub" folder with it.
        EXPECT_EQ(names(list(s3, folder)), QStringList());
    }
}

// A key with an empty segment ("dbl//b.txt", legal in S3; s3rver routes no
// such path, so a scripted peer answers as S3 does) is reached through a
// folder named "∅" inside "dbl": listed once, never inside itself, its key
// asked for exactly, and everything beside it stays.
TEST(PLMS3EmptySegmentTest, AnEmptyKeySegmentIsAFolderOfItsOwn)
{
    QString skipReason;
    const std::unique_ptr<PLMTestScriptedHTTPServer> peer = PLMTestScriptedHTTPServer::start(&skipReason);
    if (!peer)
        GTEST_SKIP() << skipReason.toStdString();
    // The peer speaks plain HTTP, so the consent question comes before the first request; it is
    // answered at once.
    PLMSetCleartextPasswordQuestion([](const PLMConnection &, PLMCleartextPasswordAnswer answer) { answer(true); });
    // The question handler and a given consent outlive this test. Resetting them on every way out,
    // a failed ASSERT included, keeps them from reaching later tests.
    const auto restore = qScopeGuard([] {
        PLMSetCleartextPasswordQuestion({});
        PLMResetCleartextPasswordConsent();
    });
    PLMS3Endpoint s3;
    s3.connection.identifier = kIdentifier;
    s3.connection.provider = QLatin1String(PLMConnectionProviderAmazonS3);
    s3.connection.bucket = QStringLiteral("photos");
    s3.connection.accessKey = QStringLiteral("AKIDEXAMPLE");
    s3.connection.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(peer->port);
    s3.connection.secure = false;
    // Path style keeps the bucket out of the host; virtual-hosted style would put "photos." in
    // front of 127.0.0.1.
    s3.connection.pathStyle = true;
    s3.secret = QStringLiteral("secret");
    const auto answer = [](const QString &body) {
        QJsonObject object;
        object[QStringLiteral("status")] = 200;
        object[QStringLiteral("body")] = body;
        return object;
    };
    // The answers go out in the order of the requests: the listing of "dbl/", the listing of
    // "dbl//", then the object's contents. In the first, "dbl//" is a common prefix because the
    // delimiter follows "dbl/" directly.
    peer->script({
        answer(QStringLiteral("<ListBucketResult><IsTruncated>false</IsTruncated>"
                              "<Contents><Key>dbl/a.txt</Key><Size>5</Size></Contents>"
                              "<CommonPrefixes><Prefix>dbl//</Prefix></CommonPrefixes></ListBucketResult>")),
        answer(QStringLiteral("<ListBucketResult><IsTruncated>false</IsTruncated>"
                              "<Contents><Key>dbl//b.txt</Key><Size>5</Size></Contents></ListBucketResult>")),
        answer(QStringLiteral("inner")),
    });
    // Takes a URL rather than a path, so that the location of a listed item can be handed back
    // unchanged.
    const auto list = [&](const QUrl &folder) {
        std::optional<std::pair<PLMItemList, PLMOptionalError>> result;
        PLMS3List(s3, folder, [&](PLMItemList items, PLMOptionalError error) { result = {items, error}; });
        EXPECT_TRUE(PLMWaitFor([&] { return result.has_value(); }, 60s));
        return result.value_or(std::pair<PLMItemList, PLMOptionalError>());
    };
    const auto [outer, outerError] = list(PLMRemoteLocationURL(kIdentifier, QStringLiteral("/dbl/")));
    ASSERT_FALSE(outerError) << outerError->localizedDescription().toStdString();
    // The parent entry, the folder "∅" and "a.txt", in that order: folders come before files.
    ASSERT_EQ(outer.size(), 3);
    EXPECT_EQ(outer.at(1)->name, QStringLiteral("\u2205"));
    EXPECT_TRUE(outer.at(1)->isDirectory());
    EXPECT_EQ(outer.at(2)->name, QStringLiteral("a.txt"));
    // The location comes from the listing itself, so this proves that the name "∅" leads back to
    // the key prefix "dbl//".
    const auto [inner, innerError] = list(outer.at(1)->url);
    ASSERT_FALSE(innerError) << innerError->localizedDescription().toStdString();
    // The parent entry and "b.txt". A folder "∅" listed inside itself would make three.
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner.at(0)->url.path(QUrl::FullyDecoded), QStringLiteral("/dbl"));
    EXPECT_EQ(inner.at(1)->name, QStringLiteral("b.txt"));

    QTemporaryDir scratch;
    const QByteArray fetched = QFile::encodeName(scratch.filePath(QStringLiteral("b.txt")));
    std::optional<PLMOptionalError> got;
    (void)PLMS3Download(s3, inner.at(1)->url, fetched, {}, [&](PLMOptionalError error) { got = error; });
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(PLMWaitFor([&] { return got.has_value(); }, 60s));
    EXPECT_FALSE(*got) << (*got)->localizedDescription().toStdString();

    const QList<QJsonObject> requests = peer->requests();
    // Exactly one request for each step; an extra one would also have taken an answer meant for a
    // later step.
    ASSERT_EQ(requests.size(), 3);
    // The prefix is the last parameter of the query, so endsWith compares its whole value:
    // "dbl%2F%2F" would not pass here.
    EXPECT_TRUE(requests[0].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("prefix=dbl%2F")));
    EXPECT_TRUE(requests[1].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("prefix=dbl%2F%2F")));
    // The bucket comes first, then the key with both slashes kept and no trace of the "∅" shown to
    // the user.
    EXPECT_EQ(requests[2].value(QStringLiteral("path")).toString(), QStringLiteral("/photos/dbl//b.txt"));
}

// Keys over several listing pages under one prefix: the listing follows the
// continuation tokens, and the folder's deletion leaves nothing.
TEST_F(PLMS3ServerTest, ManyKeysAreListedAndDeletedWhole)
{
    const PLMS3Endpoint s3 = endpoint(true);
    // Seeded past the gate, straight into s3rver: only the listing and the
    // deletion are under test.
    PLMS3Endpoint seeder = s3;
    seeder.connection.endpoint = QStringLiteral("127.0.0.1:%1").arg(server->upstreamPort);
    seeder.connection.secure = false;
    // Plain HTTP asks first; here the answer is yes.
    PLMSetCleartextPasswordQuestion([](const PLMConnection &, PLMCleartextPasswordAnswer answer) { answer(true); });
    const auto forget = qScopeGuard([] {
        PLMSetCleartextPasswordQuestion({});
        PLMResetCleartextPasswordConsent();
    });
    const QByteArray local = file("small", "x");
    // Two full pages of the gate's and a part of a third, and more keys than
    // deletions run at once.
    ASSERT_GT(server->listingPageKeys, 0);
    // The multiplication comes first on purpose. With pages of 4 keys, 4 * 5 / 2 is 10, that is 4,
    // 4 and 2; 5 / 2 taken first would be 2 and give exactly two pages.
    const int count = server->listingPageKeys * 5 / 2;
    ASSERT_GT(count, kPLMS3ParallelDeletions);
    int started = 0;
    int finished = 0;
    PLMOptionalError failure;
    // Sixteen at a time, as a busy window would send them.
    std::function<void()> next = [&] {
        // Counted up before the request goes out, so each upload has its own key whatever order
        // the completions come in. Index 7 becomes "key 0007".
        const int index = started++;
        (void)PLMS3Upload(seeder, local, location(QStringLiteral("/many/key %1").arg(index, 4, 10, QLatin1Char('0'))),
                          true, {}, [&](PLMOptionalError error) {
                              ++finished;
                              // The first error is kept for the message. Failed uploads count as
                              // finished too, so the wait below still ends.
                              if (error && !failure) {
                                  failure = error;
                              }
                              if (started < count) {
                                  next();
                              }
                          });
    };
    // The smaller bound matters when pages are short: for a count of 10 a fixed 16 would start
    // uploads past the end, and "finished" could step over the count.
    for (int i = 0; i < std::min(16, count); ++i) {
        next();
    }
    ASSERT_TRUE(PLMWaitFor([&] { return finished == count; }, 600s));
    ASSERT_FALSE(failure) << failure->localizedDescription().toStdString();
    const Listed listed = list(s3, QStringLiteral("/many"));
    ASSERT_FALSE(listed.error) << listed.error->localizedDescription().toStdString();
    // A page that was skipped or read twice would change this number.
    EXPECT_EQ(names(listed).size(), count);
    EXPECT_EQ(codeOf(wait([&](PLMErrorCompletion done) {
                  PLMS3Delete(s3, {location(QStringLiteral("/many/"))}, std::move(done));
              })),
              std::nullopt);
    EXPECT_EQ(names(list(s3, QStringLiteral("/many"))), QStringList());
}

// Refusals before any request, and a signature the gate rejects shown as
// the peer sent it.
TEST_F(PLMS3ServerTest, RefusalsAndAWrongSecret)
{
    PLMOptionalError root;
    // No wait follows, so the refusal has to arrive before PLMS3Delete returns.
    PLMS3Delete(endpoint(true), {location(QStringLiteral("/"))}, [&](PLMOptionalError error) { root = error; });
    EXPECT_EQ(codeOf(root), PLMS3BucketRootDeleteError);

    const Listed wrong = list(endpoint(false, QStringLiteral("not the secret")), QStringLiteral("/"));
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ(wrong.error->code(), PLMS3ListingFailedError);
    EXPECT_TRUE(wrong.error->localizedDescription().contains(QStringLiteral("SignatureDoesNotMatch")))
        << wrong.error->localizedDescription().toStdString();

    PLMS3Endpoint noSecret = endpoint(true);
    // Cleared afterwards, since endpoint() replaces an empty secret with the server's own.
    noSecret.secret.clear();
    EXPECT_EQ(list(noSecret, QStringLiteral("/")).error->code(), PLMS3ListingCredentialsError);
}

// A move's last step removes a folder only when no key is left under it:
// the folder with an object stays whole, and goes once it is empty.
TEST_F(PLMS3ServerTest, AnEmptyFolderDeletionLeavesAFolderThatStillHoldsKeys)
{
    const PLMS3Endpoint s3 = endpoint(true);
    ASSERT_EQ(codeOf(wait([&](PLMErrorCompletion done) {
                  PLMS3CreateDirectory(s3, location(QStringLiteral("/")), QStringLiteral("kept"), std::move(done));
              })),
              std::nullopt);
    ASSERT_EQ(upload(s3, file(QStringLiteral("a"), "a"), QStringLiteral("/kept/a.txt"), false), std::nullopt);
    // Used twice on the same folder: once while it holds "a.txt" and once after that object is
    // gone.
    const auto removeEmpty = [&] {
        return wait([&](PLMErrorCompletion done) {
            PLMS3DeleteEmptyFolder(s3, location(QStringLiteral("/kept/")), std::move(done));
        });
    };
    EXPECT_EQ(codeOf(removeEmpty()), PLMRemoteFolderKeptErrorCode);
    // The refusal has to leave both the object and the folder in place, hence a look inside the
    // folder and one at its parent.
    EXPECT_EQ(names(list(s3, QStringLiteral("/kept"))), QStringList{QStringLiteral("a.txt")});
    EXPECT_TRUE(names(list(s3, QStringLiteral("/"))).contains(QStringLiteral("kept/")));

    ASSERT_EQ(codeOf(wait([&](PLMErrorCompletion done) {
                  PLMS3Delete(s3, {location(QStringLiteral("/kept/a.txt"))}, std::move(done));
              })),
              std::nullopt);
    EXPECT_EQ(codeOf(removeEmpty()), std::nullopt);
    EXPECT_FALSE(names(list(s3, QStringLiteral("/"))).contains(QStringLiteral("kept/")));
}

// TLS is checked: a certificate no trusted authority signed is refused; the
// same server is reached with its authority given.
TEST_F(PLMS3ServerTest, CertificatesAreChecked)
{
    PLMS3Endpoint systemAnchors = endpoint(true);
    systemAnchors.trustAnchorsFile.clear();
    const Listed refused = list(systemAnchors, QStringLiteral("/"));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.items.isEmpty());
    // This half shows that the refusal above came from the certificate and not from a server that
    // could not be reached.
    EXPECT_FALSE(list(endpoint(true), QStringLiteral("/")).error);
}

// An endpoint typed with "http://" (saved not secure) is reached over plain
// HTTP only after the user agreed to send in clear.
TEST_F(PLMS3ServerTest, APlainHTTPEndpointIsReachedAsTypedAfterTheQuestion)
{
    const auto restore = qScopeGuard([] {
        PLMSetCleartextPasswordQuestion({});
        PLMResetCleartextPasswordConsent();
    });
    PLMS3Endpoint plain = endpoint(true);
    plain.connection.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(server->upstreamPort);
    plain.connection.secure = false;
    // No TLS is involved on this port, so no authority is needed.
    plain.trustAnchorsFile.clear();
    // Declining goes first. The second pass expects to be asked again, so a refusal must not be
    // remembered as an answer.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "declined");
        int asked = 0;
        QString question;
        QString detail;
        // The handler refers to variables of this pass, and the next pass or the scope guard
        // replaces it.
        PLMSetCleartextPasswordQuestion([&](const PLMConnection &connection, PLMCleartextPasswordAnswer answer) {
            ++asked;
            question = PLMCleartextPasswordQuestionText(connection);
            detail = PLMCleartextPasswordDetailText(connection);
            answer(agree);
        });
        const Listed listed = list(plain, QStringLiteral("/"));
        EXPECT_EQ(asked, 1);
        // The question names what travels in clear: the data and the access
        // key ID; the secret key is never sent.
        EXPECT_TRUE(question.contains(QStringLiteral("access key ID unencrypted"))) << question.toStdString();
        EXPECT_FALSE(question.contains(QStringLiteral("password"))) << question.toStdString();
        EXPECT_TRUE(detail.contains(QStringLiteral("secret key itself is never sent"))) << detail.toStdString();
        if (agree) {
            EXPECT_FALSE(listed.error) << listed.error->localizedDescription().toStdString();
        } else {
            ASSERT_TRUE(listed.error);
            // Declining has a code of its own, apart from the listing failures a peer's answer
            // leads to.
            EXPECT_EQ(listed.error->code(), PLMURLErrorUserAuthenticationRequired);
        }
    }
}
