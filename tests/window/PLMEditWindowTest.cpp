// SPDX-License-Identifier: GPL-3.0-or-later
// Edit (F4) reached by its key: local files open in the editor that
// "general.editFilesWith" names; an entry of a zip opens as a copy whose
// saves go back into the archive; saves made by real tools upload once each,
// whichever window started the session; quitting uploads what is pending;
// F4 on a file of a real server edits it as the server has it then.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMFTPClient.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMWindowServices.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "jobs/edit/PLMRemoteEditStateFile.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The editor of the tests: a desktop entry whose program writes down what it
// was given and appends a line to each file, as a user's save would.
class FixtureEditor
{
public:
    // The record's path has to be settled before the script is written, because it is pasted into
    // the script's text. Script and record live in m_tree, but the desktop entry goes under
    // XDG_DATA_HOME, outside the tree, so the destructor has to remove it separately.
    FixtureEditor()
    {
        m_record = m_tree.path(QStringLiteral("record"));
        const QByteArray record = QFile::encodeName(m_record);
        // The script appends its line to the files first and only then writes the argument list,
        // to a .part file that it renames into place. A record that exists is therefore complete,
        // and the appends have already been attempted by the time a test can see it.
        m_tree.file(QStringLiteral("editor.sh"),
                    "#!/bin/sh\nfor f in \"$@\"; do printf 'added by the editor\\n' >> \"$f\"; done\n"
                    "printf '%s\\n' \"$@\" > '"
                        + record + ".part'\nmv '" + record + ".part' '" + record + "'\n",
                    {.mode = 0700});
        m_entry = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/plm-edit-fixture.desktop");
        QDir().mkpath(QFileInfo(m_entry).absolutePath());
        QFile file(m_entry);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The %F code hands the program local paths as separate arguments, so the record holds
        // plain paths, one a line, and no URLs. The text is sure to be on disk once `file` closes
        // at the end of the constructor.
        file.write("[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec="
                   + QFile::encodeName(m_tree.path(QStringLiteral("editor.sh"))) + " %F\nMimeType=text/plain;\n");
    }
    ~FixtureEditor() { QFile::remove(m_entry); }

    // Gives an empty string until the script has renamed its record into place, so tests can poll
    // it. trimmed() takes off the newline after the last path; with one edited file the result is
    // exactly that file's path.
    QString recorded() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    const QString &desktopEntry() const { return m_entry; }

private:
    PLMTestTree m_tree;
    QString m_record;
    QString m_entry;
};

// Counts what reaches the remote side; uploads answer on the next turn of
// the event loop unless `stall` holds them.
struct Uploads {
    // One element per upload in the order of the calls, holding the bytes the local file had at
    // that moment. A file that cannot be opened adds an empty element, so the count still grows.
    QList<QByteArray> contents;
    // While true, an upload is still recorded but its completion is not called, so to the caller
    // the transfer does not end.
    bool stall = false;
};

// The registry takes ownership of its remote, so the test cannot rely on keeping a pointer to it.
// The counts therefore sit in a shared Uploads that both sides hold.
class CountingRemote final : public PLMRemoteEditRemote
{
public:
    explicit CountingRemote(std::shared_ptr<Uploads> uploads) : m_uploads(std::move(uploads)) { }
    // Reports an empty listing and no error for whatever URL is asked, so the caller finds no
    // remote item to compare an edited copy with.
    void listURL(const QUrl &, PLMListCompletion completion) override
    {
        PLMDispatch::async([completion] { completion({}, std::nullopt); });
    }
    // The file is read before this returns and not in the completion, so a save made later cannot
    // change what this upload is recorded with. The returned transfer is a fresh object connected
    // to no work; success is told through the completion.
    PLMConnectionTransferRef uploadFileURL(const QUrl &fileURL, const QUrl &, PLMTransferProgress,
                                           PLMErrorCompletion completion) override
    {
        QFile file(fileURL.toLocalFile());
        m_uploads->contents.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        if (!m_uploads->stall) {
            PLMDispatch::async([completion] { completion(std::nullopt); });
        }
        return std::make_shared<PLMConnectionTransfer>();
    }
    // Answers with success but touches no archive and adds nothing to the counts. The zip test
    // does not install this class, since it needs the entry really replaced.
    void replaceArchiveEntryURL(const QUrl &, const QUrl &, PLMErrorCompletion completion) override
    {
        PLMDispatch::async([completion] { completion(std::nullopt); });
    }

private:
    std::shared_ptr<Uploads> m_uploads;
};

// True only for a normal exit with code 0 within 30 seconds; a program that cannot be started
// counts as a failure as well. The wait blocks the calling thread, so whatever its event loop has
// to deliver about a changed file comes after run() has returned, and tests wait for it
// separately.
bool run(const QString &program, const QStringList &arguments, const QString &folder = {}, QByteArray *output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    const bool ok
        = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return ok;
}

// An empty name stands for no selection, which lets windowOn() compare it in a loop while the pane
// has nothing selected.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

// The registry is shared by the whole process, so a remote, a wait limit or a session set in one
// test would still be there in the next. TearDown() puts these back.
PLMRemoteEditRegistry &registry()
{
    return PLMRemoteEditRegistry::shared();
}

class PLMEditWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("src/note.txt", "a note\n");
        // zip runs inside src with the bare file name, so the entry is note.txt at the root of the
        // archive and not src/note.txt. The zip test looks for it under that path.
        ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("box.zip"), QStringLiteral("note.txt")},
                        tree.path("src")));
        // The setting takes the path of the desktop entry, not that of the script it starts.
        PLMSettingsStore::sharedStore().setString(editor.desktopEntry(), QLatin1String(PLMSettingEditFilesWith));
    }
    void TearDown() override
    {
        registry().setRemote(PLMMakeProviderRemote());
        // The stalled-server test expects to find 20 s before it sets its own limit, so the value
        // has to be back whichever test runs next.
        registry().setWaitLimit(20s);
        // Sessions of one test must not upload in the next. A session whose
        // copy is gone ends when its timer fires.
        PLMSetRemoteEditDebounceForTesting(100ms);
        for (const PLMRemoteEditRegistry::SessionRef &session : registry().sessions()) {
            QFile::remove(session->localPath());
        }
        // The sessions must end on the short timer, so the override is lifted only after this
        // wait. std::nullopt then brings back the built-in delay, which another test checks to be
        // 1 s.
        PLMWaitFor([] { return registry().sessions().isEmpty(); }, 5s);
        PLMSetRemoteEditDebounceForTesting(std::nullopt);
    }

    // A window whose left pane shows `folderURL`, with `name` selected.
    std::unique_ptr<PLMMainWindowController> windowOn(const QUrl &folderURL, const QString &name)
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(folderURL);
        controller->showWindow();
        PLMPane *pane = controller->leftPane();
        // An idle pane alone is not enough, because it may have no items yet and the key presses
        // below would find nothing to select. The long limit leaves room for listings that come
        // from a server.
        EXPECT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && !pane->items().isEmpty(); }, 20s));
        // Stops after five key presses, so a name that is not in the folder ends in the failed
        // check below and not in an endless loop. If the name is selected from the start, no key
        // is sent.
        for (int step = 0; step < 5 && selectedName(pane) != name; ++step) {
            PLMTestWindowKeyDown(*controller, Qt::Key_Down);
        }
        EXPECT_EQ(selectedName(pane), name);
        return controller;
    }

    // Starts a session on a copy of its own, as F4 leaves one.
    QString startSession(PLMMainWindowController &window, const char *remotePath)
    {
        // section(u'/', -1) keeps the last part of the path: "docs/note.txt" is staged as
        // staged/note.txt. The text "one\n" is the first line of the contents that the tests later
        // expect in their uploads.
        tree.file(QStringLiteral("staged/") + QString::fromLatin1(remotePath).section(u'/', -1), "one\n");
        // The staged file is moved, so from here on only the path in the result is valid; that one
        // goes to the session and back to the caller.
        const PLMResult<QUrl> copy = PLMRemoteEditRegistry::moveIntoEditCopies(QUrl::fromLocalFile(
            tree.path(QStringLiteral("staged/")) + QString::fromLatin1(remotePath).section(u'/', -1)));
        EXPECT_TRUE(copy.ok());
        // The window's own host goes with the session, which is how its upload messages reach that
        // window's status line. Callers install their CountingRemote beforehand, so that it is the
        // one to receive the uploads.
        registry().startSession(QUrl(QStringLiteral("plm-connection://fake/") + QString::fromLatin1(remotePath)), *copy,
                                QString(), &window.service<PLMEditingService>()->remoteEditHost());
        return copy->toLocalFile();
    }

    // As a member it is constructed before SetUp() runs, so the desktop entry is already there
    // when the setting is pointed at it.
    FixtureEditor editor;
    PLMTestTree tree;
};

TEST_F(PLMEditWindowTest, F4OnALocalFileOpensItInTheConfiguredEditor)
{
    auto controller = windowOn(QUrl::fromLocalFile(tree.path("src") + u'/'), QStringLiteral("note.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F4));
    // The editor is a process of its own and leaves its record some time after the key press has
    // been handled, hence the polling.
    ASSERT_TRUE(PLMWaitFor([&] { return !editor.recorded().isEmpty(); }, 30s));
    EXPECT_EQ(editor.recorded(), tree.path("src/note.txt"));
    EXPECT_TRUE(registry().sessions().isEmpty()) << "local files are edited in place";
}

TEST_F(PLMEditWindowTest, F4OnAZipEntryPutsTheSavedCopyBackIntoTheArchive)
{
    PLMSetRemoteEditDebounceForTesting(250ms);
    auto controller = windowOn(PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path("box.zip"))),
                               QStringLiteral("note.txt"));
    // Filled while the test waits for the final message, so that a status shown only for a short
    // time can still be checked afterwards.
    QStringList statuses;
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F4));
    ASSERT_TRUE(PLMWaitFor(
        [&] {
            const QString message = controller->statusMessage();
            // On the empty list the index is -1, for which value() returns an empty string instead
            // of reading out of range. Repeated polls of the same message add only one element.
            if (statuses.value(statuses.size() - 1) != message) {
                statuses.append(message);
            }
            return message.startsWith(QStringLiteral("Updated archive item"));
        },
        30s))
        << statuses.join(u'|').toStdString();
    // The line ends on the session, not on the opening.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Watching note.txt for remote save uploads")))
        << statuses.join(u'|').toStdString();
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Updated archive item note.txt"));

    // The editor had the copy in a folder of its own beside the state file.
    const QString opened = editor.recorded();
    EXPECT_TRUE(opened.startsWith(PLMRemoteEditRegistry::editCopiesRoot() + u'/')) << opened.toStdString();
    // The path the editor wrote down is the key to the session, so finding one proves that the
    // editor was given the watched copy itself.
    const PLMRemoteEditRegistry::SessionRef session = registry().sessionForLocalPath(opened);
    ASSERT_TRUE(session);
    EXPECT_EQ(PLMArchiveLocations::entryPathForArchiveURL(session->remoteURL), QStringLiteral("note.txt"))
        << session->remoteURL.toString().toStdString();
    EXPECT_TRUE(session->pendingReason.isEmpty());
    QByteArray content;
    // The archive is read with a separate tool, so the check does not depend on the program's own
    // archive code. With -p, unzip writes nothing but the entry's bytes, which makes an exact
    // comparison possible.
    ASSERT_TRUE(run(QStringLiteral("unzip"), {QStringLiteral("-p"), tree.path("box.zip"), QStringLiteral("note.txt")},
                    {}, &content));
    EXPECT_EQ(content, QByteArray("a note\nadded by the editor\n"));
}

TEST_F(PLMEditWindowTest, RealToolsSaveOnceEachWhicheverWindowStartedTheSession)
{
    // A save waits a second for more; a shorter wait shows the same uploads.
    EXPECT_EQ(PLMRemoteEditDebounce(), 1s);
    PLMSetRemoteEditDebounceForTesting(250ms);
    auto uploads = std::make_shared<Uploads>();
    registry().setRemote(std::make_unique<CountingRemote>(uploads));
    auto first = std::make_unique<PLMMainWindowController>();
    auto second = std::make_unique<PLMMainWindowController>();
    const QString copy = startSession(*first, "docs/note.txt");
    const QByteArray path = QFile::encodeName(copy);

    struct Save {
        const char *tool;
        // Passed to sh: after -c comes the script, the next word becomes $0 and the copy's path
        // becomes $1. The path is thus never parsed as shell text.
        QStringList arguments;
        QByteArray content;
    };
    // The rows build on one another, so their order counts: printf makes "one\ntwo\n", and sed
    // then finds its "two" to replace. They also save differently: >> writes into the existing
    // file, while sed -i puts a new file under the same name, and the session has to notice both.
    const Save saves[] = {
        {"printf >>",
         {QStringLiteral("-c"), QStringLiteral("printf 'two\\n' >> \"$1\""), QStringLiteral("sh"), copy},
         "one\ntwo\n"},
        {"sed -i",
         {QStringLiteral("-c"), QStringLiteral("sed -i 's/two/three/' \"$1\""), QStringLiteral("sh"), copy},
         "one\nthree\n"},
    };
    for (const Save &save : saves) {
        SCOPED_TRACE(save.tool);
        // Also the index at which this save's upload will land: 0 for the first row, 1 for the
        // second.
        const qsizetype before = uploads->contents.size();
        ASSERT_TRUE(run(QStringLiteral("sh"), save.arguments));
        ASSERT_TRUE(PLMWaitFor([&] { return uploads->contents.size() > before; }, 10s));
        // Nothing more follows the one upload.
        PLMWaitFor([] { return false; }, PLMRemoteEditDebounce() + 500ms);
        // The wait above has a condition that is never true and so runs its full 750 ms (250 ms of
        // debounce and 500 ms more). A second upload set off by the same save would have had time
        // to arrive.
        EXPECT_EQ(uploads->contents.size(), before + 1);
        EXPECT_EQ(uploads->contents.value(before), save.content);
    }
    EXPECT_TRUE(PLMWaitFor([&] { return first->statusMessage() == QStringLiteral("Uploaded note.txt"); }))
        << first->statusMessage().toStdString();

    // Its window gone, the session reports to another one.
    first.reset();
    ASSERT_TRUE(run(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf 'four\\n' >> \"$1\""), QStringLiteral("sh"), copy}));
    // The two rows above left two uploads, so the save made after the first window was destroyed
    // is the third. `second` never started a session, and its message can only come from this one
    // being handed over.
    ASSERT_TRUE(PLMWaitFor([&] { return uploads->contents.size() == 3; }, 10s));
    ASSERT_TRUE(PLMWaitFor([&] { return second->statusMessage() == QStringLiteral("Uploaded note.txt"); }));
}

TEST_F(PLMEditWindowTest, QuittingWhileASaveWaitsForItsTimerUploadsItFirst)
{
    // A timer far longer than the test: only quitting can upload the save.
    PLMSetRemoteEditDebounceForTesting(60s);
    auto uploads = std::make_shared<Uploads>();
    registry().setRemote(std::make_unique<CountingRemote>(uploads));
    auto window = std::make_unique<PLMMainWindowController>();
    const QString copy = startSession(*window, "docs/quit.txt");
    ASSERT_TRUE(run(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf 'two\\n' >> \"$1\""), QStringLiteral("sh"), copy}));
    // The change is noticed through the event loop, which run() kept waiting. Without this wait
    // the flush could come before the registry knows of any save and would find nothing to upload.
    ASSERT_TRUE(PLMWaitFor([&] { return registry().isScheduled(copy); }, 5s));
    EXPECT_TRUE(uploads->contents.isEmpty());
    // The checks that follow do not wait, so the upload has to have been made by the time this
    // call returns.
    window->flushRemoteEditSessionsBeforeTermination();
    EXPECT_EQ(uploads->contents, QList<QByteArray>{"one\ntwo\n"});
    EXPECT_FALSE(registry().isScheduled(copy));
}

TEST_F(PLMEditWindowTest, AStalledServerHoldsQuittingForTheLimitAndTheEditStaysPending)
{
    auto uploads = std::make_shared<Uploads>();
    uploads->stall = true;
    registry().setRemote(std::make_unique<CountingRemote>(uploads));
    auto window = std::make_unique<PLMMainWindowController>();
    const QString copy = startSession(*window, "docs/stalled.txt");
    ASSERT_TRUE(run(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf 'two\\n' >> \"$1\""), QStringLiteral("sh"), copy}));
    ASSERT_TRUE(PLMWaitFor([&] { return registry().isScheduled(copy); }, 5s));
    // Quitting waits 20 s by default; the window must keep to whatever limit
    // the registry has, so a shorter one proves the same without waiting it out.
    EXPECT_EQ(registry().waitLimit(), 20s);
    registry().setWaitLimit(500ms);
    QElapsedTimer elapsed;
    elapsed.start();
    window->flushRemoteEditSessionsBeforeTermination();
    // The lower bound allows 50 ms for a timer that fires slightly early against the 500 ms limit.
    // The upper one gives a busy machine five more seconds and still lies far below the default of
    // 20 s.
    EXPECT_GE(elapsed.elapsed(), 450);
    EXPECT_LT(elapsed.elapsed(), 5'500);

    // The next start finds it still to be uploaded, and waits for the user
    // to come back to it before sending (and asking) anything.
    PLMRemoteEditRegistry next(registry().stateFilePath(), PLMMakeEventLoopClock(),
                               std::make_unique<CountingRemote>(std::make_shared<Uploads>()));
    // This second registry shares nothing with the first but the state file, so what it finds here
    // was written to disk and would outlive the process.
    next.restoreOnce(nullptr);
    ASSERT_TRUE(next.sessionForLocalPath(copy));
    EXPECT_TRUE(next.sessionForLocalPath(copy)->awaitingUser);
    EXPECT_FALSE(next.isScheduled(copy));
}

// F4 on a file of a real server (sshd, ProFTPD): the edit takes the file as
// the server has it when F4 is pressed, not as the pane listed it earlier,
// so a change made on the server before F4 is no conflict at the save; the
// save goes up and the file keeps its private mode.
enum class PLMEditServer { SFTP, FTP };

class PLMEditServerWindowTest : public PLMEditWindowTest, public ::testing::WithParamInterface<PLMEditServer>
{
protected:
    void TearDown() override
    {
        // The base class ends the sessions first, while the connections they refer to are still
        // stored; the list is emptied after that.
        PLMEditWindowTest::TearDown();
        PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
    }
};

// Opening with ReadWrite and without Truncate keeps the content while giving setFileTime() the
// open file it needs. A failed ASSERT here leaves only this helper, not the test that called it.
void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC), QFileDevice::FileModificationTime));
}

TEST_P(PLMEditServerWindowTest, F4EditsTheServersFileAsItIsAtTheKeyAndKeepsItsMode)
{
    PLMSetRemoteEditDebounceForTesting(250ms);
    QString skipReason;
    std::unique_ptr<PLMTestSSHServer> ssh;
    std::unique_ptr<PLMTestProFTPServer> ftp;
    // Both cases start from the FTP provider; it is transferType, set in the branches below, that
    // chooses between "sftp" and "ftp".
    PLMConnection connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderFTP));
    connection.name = QStringLiteral("loopback");
    connection.host = QStringLiteral("127.0.0.1");
    std::optional<QString> password;
    // The same folder under two names: serverFolder is its path on this machine's disk, which the
    // test writes to directly, and remoteFolder is the path the client asks for. Over SFTP they
    // are equal; over FTP the client sees "/edit" where the disk has the server's root plus
    // "/edit".
    QString serverFolder;
    QString remoteFolder;
    if (GetParam() == PLMEditServer::SFTP) {
        if (!PLMConnectionRuntimeSupportsSFTP()) {
            GTEST_SKIP() << "the linked libcurl has no SFTP";
        }
        ssh = PLMTestSSHServer::start(&skipReason);
        if (!ssh) {
            GTEST_SKIP() << skipReason.toStdString();
        }
        // The window's connections trust what the home's ~/.ssh holds.
        const QString home = PLMTestEnvironment::home() + QStringLiteral("/.ssh/");
        ASSERT_TRUE(QDir().mkpath(home));
        // QFile::copy() refuses to overwrite, so files left from an earlier run would make the two
        // copies below fail.
        QFile::remove(home + QStringLiteral("known_hosts"));
        QFile::remove(home + QStringLiteral("id_rsa"));
        ASSERT_TRUE(QFile::copy(ssh->knownHosts, home + QStringLiteral("known_hosts")));
        ASSERT_TRUE(QFile::copy(ssh->privateKey, home + QStringLiteral("id_rsa")));
        connection.transferType = QStringLiteral("sftp");
        connection.port = ssh->port;
        connection.username = ssh->user;
        serverFolder = ssh->root + QStringLiteral("/edit");
        remoteFolder = serverFolder;
    } else {
        ftp = PLMTestProFTPServer::start(&skipReason);
        if (!ftp) {
            GTEST_SKIP() << skipReason.toStdString();
        }
        connection.transferType = QStringLiteral("ftp");
        connection.port = ftp->port;
        connection.username = ftp->user;
        // Only the FTP case stores a password; the SFTP case leaves it unset and relies on the key
        // copied above.
        password = ftp->password;
        serverFolder = ftp->root + QStringLiteral("/edit");
        remoteFolder = QStringLiteral("/edit");
    }
    ASSERT_TRUE(PLMConnectionStore::sharedStore().saveConnection(connection, password, std::nullopt).ok());
    ASSERT_TRUE(QDir().mkpath(serverFolder));
    const QString serverFile = serverFolder + QStringLiteral("/note.txt");
    {
        QFile file(serverFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("on the server\n");
    }
    // Has to come after the block above has closed the file, since a later write would set the
    // time anew. This time and the one set after the listing lie 600 seconds apart, enough to
    // differ even where times are given only to the minute.
    setModified(serverFile, 1'700'000'000);
    ASSERT_EQ(::chmod(QFile::encodeName(serverFile).constData(), 0600), 0);
    // With mode 0600 an ordinary account other than the owner cannot read the file, so file and
    // folder are handed to the user and group that the FTP server reports.
    if (ftp) {
        for (const QString &path : {serverFolder, serverFile}) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), ftp->uid, ftp->gid), 0);
        }
    }

    auto controller = windowOn(PLMConnectionURL(connection, remoteFolder + u'/'), QStringLiteral("note.txt"));
    // Someone changes the file after the pane listed it.
    {
        // Truncating rewrites the same file instead of creating another, so the owner and the mode
        // 0600 given above stay in force.
        QFile file(serverFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("changed meanwhile\n");
    }
    setModified(serverFile, 1'700'000'600);

    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F4));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Download temporary local file?"));
    QTest::keyClick(PLMVisibleAlert(), Qt::Key_Return);
    // Looks at the server's disk directly and not through the connection, and opens the file anew
    // for each poll. A file that cannot be opened reads as empty, so the wait simply goes on.
    const auto serverHas = [&] {
        QFile file(serverFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The first line proves that the edit began with the content as it was at the key press; taken
    // from the earlier state it would be "on the server". The second line proves that the editor's
    // save went back up.
    ASSERT_TRUE(PLMWaitFor([&] { return serverHas() == "changed meanwhile\nadded by the editor\n"; }, 30s))
        << serverHas().constData() << (PLMVisibleAlert() ? PLMVisibleAlert()->text().toStdString() : std::string())
        << controller->statusMessage().toStdString();
    // A box still open here would mean that the save had asked something, for example about a
    // conflict with the change made on the server.
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(serverFile).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so none of those may have been added either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const PLMRemoteEditRegistry::SessionRef session = registry().sessionForLocalPath(editor.recorded());
    ASSERT_TRUE(session);
    // The bytes can be on the server's disk before the client has learned that its transfer ended.
    // pendingReason is read only after uploadInFlight has gone down, so that it shows the final
    // state.
    ASSERT_TRUE(PLMWaitFor([&] { return !session->uploadInFlight; }, 30s));
    EXPECT_TRUE(session->pendingReason.isEmpty()) << session->pendingReason.toStdString();
}

// The function names the two instances SFTP and FTP instead of 0 and 1, so that a failure shows
// which server it belongs to. GoogleTest requires such names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, PLMEditServerWindowTest, testing::Values(PLMEditServer::SFTP, PLMEditServer::FTP),
                         [](const testing::TestParamInfo<PLMEditServer> &info) {
                             return info.param == PLMEditServer::SFTP ? std::string("SFTP") : std::string("FTP");
                         });

} // namespace
