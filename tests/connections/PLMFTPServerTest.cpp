// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMFTPClient.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "providers/PLMListingOmissions.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives the FTP client against local servers and checks two things: what the completion callback
// reports and what is then on the disk. The client calls answer through callbacks, so helpers
// start a request and wait until its callback has run. The first fixture runs its tests for plain,
// explicit TLS and implicit TLS connections against one shared server; the second does the same
// work against ProFTPD, and the last test plays a server by hand on a socket. Tests get a numbered
// folder of their own on the server, so leftovers do not mix. If a server cannot be started, its
// tests are skipped with the reason.
std::unique_ptr<PLMTestFTPServer> g_server;
// Handed to start(), and shown by SetUp when the server pointer is null.
QString g_skipReason;

// A file that cannot be opened reads as "<missing>", not as empty. Otherwise the empty-file
// download would pass even if no file had been made.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file is closed when the function returns, so the bytes are there for the server to read. A
// failed ASSERT leaves this helper only; the calling test records the failure and goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Makes a callback call look like a blocking one. The caller's function gets the completion to
// pass on, and the error given to it is returned; an empty optional means success. On a timeout
// the expectation fails the test, though the returned value is still empty.
PLMOptionalError awaitError(const std::function<void(PLMErrorCompletion)> &start,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    bool done = false;
    PLMOptionalError result;
    // The flag is set last, since it is what ends the wait.
    start([&](PLMOptionalError error) {
        result = std::move(error);
        done = true;
    });
    EXPECT_TRUE(PLMWaitFor([&] { return done; }, timeout));
    return result;
}

// The same waiting for a listing, which reports items and error together. Callers check the error
// first, since an empty list alone does not tell a failure from an empty folder.
std::pair<PLMItemList, PLMOptionalError> awaitListing(const PLMFTPEndpoint &endpoint, const QString &path)
{
    bool done = false;
    std::pair<PLMItemList, PLMOptionalError> result;
    PLMFTPList(endpoint, path, [&](PLMItemList items, PLMOptionalError error) {
        result = {std::move(items), std::move(error)};
        done = true;
    });
    EXPECT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(30)));
    return result;
}

// Sorted, so that tests do not depend on the order in which the server lists. Folders get a "/" at
// the end, which tells "sub dir" the folder from a file of that name; the parent entry stays "..".
QStringList names(const PLMItemList &items)
{
    QStringList result;
    for (const PLMItemRef &item : items)
        result.append(item->name + (item->kind == PLMItemKindFolder ? QStringLiteral("/") : QString()));
    result.sort();
    return result;
}

// The parameter picks the type and port of the endpoint and nothing else, so the tests hold for
// all three kinds of connection unless they skip one themselves.
class PLMFTPServerTest : public testing::TestWithParam<PLMFTPTransferType>
{
public:
    // Runs once for the whole suite, all three parameters included, so the server and its login
    // count carry over from one test to the next.
    static void SetUpTestSuite() { g_server = PLMTestFTPServer::start(&g_skipReason); }
    static void TearDownTestSuite() { g_server.reset(); }

protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so bodies may use g_server
        // unchecked.
        if (!g_server)
            GTEST_SKIP() << g_skipReason.toStdString();
        ASSERT_TRUE(m_local.isValid());
        // Each case works in a folder of its own below the writable "pub".
        m_folderName = QStringLiteral("case-%1").arg(++s_case);
        m_serverFolder = g_server->root + QStringLiteral("/pub/") + m_folderName;
        ASSERT_TRUE(QDir().mkpath(m_serverFolder));
        // Qt's flags take one hex digit each for owner, user, group and others, so 0x7777 is read,
        // write and enter for all of them. It is set after mkpath because the umask cuts the mode
        // of a new folder.
        QFile::setPermissions(m_serverFolder, QFile::Permissions(0x7777));
        m_remote = QStringLiteral("/pub/") + m_folderName;
    }

    // Returns a fresh value, so a test can change its copy (another host, no trust anchors, a
    // wrong password) without touching the others.
    PLMFTPEndpoint endpoint(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        PLMFTPEndpoint result;
        result.identifier = QStringLiteral("test-connection");
        result.type = GetParam();
        result.host = host;
        // Implicit TLS starts with the first byte and needs a port of its own. Explicit TLS begins
        // as plain FTP and then switches over, so it shares the plain port.
        result.port = GetParam() == PLMFTPTransferType::FTPSImplicit ? g_server->implicitPort : g_server->plainPort;
        result.user = g_server->user;
        result.trustAnchorsFile = g_server->trustAnchors;
        return result;
    }

    QString local(const QString &name) const { return m_local.filePath(name); }

    // Folders the server's account (not the test's) may change.
    void makeServerFolders(const QString &relativePath) const
    {
        ASSERT_TRUE(QDir(m_serverFolder).mkpath(relativePath));
        QString path = m_serverFolder;
        // mkpath makes all levels at once, but permissions are set on one folder at a time. For
        // "tree/inner dir/deeper" this opens "tree", then "tree/inner dir", then "tree/inner
        // dir/deeper". Removing an entry needs write access to the folder holding it, so no level
        // may be left out.
        for (const QString &part : relativePath.split(u'/')) {
            path += u'/' + part;
            QFile::setPermissions(path, QFile::Permissions(0x7777));
        }
    }

    // New for each test, because the fixture is built anew, and removed with it.
    QTemporaryDir m_local;
    QString m_folderName;
    QString m_serverFolder;
    QString m_remote;
    // Static, so it goes on counting across fixtures. The three runs of one test therefore get
    // three different folders on the shared server.
    static inline int s_case = 0;
};

TEST_P(PLMFTPServerTest, ListsAwkwardNamesAsTheyAre)
{
    // A leading byte order mark is part of its name.
    const QStringList files{QStringLiteral("my  file.txt"), QStringLiteral("-rf"),
                            QStringLiteral("$(touch x)"),   QStringLiteral("it's \"quoted\""),
                            QStringLiteral("café"),         QChar(0xFEFF) + QStringLiteral("bom.txt"),
                            QStringLiteral("bom.txt")};
    // Two of the names differ by the leading mark alone. If it were dropped, "bom.txt" would be
    // listed twice and the comparison would fail.
    for (const QString &name : files)
        writeFile(m_serverFolder + u'/' + name, "x");
    ASSERT_TRUE(QDir(m_serverFolder).mkdir(QStringLiteral("sub dir")));
    // Its listing line breaks in two: neither piece becomes an item.
    writeFile(m_serverFolder + QStringLiteral("/new\nline.txt"), "x");

    const auto [items, error] = awaitListing(endpoint(), m_remote);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    QStringList expected = files;
    // The listing adds the parent entry itself. The name with the line break is deliberately not
    // expected.
    expected << QStringLiteral("..") << QStringLiteral("sub dir/");
    expected.sort();
    EXPECT_EQ(names(items), expected);
    for (const PLMItemRef &item : items) {
        // The check below joins folder and name, which does not fit the parent entry.
        if (item->kind != PLMItemKindParent) {
            // Names with spaces, quotes or "$" have to survive the way into the URL and back
            // unchanged, since later requests take their path from it.
            EXPECT_EQ(PLMRemotePathOfURL(item->url), m_remote + u'/' + item->name);
        }
    }
}

TEST_P(PLMFTPServerTest, DownloadReplacesTheDestinationOnlyWhenComplete)
{
    struct Case {
        const char *what;
        QByteArray content;
        bool existing;
    };
    const Case cases[] = {
        {"ordinary file", QByteArray(300'000, 'a'), false},
        {"empty file", QByteArray(), false},
        {"over an existing file", QByteArray("new content"), true},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("file %1.bin").arg(index++);
        writeFile(m_serverFolder + u'/' + name, c.content);
        // The old content has 26 bytes and the new one 11, so writing over it without cutting it
        // off would leave a visible tail.
        if (c.existing)
            writeFile(local(name), "old content that is longer");
        qint64 lastCompleted = -1;
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            EXPECT_TRUE(PLMFTPDownload(
                endpoint(), m_remote + u'/' + name, QFile::encodeName(local(name)),
                [&](qint64 completed, qint64, double) { lastCompleted = completed; }, std::move(done)));
        });
        ASSERT_FALSE(error) << c.what << ": " << error->localizedDescription().toStdString();
        EXPECT_EQ(readAll(local(name)), c.content) << c.what;
        // The hidden file's private mode does not survive into the result.
        writeFile(local(QStringLiteral("reference")), "r");
        // A file made the ordinary way shows which mode the current umask gives, so the test need
        // not name one.
        EXPECT_EQ(QFileInfo(local(name)).permissions(), QFileInfo(local(QStringLiteral("reference"))).permissions())
            << c.what;
        // Removed at once, or it would be counted below among the downloaded files.
        QFile::remove(local(QStringLiteral("reference")));
    }
    // No partial files are left beside the destinations.
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(std::size(cases)));
}

TEST_P(PLMFTPServerTest, CancelledDownloadLeavesNothingUnderTheFinalName)
{
    // A sparse file large enough to be still moving when the first progress arrives.
    const QString big = m_serverFolder + QStringLiteral("/big.bin");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 2 GiB, computed in 64 bits because the value does not fit an int. Resizing writes no
        // data, so this takes hardly any time or disk space.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    // Declared outside the start function because the progress callback uses it by reference: the
    // handle exists only once PLMFTPDownload has returned.
    PLMConnectionTransferRef transfer;
    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        transfer = PLMFTPDownload(
            endpoint(), m_remote + QStringLiteral("/big.bin"), QFile::encodeName(local(QStringLiteral("big.bin"))),
            [&](qint64 completed, qint64, double) {
                // Waits for the first bytes, so that the cancel hits a transfer that is really
                // under way.
                if (completed > 0)
                    transfer->cancel();
            },
            std::move(done));
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(PLMErrorIsCancellation(*error)) << error->localizedDescription().toStdString();
    EXPECT_EQ(error->code(), PLMURLErrorCancelled);
    // Hidden files are included, so a partial file under a temporary name would be found too.
    EXPECT_TRUE(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_P(PLMFTPServerTest, UploadWithAndWithoutOverwrite)
{
    writeFile(local(QStringLiteral("up.txt")), "uploaded");
    writeFile(m_serverFolder + QStringLiteral("/present.txt"), "kept");
    struct Case {
        const char *target;
        bool allowOverwrite;
        std::optional<qint64> expectedCode;
        QByteArray expectedContent;
    };
    // An empty expected code stands for success. The refused upload must report that the file
    // exists and also leave "kept" in it. The leading dash checks that a name is not taken for an
    // option.
    const Case cases[] = {
        {"new name.txt", false, std::nullopt, "uploaded"},
        {"present.txt", false, PLMFTPUploadExistsError, "kept"},
        {"-leading dash.txt", true, std::nullopt, "uploaded"},
    };
    for (const Case &c : cases) {
        const QString target = QString::fromUtf8(c.target);
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            PLMFTPUpload(endpoint(), QFile::encodeName(local(QStringLiteral("up.txt"))), m_remote + u'/' + target,
                         c.allowOverwrite, nullptr, std::move(done));
        });
        if (c.expectedCode) {
            ASSERT_TRUE(error) << c.target;
            EXPECT_EQ(error->code(), *c.expectedCode) << c.target;
        } else {
            EXPECT_FALSE(error) << c.target << ": " << error->localizedDescription().toStdString();
        }
        // Read from the server's disk, not through the client, so a wrong success report would be
        // noticed.
        EXPECT_EQ(readAll(m_serverFolder + u'/' + target), c.expectedContent) << c.target;
    }
}

// Servers as shipped require the data connection to resume the control
// connection's TLS session; uploads one after another on a kept connection
// each arrive whole, and no temporary stays beside them.
TEST_P(PLMFTPServerTest, UploadsInARowArriveWholeWithNoTemporaryLeft)
{
    constexpr int kRounds = 3;
    constexpr int kFiles = 3;
    for (int round = 0; round < kRounds; ++round) {
        for (int file = 0; file < kFiles; ++file) {
            const QString name = QStringLiteral("r%1-f%2.bin").arg(round).arg(file);
            // The number runs from 0 to 8, a single digit, so each file is 150,000 bytes of a
            // digit of its own. A short file or one with another upload's data would both differ.
            const QByteArray content = QByteArray::number(round * kFiles + file).repeated(300'000 / 2);
            writeFile(local(name), content);
            const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
                PLMFTPUpload(endpoint(), QFile::encodeName(local(name)), m_remote + u'/' + name, false, nullptr,
                             std::move(done));
            });
            ASSERT_FALSE(error) << name.toStdString() << ": " << error->localizedDescription().toStdString();
            EXPECT_EQ(readAll(m_serverFolder + u'/' + name), content) << name.toStdString();
        }
    }
    // Nine files, with hidden ones counted, so a single temporary left behind breaks the sum.
    EXPECT_EQ(QDir(m_serverFolder).entryList(QDir::Files | QDir::Hidden).size(), kRounds * kFiles);
}

// An upload that ends early (here cancelled half-way) leaves the file it was
// to replace as it was, and removes what it sent.
TEST_P(PLMFTPServerTest, AnUploadThatEndsEarlyLeavesTheTargetAsItWas)
{
    writeFile(m_serverFolder + QStringLiteral("/target.bin"), "the server's own content");
    // Large and sparse: progress reaches the test through the event loop, so the upload
    // must still be running when it arrives, even on a loaded machine.
    QFile big(local(QStringLiteral("big.bin")));
    // 1 GiB without writing any data.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
    big.close();
    PLMConnectionTransferRef transfer;
    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        transfer = PLMFTPUpload(
            endpoint(), QFile::encodeName(local(QStringLiteral("big.bin"))), m_remote + QStringLiteral("/target.bin"),
            true,
            [&](qint64 completed, qint64, double) {
                // Some bytes have gone out by now, so there is something on the server to be
                // cleaned up.
                if (completed > 0)
                    transfer->cancel();
            },
            std::move(done));
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(PLMErrorIsCancellation(*error)) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(m_serverFolder + QStringLiteral("/target.bin")), QByteArray("the server's own content"));
    // The target has to be the only file. A temporary would appear in this list, hidden or not.
    EXPECT_EQ(QDir(m_serverFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target.bin")});
}

TEST_P(PLMFTPServerTest, CreatesFoldersAndRefusesExistingAndLineBreaks)
{
    ASSERT_TRUE(QDir(m_serverFolder).mkdir(QStringLiteral("there")));
    struct Case {
        QString name;
        std::optional<qint64> expectedCode;
    };
    // FTP commands end with CR LF, so the third name, if sent as it is, would turn into a second
    // command, DELE. It gets the general folder error, while an existing folder has a code of its
    // own so that callers can tell the two apart.
    const Case cases[] = {
        {QStringLiteral("new folder"), std::nullopt},
        {QStringLiteral("there"), PLMFTPFolderExistsError},
        {QStringLiteral("a\r\nDELE there"), PLMFTPFolderError},
    };
    for (const Case &c : cases) {
        const PLMOptionalError error = awaitError(
            [&](PLMErrorCompletion done) { PLMFTPCreateDirectory(endpoint(), m_remote, c.name, std::move(done)); });
        if (c.expectedCode) {
            ASSERT_TRUE(error) << c.name.toStdString();
            EXPECT_EQ(error->code(), *c.expectedCode) << c.name.toStdString();
        } else {
            EXPECT_FALSE(error) << c.name.toStdString() << ": " << error->localizedDescription().toStdString();
        }
    }
    // Two folders in all: the refused requests have neither made one nor removed the one that was
    // there.
    QStringList present = QDir(m_serverFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    present.sort();
    EXPECT_EQ(present, (QStringList{QStringLiteral("new folder"), QStringLiteral("there")}));
}

TEST_P(PLMFTPServerTest, DeletesFilesAndFoldersToAnyDepth)
{
    // Plain mkpath would not do here: the server's account has to remove entries at every level of
    // this tree.
    makeServerFolders(QStringLiteral("tree/inner dir/deeper"));
    writeFile(m_serverFolder + QStringLiteral("/tree/a.txt"), "a");
    writeFile(m_serverFolder + QStringLiteral("/tree/inner dir/-rf"), "b");
    writeFile(m_serverFolder + QStringLiteral("/tree/inner dir/deeper/$(x)"), "c");
    writeFile(m_serverFolder + QStringLiteral("/single file.txt"), "d");
    writeFile(m_serverFolder + QStringLiteral("/kept.txt"), "e");

    // One call takes a folder and a file together and reports once for both. Emptying a folder
    // comes before removing it, as FTP's RMD commonly refuses a folder with content.
    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        PLMFTPDelete(endpoint(), {m_remote + QStringLiteral("/tree"), m_remote + QStringLiteral("/single file.txt")},
                     std::move(done));
    });
    EXPECT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(QDir(m_serverFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("kept.txt")});
}

TEST_P(PLMFTPServerTest, TheRootIsNeverDeleted)
{
    writeFile(m_serverFolder + QStringLiteral("/kept.txt"), "e");
    bool called = false;
    PLMOptionalError error;
    // The root comes second in the list, so a client that worked through it in order would already
    // have deleted kept.txt. One bad path must refuse the whole batch.
    PLMFTPDelete(endpoint(), {m_remote + QStringLiteral("/kept.txt"), QStringLiteral("/")}, [&](PLMOptionalError e) {
        called = true;
        error = std::move(e);
    });
    // Refused before returning, before any request.
    ASSERT_TRUE(called);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMFTPDeleteRootError);
    EXPECT_TRUE(QFile::exists(m_serverFolder + QStringLiteral("/kept.txt")));
}

TEST_P(PLMFTPServerTest, CertificatesAreChecked)
{
    if (GetParam() == PLMFTPTransferType::FTP)
        GTEST_SKIP() << "plain FTP has no certificate";
    struct Case {
        const char *what;
        PLMFTPEndpoint endpoint;
    };
    // "localhost" reaches the same server, but by a name its certificate does not carry.
    PLMFTPEndpoint otherHost = endpoint(QStringLiteral("localhost"));
    PLMFTPEndpoint systemAnchors = endpoint();
    // Without the file of the test's own issuer, the certificate has no issuer the client knows.
    systemAnchors.trustAnchorsFile.clear();
    const Case cases[] = {{"certificate for another host", otherHost}, {"unknown issuer", systemAnchors}};
    for (const Case &c : cases) {
        const auto [items, error] = awaitListing(c.endpoint, m_remote);
        ASSERT_TRUE(error) << c.what;
        // A failed check arrives as an ordinary listing error, with no items beside it.
        EXPECT_EQ(error->code(), PLMFTPListError) << c.what;
        EXPECT_TRUE(items.isEmpty()) << c.what;
    }
}

TEST_P(PLMFTPServerTest, AWrongPasswordEndsTheRequest)
{
    PLMFTPEndpoint refused = endpoint();
    // endpoint() sets no password, so this is the one difference from the requests that succeed.
    refused.password = QStringLiteral("wrong-password");
    const auto [items, error] = awaitListing(refused, m_remote);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMFTPListError);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("The server refused the user name or password."));
    EXPECT_TRUE(items.isEmpty());

    // The same login through the upload path: it reports the upload's own code, and no file may
    // have been started on the server.
    writeFile(local(QStringLiteral("up.txt")), "x");
    const PLMOptionalError uploadError = awaitError([&](PLMErrorCompletion done) {
        PLMFTPUpload(refused, QFile::encodeName(local(QStringLiteral("up.txt"))), m_remote + QStringLiteral("/up.txt"),
                     true, nullptr, std::move(done));
    });
    ASSERT_TRUE(uploadError);
    EXPECT_EQ(uploadError->code(), PLMFTPUploadError);
    EXPECT_FALSE(QFile::exists(m_serverFolder + QStringLiteral("/up.txt")));
}

// A batch on one connection logs in once: the listing and every download
// after it reuse the first login. Requests that overlap get connections of
// their own and still each receive their own file.
TEST_P(PLMFTPServerTest, ABatchLogsInOnceAndOverlappingRequestsStayApart)
{
    // More downloads than the four connections an account keeps idle, each
    // taking the kept connection and giving it back.
    constexpr int kFiles = 6;
    // Both digit and length differ: f0 is 1000 bytes of "0", f5 is 1005 bytes of "5". Files that
    // got swapped would be noticed.
    for (int i = 0; i < kFiles; ++i)
        writeFile(m_serverFolder + QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i).repeated(1000 + i));
    // Connections kept from earlier tests would hide logins, so the batch starts with none. The
    // server counts logins from its start, hence the difference from the value taken here.
    PLMFTPCloseIdleConnections();
    const int before = g_server->logins();

    const auto [items, listError] = awaitListing(endpoint(), m_remote);
    ASSERT_FALSE(listError) << listError->localizedDescription().toStdString();
    EXPECT_EQ(items.size(), kFiles + 1); // with ".."
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            EXPECT_TRUE(PLMFTPDownload(endpoint(), m_remote + u'/' + name, QFile::encodeName(local(name)), nullptr,
                                       std::move(done)));
        });
        // Waiting for each download before the next lets the connection be given back and used
        // again.
        ASSERT_FALSE(error) << name.toStdString() << ": " << error->localizedDescription().toStdString();
        EXPECT_EQ(readAll(local(name)), QByteArray::number(i).repeated(1000 + i)) << name.toStdString();
    }
    // The listing's name list comes on a second connection at the same time;
    // every later request reuses one of the two.
    EXPECT_EQ(g_server->logins() - before, 2);

    constexpr int kOverlapping = 3;
    int finished = 0;
    for (int i = 0; i < kOverlapping; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        // Started in a row without waiting, so the three run at the same time. The name is copied
        // into the callback because the loop's variable is gone by the time it runs.
        PLMFTPDownload(endpoint(), m_remote + u'/' + name, QFile::encodeName(local(QStringLiteral("again-") + name)),
                       nullptr, [&finished, name](PLMOptionalError error) {
                           EXPECT_FALSE(error) << name.toStdString();
                           ++finished;
                       });
    }
    ASSERT_TRUE(PLMWaitFor([&] { return finished == kOverlapping; }, std::chrono::seconds(30)));
    for (int i = 0; i < kOverlapping; ++i)
        EXPECT_EQ(readAll(local(QStringLiteral("again-f%1.txt").arg(i))), QByteArray::number(i).repeated(1000 + i));
    // At most three: two connections remain from the batch, and a third request running beside
    // them may need one more.
    EXPECT_LE(g_server->logins() - before, kOverlapping);
}

// A kept connection stands in the folder of its last request. When that
// folder is replaced on the server, the next requests for its path reach the
// new folder, never the old one under its new name.
TEST_P(PLMFTPServerTest, AKeptConnectionFollowsAFolderReplacedOnTheServer)
{
    makeServerFolders(QStringLiteral("sub"));
    writeFile(m_serverFolder + QStringLiteral("/sub/round-0.txt"), "0");
    const QString sub = m_remote + QStringLiteral("/sub");
    // Leaves a kept connection standing in "sub" before the folder is replaced for the first time.
    ASSERT_FALSE(awaitListing(endpoint(), sub).second);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString old = QStringLiteral("old-%1").arg(round);
        // A renamed folder is still the same folder to a process standing in it, so the old
        // connection would now be in "old-1" without noticing.
        ASSERT_TRUE(QDir(m_serverFolder).rename(QStringLiteral("sub"), old));
        makeServerFolders(QStringLiteral("sub"));
        writeFile(m_serverFolder + QStringLiteral("/sub/round-%1.txt").arg(round), QByteArray::number(round));

        const auto [items, error] = awaitListing(endpoint(), sub);
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        // The file names tell the folders apart. In round 1 the new folder holds round-1.txt and
        // the old one round-0.txt, so a listing of the wrong folder shows at once.
        EXPECT_EQ(names(items), (QStringList{QStringLiteral(".."), QStringLiteral("round-%1.txt").arg(round)}));
        const QString up = QStringLiteral("up-%1.txt").arg(round);
        writeFile(local(up), "up");
        const PLMOptionalError uploadError = awaitError([&](PLMErrorCompletion done) {
            PLMFTPUpload(endpoint(), QFile::encodeName(local(up)), sub + u'/' + up, false, nullptr, std::move(done));
        });
        EXPECT_FALSE(uploadError) << uploadError->localizedDescription().toStdString();
        // The upload is looked for in both places, since one that landed in the renamed folder
        // would also have reported success.
        EXPECT_TRUE(QFile::exists(m_serverFolder + QStringLiteral("/sub/") + up));
        EXPECT_FALSE(QFile::exists(m_serverFolder + u'/' + old + u'/' + up));
    }
}

// A name holding a line break and then a whole forged entry: in a listing
// read line by line it looks like two entries. Neither becomes one; the
// entry is left out and counted for the folder, and the names around it
// (a real file of the forged name among them) are listed as they are.
// vsftpd sends names as they are: "\r\n" in a name reads exactly like its
// own line end, and the library reads a lone "\r" as one too.
TEST_P(PLMFTPServerTest, ALineBreakInANameMakesNoPhantomEntry)
{
    const struct {
        const char *folder;
        const char *name;
    } cases[] = {
        {"lf", "sp\n-rw-r--r-- 1 root root 5 Jan 1 00:00 phantom.txt"},
        {"crlf", "sp\r\n-rw-r--r-- 1 root root 5 Jan 1 00:00 phantom.txt"},
        {"cr", "sp\r-rw-r--r-- 1 root root 5 Jan 1 00:00 phantom.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = QString::fromLatin1(c.folder);
        // A folder for each kind of line break, so that each has its own count of omitted entries.
        makeServerFolders(folder);
        writeFile(m_serverFolder + u'/' + folder + u'/' + QString::fromLatin1(c.name), "x");
        writeFile(m_serverFolder + u'/' + folder + QStringLiteral("/real.txt"), "real");
        const QString remote = m_remote + u'/' + folder;
        const auto [items, error] = awaitListing(endpoint(), remote);
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        EXPECT_EQ(names(items), (QStringList{"..", "real.txt"}));
        // The count is looked up by connection identifier and folder, so both must match what the
        // listing was asked for.
        EXPECT_EQ(PLMListingOmissionFor(PLMRemoteLocationURL(QStringLiteral("test-connection"), remote)).count, 1);
    }
}

// Replacing a file keeps its mode. vsftpd lets its anonymous account change
// no mode, and gives new files 0644: a file of another mode is written in
// place, which keeps it (a 0644 file is replaced by a rename, see
// AnUploadThatEndsEarlyLeavesTheTargetAsItWas).
TEST_P(PLMFTPServerTest, ReplacingAFileKeepsItsMode)
{
    writeFile(local(QStringLiteral("first")), "first");
    writeFile(local(QStringLiteral("second")), "second");
    const QString target = m_remote + QStringLiteral("/secret.txt");
    // Uploads to the same target with overwriting allowed: first to create the file, then to
    // replace it.
    const auto upload = [&](const char *name) {
        return awaitError([&](PLMErrorCompletion done) {
            PLMFTPUpload(endpoint(), QFile::encodeName(local(QString::fromLatin1(name))), target, true, nullptr,
                         std::move(done));
        });
    };
    // The server's account owns what it uploads; the mode is set on its disk.
    ASSERT_FALSE(upload("first"));
    // The server's account owns the file, so the test has to run as that account or as root for
    // this to succeed.
    ASSERT_EQ(::chmod(QFile::encodeName(m_serverFolder + QStringLiteral("/secret.txt")).constData(), 0600), 0);
    const PLMOptionalError error = upload("second");
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(m_serverFolder + QStringLiteral("/secret.txt")), QByteArray("second"));
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m_serverFolder + QStringLiteral("/secret.txt")).constData(), &info), 0);
    // st_mode also holds the file type; the mask keeps the permission bits alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The size and modification time of one item, as the server gives them.
TEST_P(PLMFTPServerTest, AStatGivesSizeAndModificationTime)
{
    writeFile(m_serverFolder + QStringLiteral("/dated.txt"), "twelve bytes");
    // Given in UTC, as FTP servers report times, and in whole seconds, so no fraction can be lost
    // on the way.
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QFile dated(m_serverFolder + QStringLiteral("/dated.txt"));
    // Set after the content has been written, since writing would move the time to now.
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite) && dated.setFileTime(when, QFileDevice::FileModificationTime));
    dated.close();
    const auto stat = [&](const QString &path) {
        // The outer optional says whether the answer has come, the inner one whether the item
        // exists. Both are needed, as "no such item" is a valid answer.
        std::optional<std::pair<std::optional<PLMFTPItemState>, PLMOptionalError>> answer;
        PLMFTPStat(endpoint(), path, [&](std::optional<PLMFTPItemState> state, PLMOptionalError error) {
            answer = {state, error};
        });
        EXPECT_TRUE(PLMWaitFor([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        return answer.value_or(std::pair<std::optional<PLMFTPItemState>, PLMOptionalError>());
    };
    const auto [state, error] = stat(m_remote + QStringLiteral("/dated.txt"));
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size, 12u);
    EXPECT_EQ(state->modified, when);
    // A missing item is no error: state and error are both empty.
    const auto [missing, missingError] = stat(m_remote + QStringLiteral("/missing.txt"));
    EXPECT_FALSE(missingError) << missingError->localizedDescription().toStdString();
    EXPECT_FALSE(missing);
}

// ProFTPD as Debian ships it: MLSD, MLST and SITE CHMOD are offered.
class PLMProFTPDTest : public testing::Test
{
public:
    static void SetUpTestSuite() { s_server = PLMTestProFTPServer::start(&s_skipReason); }
    static void TearDownTestSuite() { s_server.reset(); }

protected:
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << s_skipReason.toStdString();
        ASSERT_TRUE(m_local.isValid());
        m_remote = QStringLiteral("/case-%1").arg(++s_case);
        m_serverFolder = s_server->root + m_remote;
        ASSERT_TRUE(QDir().mkpath(m_serverFolder));
        // The account must own the folder to create and rename files in it. Giving a file away
        // takes root rights, so this fails without them.
        ASSERT_EQ(::chown(QFile::encodeName(m_serverFolder).constData(), s_server->uid, s_server->gid), 0);
    }

    PLMFTPEndpoint endpoint() const
    {
        PLMFTPEndpoint result;
        result.identifier = QStringLiteral("proftpd-connection");
        result.type = PLMFTPTransferType::FTP;
        result.host = QStringLiteral("127.0.0.1");
        result.port = s_server->port;
        result.user = s_server->user;
        result.password = s_server->password;
        return result;
    }

    // A file of the server's account, as if it had uploaded it.
    void serverFile(const QString &name, const QByteArray &content, mode_t mode) const
    {
        const QString path = m_serverFolder + u'/' + name;
        writeFile(path, content);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), s_server->uid, s_server->gid), 0);
        // Set explicitly, because the mode of a newly created file depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    QString local(const QString &name) const { return m_local.filePath(name); }

    QTemporaryDir m_local;
    QString m_remote;
    QString m_serverFolder;
    static inline std::unique_ptr<PLMTestProFTPServer> s_server;
    static inline QString s_skipReason;
    static inline int s_case = 0;
};

TEST_F(PLMProFTPDTest, ReplacingAFileKeepsItsModeAndLeavesNoTemporary)
{
    writeFile(local(QStringLiteral("new")), "new content");
    struct Case {
        const char *name;
        mode_t mode; // 0: no file there yet
        mode_t expected;
    };
    const Case cases[] = {
        {"secret.txt", 0600, 0600},
        {"script.sh", 0755, 0755},
        {"shared.txt", 0640, 0640},
        {"fresh.txt", 0, 0644}, // the server's own mode for new files (Umask 022)
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // Without an old file the upload creates one, and the mode is then the server's choice.
        if (c.mode != 0)
            serverFile(name, "old content", c.mode);
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            PLMFTPUpload(endpoint(), QFile::encodeName(local(QStringLiteral("new"))), m_remote + u'/' + name, true,
                         nullptr, std::move(done));
        });
        ASSERT_FALSE(error) << c.name << ": " << error->localizedDescription().toStdString();
        EXPECT_EQ(readAll(m_serverFolder + u'/' + name), QByteArray("new content")) << c.name;
        struct stat info {
        };
        ASSERT_EQ(::stat(QFile::encodeName(m_serverFolder + u'/' + name).constData(), &info), 0);
        // The content alone would not show how the file was replaced: a new file renamed over the
        // old one would come out as 0644 unless its mode had been carried over.
        EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
    }
    // Names with a leading dot are left out of a listing by default, so the Hidden flag is what
    // lets this check find a leftover.
    EXPECT_TRUE(QDir(m_serverFolder).entryList({QStringLiteral(".plm-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// MLSD lists names whole; a name with a line break still reads as two lines
// (the library joins the server's line ends), and a forged entry after the
// break, in the listing's own form or in LIST's, becomes no item.
TEST_F(PLMProFTPDTest, MachineListingsMakeNoPhantomEntries)
{
    // After its line break this name continues as a LIST line, the next one as an MLSD line. Both
    // forged entries claim a size of 5.
    serverFile(QStringLiteral("sp\n-rw-r--r-- 1 root root 5 Jan 1 00:00 phantom.txt"), "x", 0644);
    serverFile(QStringLiteral(".h\nmodify=20240101000000;perm=adfr;size=5;type=file;UNIX.mode=0644; phantom2.txt"), "x",
               0644);
    serverFile(QStringLiteral("phantom.txt"), "the real one", 0644);
    serverFile(QStringLiteral(".hidden"), "h", 0600);
    ASSERT_TRUE(QDir(m_serverFolder).mkdir(QStringLiteral("sub dir")));
    const auto [items, error] = awaitListing(endpoint(), m_remote);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    // Sorted by character code, so ".." comes before ".hidden", and both before the letters.
    EXPECT_EQ(names(items), (QStringList{"..", ".hidden", "phantom.txt", "sub dir/"}));
    for (const PLMItemRef &item : items) {
        if (item->name == u"phantom.txt") {
            // "the real one" has 12 bytes and the forged entry says 5, so this shows that the item
            // comes from the real file.
            EXPECT_EQ(item->size, 12u);
            EXPECT_EQ(item->posixPermissions, 0644u);
            EXPECT_TRUE(item->modifiedDate.isValid());
        }
    }
    // Two names with a line break, two omissions; the entries forged inside them are not counted
    // on top.
    EXPECT_EQ(PLMListingOmissionFor(PLMRemoteLocationURL(QStringLiteral("proftpd-connection"), m_remote)).count, 2);
}

// A server that drops the connection in the middle of the login: the
// message names the host, not the library's reading failure.
TEST(PLMFTPDroppedConnectionTest, ALostConnectionSaysSo)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname reads back
    // below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // Listening starts before the thread does, so a client that connects early waits in the queue
    // and is not refused.
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::thread server([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            return;
        // The greeting makes the client begin its login. The terminating zero is left out of what
        // is sent.
        const char greeting[] = "220 ready\r\n";
        (void)!::write(peer, greeting, sizeof(greeting) - 1);
        // Waiting for the client's first command puts the loss in the middle of the login, not
        // before it.
        char line[256];
        (void)!::read(peer, line, sizeof(line));
        ::close(peer);
    });
    PLMFTPEndpoint dropping;
    dropping.identifier = QStringLiteral("dropping");
    dropping.type = PLMFTPTransferType::FTP;
    dropping.host = QStringLiteral("127.0.0.1");
    dropping.port = ntohs(address.sin_port);
    dropping.user = QStringLiteral("anonymous");
    const auto [items, error] = awaitListing(dropping, QStringLiteral("/"));
    // The thread uses the listener, so it has to end before the socket is closed.
    server.join();
    ::close(listener);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("The connection to 127.0.0.1 was lost."));
}

// Runs the tests above once for each of the three types. The function at the end names the runs,
// so a failure reads "ExplicitTLS" and not just a number; googletest allows letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Types, PLMFTPServerTest,
                         testing::Values(PLMFTPTransferType::FTP, PLMFTPTransferType::FTPSExplicit,
                                         PLMFTPTransferType::FTPSImplicit),
                         [](const testing::TestParamInfo<PLMFTPTransferType> &info) {
                             // SFTP is not among the values above. It has a case so that the
                             // switch covers the whole enumeration without a default.
                             switch (info.param) {
                             case PLMFTPTransferType::FTP:
                                 return std::string("Plain");
                             case PLMFTPTransferType::FTPSExplicit:
                                 return std::string("ExplicitTLS");
                             case PLMFTPTransferType::FTPSImplicit:
                                 return std::string("ImplicitTLS");
                             case PLMFTPTransferType::SFTP:
                                 break;
                             }
                             return std::string("SFTP");
                         });

} // namespace
