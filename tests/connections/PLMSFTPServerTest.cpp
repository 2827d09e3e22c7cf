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
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the SFTP client calls (list, download, upload, create folder, delete, stat) against an
// sshd on this machine. The remote folder is also a local path, so tests plant files and check
// results through the file system, without going through the code under test. One server serves
// the whole suite, and each test that runs gets a fresh folder below its root and a private local
// one. The client calls answer through callbacks, which the await helpers turn into plain return
// values. The server's login log, its authorized keys and the client's idle connections outlive a
// single test, so a test that depends on them has to set its own starting point.
std::unique_ptr<PLMTestSSHServer> g_server;
// Filled while the suite is set up when no server could be started, and shown by SetUp for every
// test it then skips.
QString g_skipReason;

// A file that cannot be opened yields a marker instead of no bytes, so a missing file is never
// taken for an empty one and the failed comparison says what happened.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ASSERT ends this helper alone, so the calling test goes on with the failure recorded. The
// file is closed on return, which puts the bytes where the server process can read them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Calls start with a completion that stores the error and sets a flag, then waits up to 30 seconds
// for that flag. An empty result means success, but also a timeout; the failed expectation on the
// wait is what tells the two apart.
PLMOptionalError awaitError(const std::function<void(PLMErrorCompletion)> &start)
{
    bool done = false;
    PLMOptionalError result;
    start([&](PLMOptionalError error) {
        result = std::move(error);
        done = true;
    });
    EXPECT_TRUE(PLMWaitFor([&] { return done; }, std::chrono::seconds(30)));
    return result;
}

// Works like awaitError for a listing, keeping the items and the error together. After a timeout
// both are empty and the expectation has failed.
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

// The names that left a folder (removed, or renamed to another name) while
// it was watched; the server is on this machine.
class NamesLeaving
{
public:
    // inotify reports only what happens after the watch is added, so the object has to exist
    // before the operation it observes. The descriptor is non-blocking because take() reads until
    // nothing is left and would otherwise hang on an empty queue.
    explicit NamesLeaving(const QString &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // A rename over an existing name raises neither event for the name that is replaced; it
        // raises IN_MOVED_FROM for the temporary's name. Deleting the target first, or moving it
        // aside, would report the target itself.
        EXPECT_GE(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_DELETE | IN_MOVED_FROM), 0);
    }
    ~NamesLeaving() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    NamesLeaving(const NamesLeaving &) = delete;
    NamesLeaving &operator=(const NamesLeaving &) = delete;

    // The events so far: the server made its changes before it answered.
    QStringList take() const
    {
        QStringList names;
        // Events are read in place through a cast, hence the alignment. The buffer must hold at
        // least one event with the longest name, 16 + 256 = 272 bytes on Linux, or read() fails;
        // 4096 leaves room for many.
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        // Ends when read() returns -1 because the queue is empty. What was read is consumed, so a
        // second take() returns just the newer events.
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Events about the watched folder itself carry no name and have length 0.
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                // The length counts the padding after the name, so the step must use it and not
                // the length of the string. For "secret.txt", 10 characters and a null byte are
                // padded to 16, and the next event starts 32 bytes further on.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
};

// Keeps one server for the suite and gives each test its own pair of folders, so that exact
// comparisons of folder contents are not disturbed by other tests.
class PLMSFTPServerTest : public testing::Test
{
public:
    // Runs once before the first test. Without SFTP support or without a running server g_server
    // stays null and the reason is kept, so the suite is skipped and does not fail.
    static void SetUpTestSuite()
    {
        if (!PLMConnectionRuntimeSupportsSFTP())
            g_skipReason = QStringLiteral("the linked libcurl has no SFTP");
        else
            g_server = PLMTestSSHServer::start(&g_skipReason);
    }
    // Destroying the object stops sshd here, while the test program is still fully up, and not
    // during the destruction of globals.
    static void TearDownTestSuite() { g_server.reset(); }

protected:
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests may use
    // g_server without checking it.
    void SetUp() override
    {
        if (!g_server)
            GTEST_SKIP() << g_skipReason.toStdString();
        ASSERT_TRUE(m_local.isValid());
        // The counter gives case-1, case-2 and so on below the shared root. Tests may therefore
        // compare a listing with an exact set of names.
        m_remote = g_server->root + QStringLiteral("/case-%1").arg(++s_case);
        ASSERT_TRUE(QDir().mkpath(m_remote));
    }

    // Builds a key login to the test server. An empty argument selects the known-hosts file that
    // holds the server's right key, so a test that wants an unknown host must pass the path of a
    // real, empty file.
    PLMFTPEndpoint endpoint(const QString &knownHosts = {}) const
    {
        PLMFTPEndpoint result;
        result.identifier = QStringLiteral("test-connection");
        result.type = PLMFTPTransferType::SFTP;
        result.host = QStringLiteral("127.0.0.1");
        result.port = g_server->port;
        result.user = g_server->user;
        result.privateKeyFile = g_server->privateKey;
        result.knownHostsFile = knownHosts.isEmpty() ? g_server->knownHosts : knownHosts;
        return result;
    }

    QString local(const QString &name) const { return m_local.filePath(name); }

    QTemporaryDir m_local;
    QString m_remote; // the same absolute path on the server and here
    // Static because googletest creates a new fixture object for each test; an ordinary member
    // would start at 0 every time and give every test the same folder.
    static inline int s_case = 0;
};

// Tries one listing against four known-hosts files. Only the file differs between the rounds, so
// acceptance or refusal comes from the host key check and not from the login or the folder.
TEST_F(PLMSFTPServerTest, HostKeysAreCheckedAgainstKnownHosts)
{
    writeFile(m_remote + QStringLiteral("/a.txt"), "a");
    QTemporaryDir empty;
    const QString unknown = empty.filePath(QStringLiteral("known_hosts"));
    writeFile(unknown, "");
    struct Case {
        const char *what;
        QString knownHosts;
        bool accepted;
    };
    const Case cases[] = {
        {"host and port recorded", g_server->knownHosts, true},
        {"hashed entry", g_server->knownHostsHashed, true},
        {"changed key", g_server->knownHostsChanged, false},
        {"unknown host", unknown, false},
    };
    for (const Case &c : cases) {
        const auto [items, error] = awaitListing(endpoint(c.knownHosts), m_remote);
        if (c.accepted) {
            // The streamed text is evaluated only when the expectation fails, which is when there
            // is an error to dereference. The other checks of this form rely on the same.
            EXPECT_FALSE(error) << c.what << ": " << error->localizedDescription().toStdString();
            continue;
        }
        ASSERT_TRUE(error) << c.what;
        // A refusal must tell the user which host and port it concerns and which file to look at.
        // The message names the usual ~/.ssh/known_hosts although the endpoint here points to
        // another file.
        const QString message = error->localizedDescription();
        EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::number(g_server->port))) << c.what;
        EXPECT_TRUE(message.contains(QStringLiteral("~/.ssh/known_hosts"))) << c.what;
    }
}

// Takes one set of awkward names through listing, download, upload and folder creation. The
// listing comes first because it is compared with the exact set of files, and the later steps add
// to the folder.
TEST_F(PLMSFTPServerTest, ListGetPutAndFolders)
{
    // Names are exact bytes over SFTP, line breaks and a leading byte order
    // mark included.
    const QStringList files{QStringLiteral("my  file.txt"),        QStringLiteral("-rf"),
                            QStringLiteral("$(touch x)"),          QStringLiteral("it's \"quoted\""),
                            QStringLiteral("new\nline.txt"),       QStringLiteral("two\nline\nbreaks"),
                            QChar(0xFEFF) + QStringLiteral("bom"), QStringLiteral("bom")};
    // Each file holds its own name, so a download that fetched a neighbour would show. The two
    // names that differ just by the leading U+FEFF depend on this.
    for (const QString &name : files)
        writeFile(m_remote + u'/' + name, name.toUtf8());
    writeFile(m_remote + QStringLiteral("/empty"), "");

    const auto [items, listError] = awaitListing(endpoint(), m_remote);
    ASSERT_FALSE(listError) << listError->localizedDescription().toStdString();
    QStringList listed;
    for (const PLMItemRef &item : items)
        listed.append(item->name);
    listed.sort();
    QStringList expected = files;
    // The listing also carries an entry for the parent folder. Both lists are sorted because the
    // order of the items is not under test.
    expected << QStringLiteral("..") << QStringLiteral("empty");
    expected.sort();
    EXPECT_EQ(listed, expected);

    // The empty file is included because a transfer without a single data byte must still create
    // its target; if it did not, readAll would return the marker and the comparison would fail.
    for (const QString &name : files + QStringList{QStringLiteral("empty")}) {
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            PLMFTPDownload(endpoint(), m_remote + u'/' + name, QFile::encodeName(local(name)), nullptr,
                           std::move(done));
        });
        ASSERT_FALSE(error) << name.toStdString() << ": " << error->localizedDescription().toStdString();
        EXPECT_EQ(readAll(local(name)), readAll(m_remote + u'/' + name)) << name.toStdString();
    }

    writeFile(local(QStringLiteral("up")), "uploaded");
    struct UploadCase {
        const char *target;
        bool allowOverwrite;
        std::optional<qint64> code;
        QByteArray content;
    };
    // The rows build on each other. The second is refused and must leave "-rf" holding its own
    // name; the third replaces that same file because overwriting is allowed. No code stands for
    // success.
    const UploadCase uploads[] = {
        {"new \"one\"", false, std::nullopt, "uploaded"},
        {"-rf", false, PLMFTPUploadExistsError, "-rf"},
        {"-rf", true, std::nullopt, "uploaded"},
        {"my  file.txt", true, std::nullopt, "uploaded"},
    };
    for (const UploadCase &c : uploads) {
        const QString target = QString::fromUtf8(c.target);
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            PLMFTPUpload(endpoint(), QFile::encodeName(local(QStringLiteral("up"))), m_remote + u'/' + target,
                         c.allowOverwrite, nullptr, std::move(done));
        });
        EXPECT_EQ(error ? std::optional<qint64>(error->code()) : std::nullopt, c.code) << c.target;
        EXPECT_EQ(readAll(m_remote + u'/' + target), c.content) << c.target;
    }
    // The temporaries the uploads went through are gone.
    EXPECT_TRUE(QDir(m_remote).entryList({QStringLiteral(".plm-*")}, QDir::Files | QDir::Hidden).isEmpty());

    struct FolderCase {
        QString name;
        std::optional<qint64> code;
    };
    // The second name belongs to a file, not a folder, and must still be reported as existing. The
    // third is refused for its line break, although files with such names are listed and
    // transferred above.
    const FolderCase folders[] = {
        {QStringLiteral("new \"folder\" $(x)"), std::nullopt},
        {QStringLiteral("-rf"), PLMFTPFolderExistsError},
        {QStringLiteral("line\nbreak"), PLMFTPFolderError},
    };
    for (const FolderCase &c : folders) {
        const PLMOptionalError error = awaitError(
            [&](PLMErrorCompletion done) { PLMFTPCreateDirectory(endpoint(), m_remote, c.name, std::move(done)); });
        EXPECT_EQ(error ? std::optional<qint64>(error->code()) : std::nullopt, c.code) << c.name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(m_remote + QStringLiteral("/new \"folder\" $(x)")).isDir());
    // A name cut off at the line break would have created a folder called "line".
    EXPECT_FALSE(QFile::exists(m_remote + QStringLiteral("/line")));
}

// A folder can be removed only once it is empty, so the delete has to work from the innermost
// level outwards through names with quotes, a backslash, a leading dash and shell syntax. The
// sibling "kept" shows that nothing outside the given path is touched.
TEST_F(PLMSFTPServerTest, DeletesTreesWithAwkwardNames)
{
    ASSERT_TRUE(QDir(m_remote).mkpath(QStringLiteral("tree/in \"ner\"/deep\\er")));
    writeFile(m_remote + QStringLiteral("/tree/a b.txt"), "a");
    writeFile(m_remote + QStringLiteral("/tree/in \"ner\"/-rf"), "b");
    writeFile(m_remote + QStringLiteral("/tree/in \"ner\"/deep\\er/$(x)"), "c");
    writeFile(m_remote + QStringLiteral("/kept"), "k");

    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        PLMFTPDelete(endpoint(), {m_remote + QStringLiteral("/tree")}, std::move(done));
    });
    EXPECT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(QDir(m_remote).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("kept")});
}

TEST_F(PLMSFTPServerTest, CancelledDownloadLeavesNothingUnderTheFinalName)
{
    {
        QFile file(m_remote + QStringLiteral("/big.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the size without writing data, so the file takes almost no disk space but is long
        // to transfer. The cast comes before the shift because 2 << 30 is 2147483648, one more
        // than a 32-bit int can hold. The block closes the file before the download starts.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    writeFile(local(QStringLiteral("big.bin")), "previous");
    // Lives outside the lambdas so that the progress callback can reach the transfer. It is set
    // when PLMFTPDownload returns, which has to be before the first progress report arrives.
    PLMConnectionTransferRef transfer;
    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        transfer = PLMFTPDownload(
            endpoint(), m_remote + QStringLiteral("/big.bin"), QFile::encodeName(local(QStringLiteral("big.bin"))),
            [&](qint64 completed, qint64, double) {
                // Waiting for the first bytes makes sure a running transfer is cancelled, not one
                // that has yet to connect.
                if (completed > 0)
                    transfer->cancel();
            },
            std::move(done));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMURLErrorCancelled);
    // The earlier file stays as it was; no partial file is left beside it.
    EXPECT_EQ(readAll(local(QStringLiteral("big.bin"))), QByteArray("previous"));
    // Hidden is needed because QDir leaves out names with a leading dot, and a leftover temporary
    // could have one.
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bin")});
}

// An upload that ends early (here cancelled half-way) leaves the file it was
// to replace as it was, and removes what it sent.
TEST_F(PLMSFTPServerTest, AnUploadThatEndsEarlyLeavesTheTargetAsItWas)
{
    writeFile(m_remote + QStringLiteral("/target.bin"), "the server's own content");
    // Large and sparse: progress reaches the test through the event loop, so the upload
    // must still be running when it arrives, even on a loaded machine.
    QFile big(local(QStringLiteral("big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
    big.close();
    PLMConnectionTransferRef transfer;
    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        // Overwriting is allowed here; otherwise the existing target would end the upload with an
        // exists error and the cancel would never be reached.
        transfer = PLMFTPUpload(
            endpoint(), QFile::encodeName(local(QStringLiteral("big.bin"))), m_remote + QStringLiteral("/target.bin"),
            true,
            [&](qint64 completed, qint64, double) {
                if (completed > 0)
                    transfer->cancel();
            },
            std::move(done));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMURLErrorCancelled);
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/target.bin")), QByteArray("the server's own content"));
    // The target must be the one file left in the folder, hidden names included, so a partly sent
    // temporary would show here.
    EXPECT_EQ(QDir(m_remote).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target.bin")});
}

// An RSA key the server refuses for its SHA-1 signature is named as the
// cause, with what works instead.
TEST_F(PLMSFTPServerTest, ARefusedRSAKeySaysTheServerWantsSHA2)
{
    // The key pair is made in the test's private local folder and goes away with it.
    const QString key = local(QStringLiteral("rsa_key"));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                  QStringLiteral("2048"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QString(),
                  QStringLiteral("-f"), key});
    ASSERT_TRUE(keygen.waitForFinished(60'000));
    ASSERT_EQ(keygen.exitCode(), 0);
    // The key is authorized first, so a refusal cannot come from an unknown key. Appending keeps
    // the entries the other tests log in with.
    QFile authorized(g_server->authorizedKeys);
    ASSERT_TRUE(authorized.open(QIODevice::Append));
    authorized.write(readAll(key + QStringLiteral(".pub")));
    authorized.close();

    PLMFTPEndpoint rsa = endpoint();
    rsa.privateKeyFile = key;
    const auto [items, error] = awaitListing(rsa, m_remote);
    // Whether the login fails depends on how the SSH library signs. If it succeeds there is no
    // refusal to describe, so the test is skipped and not counted as passed.
    if (!error)
        GTEST_SKIP() << "this SSH library signs RSA keys with SHA-2";
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("SHA-2")))
        << error->localizedDescription().toStdString();
    // The message must also name the key file, so that the user knows which key to replace.
    EXPECT_TRUE(error->localizedDescription().contains(key)) << error->localizedDescription().toStdString();
}

// Replacing a file keeps its mode: the temporary gets it before it is
// renamed over the file in one step (posix-rename), so the name always
// holds the old file or the new one: it never leaves the folder.
TEST_F(PLMSFTPServerTest, ReplacingAFileKeepsItsMode)
{
    writeFile(local(QStringLiteral("new")), "new content");
    struct Case {
        const char *name;
        mode_t mode; // 0: no file there yet
        mode_t expected;
    };
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 a new file is expected to get 0666 & ~022 = 0644.
    const mode_t fresh = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    const Case cases[] = {
        {"secret.txt", 0600, 0600},
        {"script.sh", 0755, 0755},
        {"group.txt", 0640, 0640},
        {"fresh.txt", 0, 0},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QByteArray path = QFile::encodeName(m_remote + u'/' + name);
        if (c.mode != 0) {
            writeFile(m_remote + u'/' + name, "old content");
            // The mode is set after the file is written because chmod ignores the umask, while the
            // mode given at creation does not.
            ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        }
        struct stat before {
        };
        const bool existed = ::stat(path.constData(), &before) == 0;
        // Made anew in each round, after the old file is in place and before the upload, so it
        // sees the events of this one upload.
        const NamesLeaving leaving(m_remote);
        const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
            PLMFTPUpload(endpoint(), QFile::encodeName(local(QStringLiteral("new"))), m_remote + u'/' + name, true,
                         nullptr, std::move(done));
        });
        ASSERT_FALSE(error) << c.name << ": " << error->localizedDescription().toStdString();
        EXPECT_FALSE(leaving.take().contains(name)) << c.name;
        EXPECT_EQ(readAll(m_remote + u'/' + name), QByteArray("new content")) << c.name;
        struct stat after {
        };
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. An
        // expected value of 0 stands for a file that did not exist before and takes the umask's
        // default.
        EXPECT_EQ(after.st_mode & 07777, c.expected ? c.expected : (fresh & 07777)) << c.name;
        // A new file took the name: the old one was replaced, not rewritten.
        if (existed) {
            // The temporary exists beside the old file until the rename, so the two cannot share
            // an inode number. An equal number would mean the old file was written in place.
            EXPECT_NE(after.st_ino, before.st_ino) << c.name;
        }
    }
    EXPECT_TRUE(QDir(m_remote).entryList({QStringLiteral(".plm-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A name holding a line break and a forged long-listing entry after it is
// one item of exactly that name: names come from the protocol's name
// records, never from listing lines.
TEST_F(PLMSFTPServerTest, ALineBreakInANameMakesNoPhantomEntry)
{
    // Read line by line, this name would look like an entry "sp" followed by a complete entry for
    // a file phantom.txt.
    const QString planted = QStringLiteral("sp\n-rw-r--r-- 1 root root 5 Jan 1 00:00 phantom.txt");
    writeFile(m_remote + u'/' + planted, "planted");
    writeFile(m_remote + QStringLiteral("/real.txt"), "real");
    const auto [items, error] = awaitListing(endpoint(), m_remote);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    QStringList listed;
    for (const PLMItemRef &item : items)
        listed.append(item->name);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"..", "real.txt", planted}));
    for (const PLMItemRef &item : items) {
        if (item->name == planted) {
            // The content "planted" has 7 bytes while the forged text claims 5, so the size shows
            // which source was used.
            EXPECT_EQ(item->size, 7u);
            EXPECT_TRUE(item->modifiedDate.isValid());
        }
    }
    // The name must not have been left out of the listing and counted as omitted either.
    EXPECT_EQ(PLMListingOmissionFor(PLMRemoteLocationURL(QStringLiteral("test-connection"), m_remote)).count, 0);
}

// Asks for an existing and a missing file. A missing file is an answer and not a failure: no error
// and no state.
TEST_F(PLMSFTPServerTest, AStatGivesSizeAndModificationTime)
{
    writeFile(m_remote + QStringLiteral("/dated.txt"), "twelve bytes");
    // Whole seconds in UTC, since SFTP version 3 carries times as whole seconds; a fraction would
    // be lost and the exact comparison would fail.
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QFile dated(m_remote + QStringLiteral("/dated.txt"));
    // Opened without truncation, because setFileTime needs an open file and the twelve bytes must
    // stay.
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite) && dated.setFileTime(when, QFileDevice::FileModificationTime));
    dated.close();
    for (const char *name : {"dated.txt", "missing.txt"}) {
        // The outer optional tells whether the callback has run, the inner one whether the item
        // exists. Without the outer one, the answer for the missing file would look like no answer
        // yet.
        std::optional<std::pair<std::optional<PLMFTPItemState>, PLMOptionalError>> answer;
        PLMFTPStat(endpoint(), m_remote + u'/' + QString::fromLatin1(name),
                   [&](std::optional<PLMFTPItemState> state, PLMOptionalError error) {
                       answer = {state, error};
                   });
        ASSERT_TRUE(PLMWaitFor([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        EXPECT_FALSE(answer->second) << name;
        if (qstrcmp(name, "missing.txt") == 0) {
            EXPECT_FALSE(answer->first);
            continue;
        }
        ASSERT_TRUE(answer->first);
        EXPECT_EQ(answer->first->size, 12u);
        EXPECT_EQ(answer->first->modified, when);
    }
}

// A batch on one connection makes one SSH handshake; a cancelled download
// ends its connection, and the next request logs in again and succeeds.
TEST_F(PLMSFTPServerTest, ABatchLogsInOnceAndACancelledTransferDoesNotSpoilTheNext)
{
    constexpr int kFiles = 20;
    // Content and length both depend on the number: f3.txt is "3" 1003 times, f12.txt is "12" 1012
    // times or 2024 bytes. A reused connection that delivered another file's data would be
    // noticed.
    for (int i = 0; i < kFiles; ++i)
        writeFile(m_remote + QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i).repeated(1000 + i));
    // Connections left open by earlier tests would be reused and make the login count too low, so
    // they are closed before the count is taken.
    PLMFTPCloseIdleConnections();
    // The log covers the whole suite, so only the difference from this value says anything about
    // the batch.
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
        ASSERT_FALSE(error) << name.toStdString() << ": " << error->localizedDescription().toStdString();
        EXPECT_EQ(readAll(local(name)), QByteArray::number(i).repeated(1000 + i)) << name.toStdString();
    }
    // The listing's own SFTP session and the transfers' connection: one
    // login each for the whole batch, and a second listing adds none.
    EXPECT_EQ(g_server->logins() - before, 2);
    // Repeats the listing while its session is still open; the login count below must not move.
    ASSERT_FALSE(awaitListing(endpoint(), m_remote).second);
    EXPECT_EQ(g_server->logins() - before, 2);

    {
        QFile file(m_remote + QStringLiteral("/big.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    PLMConnectionTransferRef transfer;
    const PLMOptionalError cancelError = awaitError([&](PLMErrorCompletion done) {
        transfer = PLMFTPDownload(
            endpoint(), m_remote + QStringLiteral("/big.bin"), QFile::encodeName(local(QStringLiteral("big.bin"))),
            [&](qint64 completed, qint64, double) {
                if (completed > 0)
                    transfer->cancel();
            },
            std::move(done));
    });
    ASSERT_TRUE(cancelError);
    EXPECT_EQ(cancelError->code(), PLMURLErrorCancelled);
    // Saved under a new name because the batch already left a local f3.txt, which would hide a
    // download that did nothing.
    const PLMOptionalError error = awaitError([&](PLMErrorCompletion done) {
        PLMFTPDownload(endpoint(), m_remote + QStringLiteral("/f3.txt"),
                       QFile::encodeName(local(QStringLiteral("after"))), nullptr, std::move(done));
    });
    EXPECT_FALSE(error) << error->localizedDescription().toStdString();
    EXPECT_EQ(readAll(local(QStringLiteral("after"))), QByteArray::number(3).repeated(1003));
}

} // namespace
