// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/staging/PLMStagingChain.h"
#include "core/PLMErrors.h"
#include "jobs/PLMJob.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTemporaryRoot.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The window's side of the chain, recorded.
class RecordingHost final : public PLMStagingHost
{
public:
    // One record for each job the chain shows, in the order shown. An empty finish means no
    // finished signal has arrived, and a progress of -1 means no progress signal has.
    struct Task {
        QString identifier;
        QString type;
        QString title;
        QString detail;
        QString finish;
        double progress = -1;
        // The job may be destroyed while its record stays in the list. QPointer then turns null,
        // so a late cancel() does nothing instead of touching a dead object.
        QPointer<PLMJob> job;
        void cancel() const
        {
            if (job) {
                job->cancel();
            }
        }
    };

    // Records the job before it starts and then follows it through its signals. The lambdas look
    // the task up by identifier rather than keep a pointer to it, because append() may move the
    // elements and tests clear the list between cases.
    void showStagingJob(PLMJob *job, const QString &title, const QString &detail) override
    {
        const QString identifier = job->identifier();
        tasks.append(Task{identifier, job->type(), title, detail, {}, -1, job});
        // With the job as context object, the connection ends when the job is destroyed. If the
        // list was cleared in the meantime, find() returns null and the signal is ignored.
        QObject::connect(job, &PLMJob::progressed, job, [this, identifier](const PLMJobProgress &progress) {
            if (Task *task = find(identifier)) {
                task->progress = progress.fraction;
            }
        });
        QObject::connect(job, &PLMJob::finished, job,
                         [this, identifier](const PLMOptionalError &, const QString &title, bool) {
                             if (Task *task = find(identifier)) {
                                 task->finish = title;
                             }
                         });
        // Starting comes after both connections, so a signal sent from within start() is recorded
        // too.
        job->start();
        // Cancelling inside the call that started the job gives a test an early cancel that
        // doesn't depend on timing.
        if (cancelOnAttach) {
            job->cancel();
        }
    }
    void showStagingStatus(const QString &message) override { statuses.append(message); }
    // Counts the question and answers from the event loop, so the chain gets its answer after this
    // call has returned, as it would from a real dialog. The value of proceed is copied when the
    // question is asked; changing it later doesn't alter an answer already queued.
    void confirmTemporaryRemoteDownload(const QString &, std::function<void(bool)> answer) override
    {
        ++downloadQuestions;
        QTimer::singleShot(0, [answer, proceed = proceed] { answer(proceed); });
    }
    // Stores the password before it queues the answer, so a retry that begins on "true" finds it
    // in place. A prompt without a value and one with an empty string both answer false and store
    // nothing.
    void promptForArchivePassword(const QUrl &archive, std::function<void(bool)> answer) override
    {
        ++passwordQuestions;
        if (password && !password->isEmpty()) {
            PLMArchiveLocations::setPassword(*password, archive);
        }
        QTimer::singleShot(0, [answer, stored = password && !password->isEmpty()] { answer(stored); });
    }
    PLMFileDownloading &connectionDownloads() override { return *remote; }
    // Answers with one local URL per requested item, in the same order and without an error, even
    // where no file was written. The chain must therefore check what it got rather than rely on
    // the missing error.
    void downloadDeviceURLs(const QList<QUrl> &urls, const QUrl &folder, std::function<bool()>,
                            std::function<void(QList<QUrl>, PLMOptionalError)> completion) override
    {
        // A device names its items as it likes; only safe names are written.
        QList<QUrl> local;
        for (const QUrl &url : urls) {
            // The URL's own last part serves as the name unless a test set another one. An empty
            // name set by a test is still an entry in the table, so it is returned as empty and
            // does not fall back to the URL.
            const QString name = deviceNames.value(url, url.fileName());
            const QString path = folder.toLocalFile() + QLatin1Char('/') + name;
            if (PLMIsSafeFileName(name)) {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("device bytes");
            }
            local.append(QUrl::fromLocalFile(path));
        }
        QTimer::singleShot(0, [completion, local] { completion(local, std::nullopt); });
    }
    // Returns the whole table whatever is asked for. It is empty unless a test fills it, so by
    // default no item has a known size.
    QHash<QUrl, quint64> stagingSizesForURLs(const QList<QUrl> &) const override { return sizes; }

    // The pointer is good only until tasks is appended to or cleared, so use it at once and don't
    // store it. Null means there is no record with that identifier.
    Task *find(const QString &identifier)
    {
        for (Task &task : tasks) {
            if (task.identifier == identifier) {
                return &task;
            }
        }
        return nullptr;
    }

    QList<Task> tasks;
    QStringList statuses;
    bool proceed = true;
    int downloadQuestions = 0;
    // No value stands for a cancelled prompt, an empty string for a prompt confirmed with nothing
    // typed.
    std::optional<QString> password;
    int passwordQuestions = 0;
    bool cancelOnAttach = false;
    // Not owned. It must be set before the chain asks for connectionDownloads(), which
    // dereferences it, and set again whenever the fixture replaces its remote.
    PLMFileDownloading *remote = nullptr;
    QHash<QUrl, QString> deviceNames;
    QHash<QUrl, quint64> sizes;
};

// What a completion delivered. While done is false, the empty list and the missing error say
// nothing, since "nothing staged, no error" is also a real answer.
struct Outcome {
    bool done = false;
    QList<QUrl> urls;
    PLMOptionalError error;
};

// Marks the outcome done after what the chain queued before its answer (a
// stage's end), as the window sees them.
PLMStagingCompletion record(Outcome &outcome)
{
    // Only a reference is captured, and it is used again in the queued block, so the Outcome has
    // to stay alive until done is set. The URLs and the error are copied because that block runs
    // after the completion has returned.
    return [&outcome](QList<QUrl> urls, PLMOptionalError error) {
        PLMDispatch::async([&outcome, urls, error] {
            outcome.done = true;
            outcome.urls = urls;
            outcome.error = error;
        });
    };
}

QString stagingRoot()
{
    return PLMStagingDirectory();
}

// Everything below the staging root, as relative paths.
QStringList stagedEntries()
{
    QStringList entries;
    QDirIterator it(stagingRoot(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only files count. An empty list means that no file is left; folders without files do not
        // show up.
        if (QFileInfo(path).isFile()) {
            // The extra 1 skips the slash after the root: with a root of "/r/Staging", the path
            // "/r/Staging/RemoteFiles/U/a" becomes "RemoteFiles/U/a".
            entries.append(path.mid(stagingRoot().size() + 1));
        }
    }
    return entries;
}

// Runs a helper program and waits up to 30 seconds. True needs all three: it finished in time, it
// did not crash and it returned 0. A program that isn't installed gives false, so the ASSERT
// around the call stops the test.
bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Gives each test a fresh tree with server files, a local file and a plain archive, plus a
// recording host and a chain wired to it. Staging goes to the real staging directory, which is why
// TearDown empties it.
class StagingChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PLMStagingRoot::path());
        PLMCleanupManagedTemporaryURLsNow(
            {QUrl::fromLocalFile(stagingRoot() + QStringLiteral("/RemoteFiles/x/y"))}); // nothing there: no effect
        tree.file("server/one.txt", "one").file("server/two.txt", "two").file("server/three.txt", "three");
        tree.file("local.txt", "local").file("inner/a.txt", "in the archive");
        // zip runs inside "inner", so the entry is called "a.txt" and not "inner/a.txt". The tests
        // address it by that short name.
        ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("plain.zip"), QStringLiteral("a.txt")},
                        tree.path("inner")));
        remote = std::make_unique<PLMTestFakeRemote>(tree.path("server"));
        host.remote = remote.get();
    }
    void TearDown() override
    {
        // The chain goes first, so it no longer exists when the folder it stages into is deleted.
        chain.reset();
        PLMCleanupManagedTemporaryURLsNow(QList<QUrl>{});
        QDir(stagingRoot()).removeRecursively();
    }

    // Runs the full chain and blocks until its answer has been recorded. The host answers through
    // zero timers, so the wait has to keep the event loop turning. After a timeout the test is
    // marked as failed and the returned outcome still has done == false.
    Outcome stage(const QList<QUrl> &urls, const QString &action = QStringLiteral("open"))
    {
        Outcome outcome;
        chain->resolveVirtualURLsToTemporaryFiles(urls, action, record(outcome));
        EXPECT_TRUE(PLMWaitFor([&] { return outcome.done; }, std::chrono::seconds(30)));
        return outcome;
    }

    QUrl archiveEntry(const QString &archive, const QString &entry) const
    {
        return PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(tree.path(archive)), entry);
    }

    PLMTestTree tree;
    RecordingHost host;
    std::unique_ptr<PLMTestFakeRemote> remote;
    // Declared last because it is built with a reference to host, and members are destroyed in
    // reverse order: should TearDown not have reset it, the chain still goes before the remote and
    // the host.
    std::unique_ptr<PLMStagingChain> chain = std::make_unique<PLMStagingChain>(host);
};

// Mixes the item kinds in several orders and checks by content that each answer stands at the
// index of its input. Contents differ between the kinds, so two swapped results can't pass
// unnoticed.
TEST_F(StagingChainTest, KeepsInputOrderAndPassesLocalItemsThrough)
{
    const QUrl local = QUrl::fromLocalFile(tree.path("local.txt"));
    const QUrl device = QUrl(QStringLiteral("plm-device://phone-1/DCIM/photo.jpg"));
    const QUrl remoteFile = PLMTestFakeRemote::url("/one.txt");
    const QUrl entry = archiveEntry(QStringLiteral("plain.zip"), QStringLiteral("a.txt"));
    struct Case {
        const char *name;
        QList<QUrl> input;
        QList<QByteArray> contents; // of the answer, in order
    };
    // The last case puts a device item between two remote ones. If results were grouped by kind,
    // "device bytes" would land at index 0 or 2 instead of 1.
    const QList<Case> cases = {
        {"local only", {local}, {"local"}},
        {"all kinds", {remoteFile, local, entry, device}, {"one", "local", "in the archive", "device bytes"}},
        {"archive before local", {entry, local}, {"in the archive", "local"}},
        {"device between remote files",
         {remoteFile, device, PLMTestFakeRemote::url("/two.txt")},
         {"one", "device bytes", "two"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the records of the previous case, so the finish check below sees only this one's
        // jobs.
        host.tasks.clear();
        const Outcome outcome = stage(c.input);
        ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription().toStdString();
        ASSERT_EQ(outcome.urls.size(), c.input.size());
        for (qsizetype i = 0; i < c.input.size(); ++i) {
            ASSERT_TRUE(outcome.urls.at(i).isLocalFile());
            QFile file(outcome.urls.at(i).toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.contents.at(i));
            if (c.input.at(i).isLocalFile()) {
                // A local item comes back as the very same URL, not as a copy, while the other
                // kinds must lie in a folder that cleanup recognises as its own.
                EXPECT_EQ(outcome.urls.at(i), c.input.at(i));
            } else {
                EXPECT_TRUE(PLMManagedTemporaryRootForURL(outcome.urls.at(i)));
            }
        }
        for (const RecordingHost::Task &task : host.tasks) {
            // Checks only the ending, because the wording differs by stage, for example "Download
            // complete" and "Archive staging complete".
            EXPECT_TRUE(task.finish.endsWith(QLatin1String("complete"))) << task.finish.toStdString();
        }
        // The list also holds the user's own local.txt. Cleanup must leave it alone: later cases
        // read the same file again and expect "local".
        PLMCleanupManagedTemporaryURLsNow(outcome.urls);
    }
    EXPECT_TRUE(stagedEntries().isEmpty()) << stagedEntries().join(u' ').toStdString();
}

TEST_F(StagingChainTest, ListWithoutVirtualItemsAsksNothing)
{
    const QList<QUrl> input{QUrl::fromLocalFile(tree.path("local.txt")), QUrl::fromLocalFile(tree.path("inner"))};
    bool done = false;
    // Uses a plain lambda instead of record(), which posts its result to a queue and would hide
    // whether the answer came within the call. The check of done right after it relies on this.
    chain->resolveVirtualURLsToTemporaryFiles(input, QStringLiteral("view"), [&](QList<QUrl> urls, PLMOptionalError) {
        EXPECT_EQ(urls, input);
        done = true;
    });
    EXPECT_TRUE(done); // at once
    EXPECT_TRUE(host.tasks.isEmpty());
    EXPECT_EQ(host.downloadQuestions, 0);
}

TEST_F(StagingChainTest, RemoteFilesDownloadOneAfterAnotherAfterOneQuestion)
{
    const Outcome outcome = stage(
        {PLMTestFakeRemote::url("/one.txt"), PLMTestFakeRemote::url("/two.txt"), PLMTestFakeRemote::url("/three.txt")});
    ASSERT_FALSE(outcome.error);
    // The single question covers the whole list of three files, not one file each.
    EXPECT_EQ(host.downloadQuestions, 1);
    EXPECT_EQ(remote->mostAtOnce(), 1);
    ASSERT_EQ(host.tasks.size(), 3);
    for (const RecordingHost::Task &task : host.tasks) {
        EXPECT_TRUE(task.identifier.startsWith(QLatin1String("Download ")));
        EXPECT_EQ(task.finish, QStringLiteral("Download complete"));
        // The last fraction a job reported, so a download that ends without reporting its full
        // size fails here.
        EXPECT_EQ(task.progress, 1.0);
    }
    // One root per file.
    QSet<QUrl> roots;
    // The set drops equal roots, so a size of 3 proves three different folders. Separate roots let
    // one staged file be cleaned up without taking another with it.
    for (const QUrl &url : outcome.urls) {
        roots.insert(*PLMManagedTemporaryRootForURL(url));
    }
    EXPECT_EQ(roots.size(), 3);
}

// Lets the first of three downloads succeed and stops the second, or declines the question
// altogether. In each case the answer has no URLs, what was staged before is removed and the third
// download never begins.
TEST_F(StagingChainTest, DeclinedOrFailedRemoteStagingLeavesNothing)
{
    struct Case {
        const char *name;
        bool proceed;
        qint64 errorCode;
        bool cancelSecond;
        std::optional<qint64> expectedCode; // none: the answer is "nothing"
        QString secondFinish;
    };
    // Declining and cancelling are the user's choice and end without an error. A server failure
    // passes its own code through unchanged, for example 530 in and 530 out. A code of 0 in the
    // script means no failure.
    const QList<Case> cases = {
        {"declined", false, 0, false, std::nullopt, {}},
        {"login refused", true, 530, false, 530, QStringLiteral("Download failed")},
        {"not logged in", true, 531, false, 531, QStringLiteral("Download failed")},
        {"quota", true, 544, false, 544, QStringLiteral("Download failed")},
        {"no data connection", true, 546, false, 546, QStringLiteral("Download failed")},
        {"not found", true, 550, false, 550, QStringLiteral("Download failed")},
        {"second cancelled", true, 0, true, std::nullopt, QStringLiteral("Download cancelled")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new remote for each case drops the old script and starts requested() and written()
        // empty. The host holds a raw pointer, so it has to be pointed at the new object before
        // the chain runs.
        remote = std::make_unique<PLMTestFakeRemote>(tree.path("server"));
        host.remote = remote.get();
        host.tasks.clear();
        host.proceed = c.proceed;
        PLMTestFakeRemote::Script second;
        second.errorCode = c.errorCode;
        second.waitForCancel = c.cancelSecond;
        second.latency = std::chrono::milliseconds(20);
        remote->script("/two.txt", second);
        Outcome outcome;
        chain->resolveVirtualURLsToTemporaryFiles({PLMTestFakeRemote::url("/one.txt"),
                                                   PLMTestFakeRemote::url("/two.txt"),
                                                   PLMTestFakeRemote::url("/three.txt")},
                                                  QStringLiteral("open"), record(outcome));
        if (c.cancelSecond) {
            // Two written files mean that the second download is under way. Cancelling earlier
            // could find no second task at all, and tasks[1] would be out of range.
            ASSERT_TRUE(PLMWaitFor([&] { return remote->written().size() == 2; }));
            ASSERT_EQ(host.tasks.size(), 2);
            host.tasks[1].cancel();
        }
        ASSERT_TRUE(PLMWaitFor([&] { return outcome.done; }));
        EXPECT_TRUE(outcome.urls.isEmpty());
        EXPECT_EQ(outcome.error.has_value(), c.expectedCode.has_value());
        if (c.expectedCode && outcome.error) {
            EXPECT_EQ(outcome.error->code(), *c.expectedCode);
        }
        // After a "no", the remote hasn't been contacted and no job was shown, so the question
        // really comes before the work.
        if (!c.proceed) {
            EXPECT_TRUE(remote->requested().isEmpty());
            EXPECT_TRUE(host.tasks.isEmpty());
        } else {
            ASSERT_EQ(host.tasks.size(), 2); // the third never starts
            EXPECT_EQ(host.tasks.at(1).finish, c.secondFinish);
        }
        // The first file's root and the partial second went.
        EXPECT_TRUE(PLMWaitFor([] { return stagedEntries().isEmpty(); })) << stagedEntries().join(u' ').toStdString();
    }
}

// Names from a server or a device must not choose where a file lands. A bad remote name is
// replaced by a safe one and the download still succeeds, while a bad device name fails the stage.
TEST_F(StagingChainTest, HostileNamesNeverLeaveTheirRoot)
{
    struct Case {
        const char *name;
        QByteArray encodedPath;
    };
    // The paths are percent-encoded, so a separator can hide inside one part: "/..%2Fx" decodes to
    // the name "../x", and "/a%2Fb" to "a/b".
    const QList<Case> cases = {
        {"dot dot", "/.."}, {"dot dot slash", "/..%2Fx"}, {"slash", "/a%2Fb"}, {"empty", "/"}, {"NUL", "/a%00b"},
        {"dot", "/."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestFakeRemote::Script script;
        // The content carries the name of the case, so reading it back proves that this very
        // download was written and not a leftover of an earlier one.
        script.content = QByteArray("hostile ") + c.name;
        remote->script(c.encodedPath, script);
        const Outcome outcome = stage({PLMTestFakeRemote::url(c.encodedPath)});
        ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription().toStdString();
        ASSERT_EQ(outcome.urls.size(), 1);
        const std::optional<QUrl> root = PLMManagedTemporaryRootForURL(outcome.urls.first());
        ASSERT_TRUE(root);
        const QString path = outcome.urls.first().toLocalFile();
        // The file must sit directly in its root. A path that merely begins with the root could
        // still hold extra folders or "..".
        EXPECT_EQ(QFileInfo(path).path(), root->toLocalFile());
        EXPECT_TRUE(PLMIsSafeFileName(QFileInfo(path).fileName()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), *script.content);
        PLMCleanupManagedTemporaryURLsNow(outcome.urls);
    }
    EXPECT_TRUE(stagedEntries().isEmpty()) << stagedEntries().join(u' ').toStdString();

    // A device that reports names leading out of its folder stages nothing.
    const QStringList deviceNames{QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"), QString(),
                                  QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))};
    for (const QString &name : deviceNames) {
        SCOPED_TRACE(name.toStdString());
        const QUrl device(QStringLiteral("plm-device://phone-1/DCIM/photo.jpg"));
        // The key is the same in each round, so insert() replaces the previous name.
        host.deviceNames.insert(device, name);
        host.tasks.clear();
        // The local item in front is fine by itself, yet the whole answer becomes an error: there
        // is no partly staged list.
        const Outcome outcome = stage({QUrl::fromLocalFile(tree.path("local.txt")), device});
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), PLMDeviceStagingIncompleteError);
        ASSERT_EQ(host.tasks.size(), 1);
        EXPECT_EQ(host.tasks.first().finish, QStringLiteral("Device staging failed"));
        EXPECT_TRUE(PLMWaitFor([] { return stagedEntries().isEmpty(); }));
    }
}

TEST_F(StagingChainTest, StagedScriptLosesItsExecuteBits)
{
    tree.file("server/run.sh", "#!/bin/sh\necho hi\n");
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("server/run.sh")).constData(), 0755), 0);
    PLMTestFakeRemote::Script setuid;
    // The literal is split because a hex escape takes in all hex digits that follow. Written in
    // one piece, "\x7fELF" would read the E as part of the number.
    setuid.content = QByteArray("\x7f"
                                "ELF");
    // setuid and setgid (06000) on top of rwxr-xr-x (0755), so the special bits are tested along
    // with the execute bits.
    setuid.mode = 06755;
    remote->script("/tool", setuid);
    const Outcome outcome = stage({PLMTestFakeRemote::url("/run.sh"), PLMTestFakeRemote::url("/tool"),
                                   QUrl::fromLocalFile(tree.path("local.txt"))});
    ASSERT_FALSE(outcome.error);
    ASSERT_EQ(outcome.urls.size(), 3);
    // Only the two staged files are checked. The third answer is the user's own local file, passed
    // through as it is.
    for (qsizetype i = 0; i < 2; ++i) {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(outcome.urls.at(i).toLocalFile()).constData(), &info), 0);
        // 07111 covers setuid, setgid and sticky (07000) and the three execute bits (0111). A mode
        // of 0644 gives 0 here, one of 0755 gives 0111.
        EXPECT_EQ(info.st_mode & 07111, 0) << std::oct << info.st_mode;
    }
}

TEST_F(StagingChainTest, ItemLargerThanTheFreeSpaceFailsBeforeStaging)
{
    const QUrl huge = PLMTestFakeRemote::url("/one.txt");
    // 2^60 bytes is one exbibyte, more than an ordinary disk has free. The real file holds three
    // bytes, so the failure comes from the reported size alone.
    host.sizes.insert(huge, quint64(1) << 60);
    const Outcome outcome = stage({huge});
    ASSERT_TRUE(outcome.error);
    const QString message = outcome.error->localizedDescription();
    EXPECT_TRUE(message.contains(QLatin1String("one.txt"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("free"))) << message.toStdString();
    // The size check precedes the question, so the user isn't asked about a download that can't
    // fit.
    EXPECT_EQ(host.downloadQuestions, 0);
    EXPECT_TRUE(remote->requested().isEmpty());
}

// Encrypted archives made here: each asks once and retries once.
TEST_F(StagingChainTest, EncryptedArchiveAsksOnceAndRetriesOnce)
{
    ASSERT_TRUE(run(QStringLiteral("zip"),
                    {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("secret"), tree.path("locked.zip"),
                     QStringLiteral("a.txt")},
                    tree.path("inner")));
    ASSERT_TRUE(run(QStringLiteral("7zz"),
                    {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-psecret"), tree.path("locked.7z"),
                     QStringLiteral("a.txt")},
                    tree.path("inner")));
    // questions counts the prompts for the whole run, first try and retry together. It stays 1 for
    // a wrong password, because the failed retry does not ask again.
    struct Case {
        const char *name;
        const char *archive;
        std::optional<QString> password;
        bool cancelTask;
        int questions;
        std::optional<qint64> code; // none: success, or nothing after a cancel
        bool staged;
    };
    // The two error codes tell the endings apart: "required" when the prompt gave no password,
    // "password error" when one was given and the retry failed with it. The cancelled task ends
    // before a question is reached, hence 0 questions and no error.
    const QList<Case> cases = {
        {"zip, question cancelled", "locked.zip", std::nullopt, false, 1, PLMArchivePasswordRequiredError, false},
        {"zip, empty password", "locked.zip", QString(), false, 1, PLMArchivePasswordRequiredError, false},
        {"zip, right password", "locked.zip", QStringLiteral("secret"), false, 1, std::nullopt, true},
        {"zip, wrong password", "locked.zip", QStringLiteral("wrong"), false, 1, kPLMArchivePasswordError, false},
        {"7z, question cancelled", "locked.7z", std::nullopt, false, 1, PLMArchivePasswordRequiredError, false},
        {"7z, right password", "locked.7z", QStringLiteral("secret"), false, 1, std::nullopt, true},
        {"7z, wrong password", "locked.7z", QStringLiteral("wrong"), false, 1, kPLMArchivePasswordError, false},
        {"zip, task cancelled", "locked.zip", QStringLiteral("secret"), true, 0, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl archive = QUrl::fromLocalFile(tree.path(QString::fromLatin1(c.archive)));
        // Stored passwords outlive a single stage. Without this reset, "secret" from an earlier
        // case would open the archive at the first try and the prompt would never be seen.
        PLMArchiveLocations::setPassword({}, archive);
        host.tasks.clear();
        host.passwordQuestions = 0;
        host.password = c.password;
        host.cancelOnAttach = c.cancelTask;
        const Outcome outcome = stage({archiveEntry(QString::fromLatin1(c.archive), QStringLiteral("a.txt"))});
        host.cancelOnAttach = false;
        EXPECT_EQ(host.passwordQuestions, c.questions);
        EXPECT_EQ(outcome.error.has_value(), c.code.has_value())
            << (outcome.error ? outcome.error->localizedDescription().toStdString() : std::string());
        if (c.code && outcome.error) {
            EXPECT_EQ(outcome.error->code(), *c.code) << outcome.error->localizedDescription().toStdString();
        }
        EXPECT_EQ(!outcome.urls.isEmpty(), c.staged);
        if (c.staged) {
            QFile file(outcome.urls.first().toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("in the archive"));
            // The first attempt and the retry are two separate jobs, so a success after a prompt
            // leaves two records, the first of them ending in a request for the password.
            ASSERT_EQ(host.tasks.size(), 2);
            EXPECT_EQ(host.tasks.at(0).finish, QStringLiteral("Archive password required"));
            EXPECT_EQ(host.tasks.at(1).detail, QStringLiteral("Retrying with password"));
            EXPECT_EQ(host.tasks.at(1).finish, QStringLiteral("Archive staging complete"));
        }
        if (c.cancelTask) {
            // One record shows that a cancelled first attempt doesn't lead to a retry, although a
            // correct password was on hand.
            ASSERT_EQ(host.tasks.size(), 1);
            EXPECT_EQ(host.tasks.first().finish, QStringLiteral("Archive staging cancelled"));
        }
        PLMCleanupManagedTemporaryURLsNow(outcome.urls);
        PLMArchiveLocations::setPassword({}, archive);
        EXPECT_TRUE(PLMWaitFor([] { return stagedEntries().isEmpty(); })) << stagedEntries().join(u' ').toStdString();
    }
}

// Calls the archive stage directly, without the rest of the chain, with one local item and one
// archive entry.
TEST_F(StagingChainTest, ArchiveStageReportsItsItems)
{
    const QUrl local = QUrl::fromLocalFile(tree.path("local.txt"));
    Outcome outcome;
    chain->resolveArchiveEntryURLsToTemporaryFiles({local, archiveEntry(QStringLiteral("plain.zip"), "a.txt")},
                                                   record(outcome));
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.done; }, std::chrono::seconds(30)));
    ASSERT_EQ(host.tasks.size(), 1);
    // The title counts archive entries only: two URLs go in, one of them local, so it says 1 and
    // uses the singular.
    EXPECT_EQ(host.tasks.first().title, QStringLiteral("Preparing 1 archive item"));
    EXPECT_EQ(host.tasks.first().type, QStringLiteral("Archive"));
    // The last fraction the job reported. Finishing arrives as a separate signal that sets finish
    // and leaves progress as it was.
    EXPECT_EQ(host.tasks.first().progress, 0.5);
    ASSERT_EQ(outcome.urls.size(), 2);
    EXPECT_EQ(outcome.urls.first(), local);

    // A missing entry fails and removes nothing of the user's.
    Outcome missing;
    // One entry exists and one doesn't, and the stage still fails as a whole.
    chain->resolveArchiveEntryURLsToTemporaryFiles(
        {archiveEntry(QStringLiteral("plain.zip"), "a.txt"), archiveEntry(QStringLiteral("plain.zip"), "gone.txt")},
        record(missing));
    ASSERT_TRUE(PLMWaitFor([&] { return missing.done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(missing.error);
    // The list wasn't cleared after the first stage, so last() is needed to reach the job of this
    // one.
    EXPECT_EQ(host.tasks.last().title, QStringLiteral("Preparing 2 archive items"));
    EXPECT_EQ(host.tasks.last().finish, QStringLiteral("Archive staging failed"));
    EXPECT_TRUE(QFile::exists(tree.path("plain.zip")));
}

// Checks which folder cleanup may delete for a given URL. The root is passed in, so the rule is
// tested on paths alone. No value means the URL isn't managed and must be left alone.
TEST(StagingRules, ManagedRootOfAURL)
{
    const QString root = QStringLiteral("/home/u/.cache/PelmarFileManager/Staging");
    struct Case {
        const char *name;
        QUrl url;
        std::optional<QString> expected;
    };
    const QString uuid = QStringLiteral("/RemoteFiles/0F3C0D1E-1111-2222-3333-444455556666");
    // Under RemoteFiles, DeviceTemp and Share the managed folder is one level further down, so
    // ".../Share/U/dir/" gives ".../Share/U". Archive folders sit directly in the root and need
    // something after the prefix. "Climbing out" resolves to a path above the root, and "StagingX"
    // shares only the first letters with it.
    const QList<Case> cases = {
        {"file in a remote folder", QUrl::fromLocalFile(root + uuid + QStringLiteral("/a.txt")), root + uuid},
        {"two levels down", QUrl::fromLocalFile(root + uuid + QStringLiteral("/d/e.txt")), root + uuid},
        {"the UUID folder itself", QUrl::fromLocalFile(root + uuid), root + uuid},
        {"the area itself", QUrl::fromLocalFile(root + QStringLiteral("/RemoteFiles")), std::nullopt},
        {"device folder", QUrl::fromLocalFile(root + QStringLiteral("/DeviceTemp/U/x")),
         root + QStringLiteral("/DeviceTemp/U")},
        {"share folder", QUrl::fromLocalFile(root + QStringLiteral("/Share/U/dir/")),
         root + QStringLiteral("/Share/U")},
        {"archive entry folder", QUrl::fromLocalFile(root + QStringLiteral("/plm-archive-open-U/a/b.txt")),
         root + QStringLiteral("/plm-archive-open-U")},
        {"whole archive folder", QUrl::fromLocalFile(root + QStringLiteral("/plm-archive-U/b")),
         root + QStringLiteral("/plm-archive-U")},
        {"bare prefix", QUrl::fromLocalFile(root + QStringLiteral("/plm-archive-")), std::nullopt},
        {"bare entry prefix", QUrl::fromLocalFile(root + QStringLiteral("/plm-archive-open-")), std::nullopt},
        {"another folder of the root", QUrl::fromLocalFile(root + QStringLiteral("/Other/U/x")), std::nullopt},
        {"the root", QUrl::fromLocalFile(root), std::nullopt},
        {"climbing out", QUrl::fromLocalFile(root + QStringLiteral("/RemoteFiles/../../x/y")), std::nullopt},
        {"beside the root", QUrl::fromLocalFile(root + QStringLiteral("X/RemoteFiles/U/a")), std::nullopt},
        {"a user's file", QUrl::fromLocalFile(QStringLiteral("/home/u/RemoteFiles/U/a")), std::nullopt},
        {"not a file URL", QUrl(QStringLiteral("plm-device://phone") + root + uuid), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> found = PLMManagedTemporaryRootForURL(c.url, root);
        // Stops the test if only one side has a value, so reading *c.expected below is valid
        // whenever found is set.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->toLocalFile(), *c.expected);
        }
    }
}

// Works on a staging folder inside its own tree and passes it as the root, so the real staging
// directory isn't involved.
TEST(StagingRules, CleanupRemovesOnlyManagedFoldersAndFollowsNoLink)
{
    PLMTestTree tree;
    tree.file("staging/RemoteFiles/U1/a.txt", "a")
        .file("staging/plm-archive-open-U2/x/b.txt", "b")
        .file("staging/keep.txt", "keep")
        .file("outside/precious.txt", "precious");
    const QString root = tree.path("staging");
    // A link planted as a UUID folder: the link goes, never what it leads to.
    ASSERT_EQ(::symlink(QFile::encodeName(tree.path("outside")).constData(),
                        QFile::encodeName(root + QStringLiteral("/DeviceTemp")).constData()),
              0);
    // Mixes two managed files, a path through the link, a repeat of the first URL whose folder may
    // already be gone, a file lying loose in the root and one outside it. Only the managed folders
    // may go.
    PLMCleanupManagedTemporaryURLsNow({QUrl::fromLocalFile(root + QStringLiteral("/RemoteFiles/U1/a.txt")),
                                       QUrl::fromLocalFile(root + QStringLiteral("/plm-archive-open-U2/x/b.txt")),
                                       QUrl::fromLocalFile(root + QStringLiteral("/DeviceTemp/precious.txt")),
                                       QUrl::fromLocalFile(root + QStringLiteral("/RemoteFiles/U1/a.txt")),
                                       QUrl::fromLocalFile(root + QStringLiteral("/keep.txt")),
                                       QUrl::fromLocalFile(tree.path("outside/precious.txt"))},
                                      root);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/RemoteFiles/U1")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/plm-archive-open-U2")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("outside/precious.txt")));
    // Once more: nothing left to remove, nothing happens.
    PLMCleanupManagedTemporaryURLsNow({QUrl::fromLocalFile(root + QStringLiteral("/RemoteFiles/U1/a.txt"))}, root);
}

// Turns what a download reports into a fraction for display, where negative values stand for
// "unknown".
TEST(StagingRules, DownloadProgress)
{
    struct Case {
        double fraction;
        qint64 completed;
        qint64 total;
        double expected;
    };
    // A fraction of 0 or more wins over the byte counts and is capped at 1: 0.4 with 99 of 100
    // stays 0.4, and 1.7 becomes 1.0. Otherwise the bytes decide, so 25 of 100 gives 0.25 and 150
    // of 100 is capped at 1.0. With no bytes counted yet, or no known total, the result is 0.03.
    const QList<Case> cases = {
        {-1, -1, -1, 0.03},  {-1, 0, 100, 0.03}, {-1, 150, 100, 1.0}, {-1, 25, 100, 0.25},
        {0.4, 99, 100, 0.4}, {0, 50, 100, 0.0},  {1.7, 0, 0, 1.0},    {-1, -5, 100, 0.03},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(PLMStagingDownloadProgress(c.fraction, c.completed, c.total), c.expected)
            << c.fraction << " " << c.completed << "/" << c.total;
    }
}

TEST(StagingRules, PasswordRelatedErrors)
{
    struct Case {
        PLMErrorValue error;
        bool expected;
    };
    // In the first case the code alone is enough, though the text says nothing of passwords. The
    // others share code 1701, so only their text decides; an upper-case "DATA ERROR" counts too,
    // while a missing item does not.
    const QList<Case> cases = {
        {PLMError(kPLMArchivePasswordError, QStringLiteral("Nothing in particular")), true},
        {PLMError(1701, QStringLiteral("Wrong password?")), true},
        {PLMError(1701, QStringLiteral("DATA ERROR in a.txt")), true},
        {PLMError(1701, QStringLiteral("wrong pass phrase")), true},
        {PLMError(1701, QStringLiteral("Authentication failed")), true},
        {PLMError(1701, QStringLiteral("Extracted item not found: a.txt")), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMArchiveErrorLooksPasswordRelated(c.error), c.expected)
            << c.error.localizedDescription().toStdString();
    }
}

} // namespace
