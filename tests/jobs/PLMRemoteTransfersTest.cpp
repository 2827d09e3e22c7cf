// SPDX-License-Identifier: GPL-3.0-or-later
// Download and upload batches against the scripted fake connection: names
// from the server, failures at every step, cancels, conflicts, special files,
// and the texts and progress a batch shows.
#include "jobs/remote/PLMRemoteTransfers.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "jobs/PLMJob.h"
#include "jobs/remote/PLMRemoteTransferBatch.h"
#include "platform/PLMSafeName.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Runs download and upload batches between a test tree's "server" folder, served by a scripted
// fake connection, and local folders beside it, then checks the files on disk, the callback's
// outcome and what the recording host was told. Tables for the pure text and progress functions
// come first. The fixture's `download` and `upload` start a batch and wait for its end; tests that
// step in midway call the transfers directly, wait for a sign from the fake or the host, and then
// write a file or cancel. The host starts the jobs it is shown and answers the overwrite question
// at once from `proceed`. Scripts set on the fake make chosen paths and operations fail, stall or
// report progress.
QUrl fake(const char *path)
{
    return PLMTestFakeRemote::url(path);
}

// The trailing slash makes the URL name a folder. The fixture's `local()` adds none.
QUrl localFolder(const QString &path)
{
    return QUrl::fromLocalFile(path + u'/');
}

// Every entry below `root`, relative, links not followed.
QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    // Hidden and System bring in dot files, broken links and pipes, so a leftover part file shows
    // up in the exact lists the tests compare with.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(QDir(root).relativeFilePath(it.next()));
    }
    // QDirIterator promises no order. Sorting goes by character code: "." comes before "_", and
    // "_" before lower-case letters.
    entries.sort();
    return entries;
}

class RecordingHost final : public PLMRemoteTransferHost
{
public:
    // Connects to the job's signals before starting it, so the first reports are not missed. Type
    // and identifier are copied because the tests read them after the end, when the job may be
    // gone.
    void showRemoteTransferJob(PLMJob *job, const QString &title) override
    {
        identifier = job->identifier();
        type = job->type();
        beginTitle = title;
        this->job = job;
        // The lambdas hold `this`, so the host must outlive the job. The job as context object
        // ends the connections with it.
        QObject::connect(job, &PLMJob::progressed, job,
                         [this](const PLMJobProgress &progress) { shown.append(progress); });
        QObject::connect(job, &PLMJob::finished, job,
                         [this](const PLMOptionalError &, const QString &title, bool) { finished.append(title); });
        QObject::connect(job, &PLMJob::changedFoldersSettled, job, [this](const QList<QUrl> &folders) {
            // A new signal replaces the list instead of adding to it. Stripping the slashes makes
            // "/in/" and "/in" compare equal.
            settled.clear();
            for (const QUrl &folder : folders) {
                settled.append(folder.adjusted(QUrl::StripTrailingSlash).toString());
            }
            settled.sort();
        });
        job->start();
    }
    void confirmRemoteOverwriteCount(quint64 count, const QString &action, std::function<void(bool)> answer) override
    {
        // A batch without conflicts may ask with a count of 0. That is let through unrecorded, so
        // an empty `questions` means that nothing existing was in the way.
        if (count == 0) {
            answer(true);
            return;
        }
        questions.append({count, action});
        answer(proceed);
    }
    void showRemoteTransferError(const PLMErrorValue &error) override { errors.append(error); }

    // What the window's Cancel does.
    void cancelTask()
    {
        // A QPointer turns null when the job is deleted, so a late cancel does nothing.
        if (job) {
            job->cancel();
        }
    }

    QString identifier;
    QString type;
    QString beginTitle;
    QPointer<PLMJob> job;
    QList<PLMJobProgress> shown;
    QStringList finished;
    // The folders the job's end named, without trailing slashes, sorted.
    QStringList settled;
    QList<std::pair<quint64, QString>> questions;
    // The answer to the next overwrite question. Tests that want a refusal set it before they
    // start the batch.
    bool proceed = true;
    QList<PLMErrorValue> errors;
};

class PLMRemoteTransfersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.folder("server").folder("local");
        remote = std::make_unique<PLMTestFakeRemote>(tree.path("server"));
        // The transfers refer to the host and the fake without owning them.
        transfers = std::make_unique<PLMRemoteTransfers>(host, *remote);
    }

    // `done` is needed beside the error, because a batch that succeeded and one that has not ended
    // both have none.
    struct Outcome {
        bool done = false;
        PLMRemoteTransferResult result;
        PLMOptionalError error;
    };

    // Runs a whole batch into "local" and returns after its callback. With `move` the originals
    // are deleted as well. A test that has to act during the batch cannot use this, since it
    // blocks until the end.
    Outcome download(const QList<QUrl> &sources, bool move = false, const QHash<QUrl, PLMItemRef> &listed = {})
    {
        Outcome outcome;
        transfers->downloadToLocalFolder(sources, listed, localFolder(tree.path("local")), move,
                                         [&outcome](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                                             outcome = {true, result, std::move(error)};
                                         });
        // EXPECT, because a function that returns a value cannot use ASSERT. After a timeout the
        // outcome has no error, so the failure recorded here is what tells it from a success.
        EXPECT_TRUE(PLMWaitFor([&] { return outcome.done; }, 20s));
        return outcome;
    }

    // The counterpart for uploads into a folder of the connection. `verb` only shapes the batch's
    // title and type word.
    Outcome upload(const QList<QUrl> &local, const QUrl &folder, const QString &verb = QStringLiteral("Copying"))
    {
        Outcome outcome;
        transfers->uploadToConnectionFolder(local, folder, verb,
                                            [&outcome](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                                                outcome = {true, result, std::move(error)};
                                            });
        EXPECT_TRUE(PLMWaitFor([&] { return outcome.done; }, 20s));
        return outcome;
    }

    QUrl local(const QString &relative) const { return QUrl::fromLocalFile(tree.path(relative)); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // transfers go before the fake and the host they refer to, and the tree on disk goes last.
    PLMTestTree tree;
    RecordingHost host;
    std::unique_ptr<PLMTestFakeRemote> remote;
    std::unique_ptr<PLMRemoteTransfers> transfers;
};

// MARK: texts and progress

TEST(PLMRemoteTransferTexts, TitlesAndTypeWords)
{
    const QList<QUrl> one{QUrl(QStringLiteral("plm-connection://c/a/report.pdf"))};
    const QList<QUrl> two{QUrl(QStringLiteral("file:///x/a")), QUrl(QStringLiteral("file:///x/b"))};
    const QList<QUrl> folder{QUrl(QStringLiteral("plm-connection://c/a/photos/"))};
    // One source is titled by its last path component, several by their count, and a connection's
    // root, which has no name, by "item". The total is added once discovery is complete, also for
    // 0 files, with the singular for 1. An empty verb gives the texts of "Uploading".
    struct Case {
        QList<QUrl> urls;
        QString verb;
        quint64 files;
        bool discovered;
        QString title;
        QString type;
    } cases[] = {
        {one, QStringLiteral("Uploading"), 0, false, QStringLiteral("Uploading report.pdf"), QStringLiteral("Upload")},
        {one, QStringLiteral("Uploading"), 1, true, QStringLiteral("Uploading report.pdf (total 1 file)"),
         QStringLiteral("Upload")},
        {two, QStringLiteral("Copying"), 0, false, QStringLiteral("Copying 2 items"), QStringLiteral("Copy")},
        {two, QStringLiteral("Moving"), 3, true, QStringLiteral("Moving 2 items (total 3 files)"),
         QStringLiteral("Move")},
        {folder, QStringLiteral("Creating"), 0, true, QStringLiteral("Creating photos (total 0 files)"),
         QStringLiteral("Create")},
        {one, QString(), 0, false, QStringLiteral("Uploading report.pdf"), QStringLiteral("Upload")},
        {{QUrl(QStringLiteral("plm-connection://c/"))},
         QStringLiteral("Copying"),
         0,
         false,
         QStringLiteral("Copying item"),
         QStringLiteral("Copy")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMRemoteTransferTitle(c.urls, c.verb, c.files, c.discovered), c.title) << c.title.toStdString();
        EXPECT_EQ(PLMRemoteTransferTypeForOperationName(c.verb), c.type) << c.verb.toStdString();
    }
}

// A single-file upload names its task by its title, and anything it does
// not know is a copy (a batch's verb falls back to an upload instead).
TEST(PLMRemoteTransferTexts, SingleUploadTypeWords)
{
    const struct {
        const char *title;
        const char *type;
    } cases[] = {
        {"Creating notes.txt", "Create"},
        {"Uploading file", "Upload"},
        {"Moving a", "Move"},
        {"Copying a", "Copy"},
        {"Saving a", "Copy"},
        {"", "Copy"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMSingleUploadTypeForTitle(QString::fromUtf8(c.title)), QString::fromUtf8(c.type)) << c.title;
    }
}

TEST(PLMRemoteTransferTexts, ItemLine)
{
    // Before discovery the line counts the selection. Afterwards it counts files, or items where
    // there are no files, and it is empty when there are no items at all. The entry under way
    // counts as the current one: with 0 of 1 files completed and a file active the line says "1 of
    // 1".
    struct Case {
        quint64 top, completedItems, totalItems, completedFiles, totalFiles;
        bool discovered, activeFile, active;
        QString line;
    } cases[] = {
        {1, 0, 1, 0, 0, false, false, false, QStringLiteral("Selected: 1 item")},
        {3, 0, 3, 0, 0, false, false, false, QStringLiteral("Selected: 3 items")},
        {1, 0, 1, 0, 1, true, false, false, QStringLiteral("Files: 0 of 1")},
        {1, 0, 1, 0, 1, true, true, true, QStringLiteral("Files: 1 of 1")},
        // Active, but on a folder: no file is counted yet.
        {1, 0, 3, 0, 2, true, false, true, QStringLiteral("Files: 0 of 2")},
        // Never beyond the total.
        {1, 2, 2, 2, 2, true, true, true, QStringLiteral("Files: 2 of 2")},
        {1, 0, 1, 0, 0, true, false, false, QStringLiteral("Items: 0 of 1")},
        {1, 0, 1, 0, 0, true, false, true, QStringLiteral("Items: 1 of 1")},
        {0, 0, 0, 0, 0, true, false, true, QString()},
    };
    for (const Case &c : cases) {
        PLMRemoteTransferBatch batch;
        batch.topLevelItems = c.top;
        batch.completedItems = c.completedItems;
        batch.totalItems = c.totalItems;
        batch.completedFiles = c.completedFiles;
        batch.totalFiles = c.totalFiles;
        batch.discoveryComplete = c.discovered;
        batch.activeFile = c.activeFile;
        EXPECT_EQ(PLMRemoteTransferItemLine(batch, c.active), c.line) << c.line.toStdString();
    }
}

TEST(PLMRemoteTransferTexts, ProgressCapsBytesAndCreepsWithoutTotals)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    // Bytes come first: 20 completed plus 30 of the current file make 50 of 100, hence 0.5, while
    // 60 plus 70 is cut to 100. Without bytes the items count, with the current one in part: (1 +
    // 0.5) / 2 is 0.75. A file progress of -1 means that no fraction was reported; an active item
    // then creeps from 0.03 to 0.13 after six seconds and stops at 0.30.
    struct Case {
        const char *name;
        quint64 completedItems, totalItems, completedBytes, totalBytes;
        quint64 currentBytes, currentTotal;
        double fileProgress;
        bool active;
        qint64 secondsIn;
        double progress;
        quint64 shown, total;
    } cases[] = {
        {"bytes capped at the total", 1, 2, 60, 100, 70, 80, 0.9, true, 0, 1.0, 100, 100},
        {"bytes of the batch", 0, 2, 20, 100, 30, 50, 0.6, true, 0, 0.5, 50, 100},
        {"file total without a batch total", 0, 1, 0, 0, 10, 40, 0.25, true, 0, 0.25, 10, 40},
        {"creeping at the start", 0, 1, 0, 0, 0, 0, -1, true, 0, 0.03, 0, 0},
        {"creeping after six seconds", 0, 1, 0, 0, 0, 0, -1, true, 6, 0.13, 0, 0},
        {"creeping stops at 0.30", 0, 1, 0, 0, 0, 0, -1, true, 600, 0.30, 0, 0},
        {"a reported fraction wins", 1, 2, 0, 0, 0, 0, 0.5, true, 600, 0.75, 0, 0},
        {"nothing active", 1, 4, 0, 0, 0, 0, -1, false, 600, 0.25, 0, 0},
        {"no items", 0, 0, 0, 0, 0, 0, -1, true, 0, 0.0, 0, 0},
    };
    for (const Case &c : cases) {
        PLMRemoteTransferBatch batch;
        batch.completedItems = c.completedItems;
        batch.totalItems = c.totalItems;
        batch.completedBytes = c.completedBytes;
        batch.totalBytes = c.totalBytes;
        batch.startedAt = start;
        // The current time is passed in, so the creeping cases need no waiting and give the same
        // result on each run.
        const PLMRemoteTransferProgress progress = PLMComputeRemoteTransferProgress(
            batch, c.currentBytes, c.currentTotal, c.fileProgress, c.active, start.addSecs(c.secondsIn));
        EXPECT_NEAR(progress.progress, c.progress, 1e-9) << c.name;
        EXPECT_EQ(progress.bytesShown, c.shown) << c.name;
        EXPECT_EQ(progress.byteTotal, c.total) << c.name;
    }
}

TEST(PLMRemoteTransferTexts, PerFileRule)
{
    // A reported fraction wins and is capped at 1. Otherwise bytes are divided by the known size
    // (50 / 200 = 0.25) or by the reported total (30 / 60 = 0.5), and with neither the file shows
    // 0.03. The finished size takes the known size first, then the reported total, then the bytes
    // that arrived.
    struct Case {
        const char *name;
        quint64 knownSize;
        double fraction;
        qint64 completed, total;
        double shown;
        quint64 finishedBytes;
    } cases[] = {
        {"a fraction is taken as it is", 100, 0.4, 40, 100, 0.4, 100},
        {"a fraction above 1 is capped", 100, 1.5, 150, 100, 1.0, 100},
        {"bytes over the known size", 200, -1, 50, 0, 0.25, 200},
        {"bytes over a reported total", 0, -1, 30, 60, 0.5, 60},
        {"nothing known", 0, -1, 0, 0, 0.03, 0},
        {"negative bytes count as none", 0, -1, -5, 0, 0.03, 0},
        {"only bytes: they are what arrived", 0, -1, 77, 0, 0.03, 77},
    };
    for (const Case &c : cases) {
        // A fresh object for each case, because finishedBytes draws on what the reports before it
        // brought: the 60 and the 77 come from there.
        PLMRemoteFileProgress file{0, c.knownSize};
        EXPECT_NEAR(file.report(c.fraction, c.completed, c.total), c.shown, 1e-9) << c.name;
        EXPECT_EQ(file.finishedBytes(0), c.finishedBytes) << c.name;
    }
}

TEST(PLMRemoteTransferTexts, CancellationIsNeverAFailure)
{
    const PLMErrorValue error = PLMRemoteTransferCancelledError();
    EXPECT_EQ(error.code(), -999);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Transfer cancelled."));
    // The download and upload tests below use this same check to tell a cancel from a failure.
    EXPECT_TRUE(PLMErrorIsCancellation(error));
}

TEST(PLMRemoteTransferTexts, UploadScanCountsSpecialFilesApart)
{
    PLMTestTree tree;
    tree.file("up/a.txt", QByteArray(10, 'a')).file("up/sub/b.txt", QByteArray(5, 'b')).folder("up/empty");
    tree.link("up/link", "a.txt");
    // A pipe stands for the special files. Reading one that has no writer would block, so the scan
    // must recognise it without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("up/pipe")).constData(), 0600), 0);
    const PLMLocalUploadScan scan = PLMScanLocalUploadItems({QUrl::fromLocalFile(tree.path("up"))});
    // up, a.txt, sub, b.txt, empty, link, pipe.
    EXPECT_EQ(scan.items, 7u);
    EXPECT_EQ(scan.files, 3u); // the link is a file of its own, never followed
    // 10 bytes of a.txt and 5 of b.txt. The link adds nothing, although a.txt, its target, has a
    // size.
    EXPECT_EQ(scan.bytes, 15u);
    EXPECT_EQ(scan.special, 1u);
}

// MARK: downloads

TEST_F(PLMRemoteTransfersTest, DownloadsAFolderInPlanOrder)
{
    tree.file("server/pub/a.txt", "alpha").file("server/pub/b.txt", "beta").folder("server/pub/empty");
    const Outcome outcome = download({fake("/pub/")});
    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription().toStdString();
    // Kept unsorted, since the order is what is tested: a folder comes before its content, as it
    // has to exist before files are written into it.
    QStringList made;
    for (const QUrl &url : outcome.result.created) {
        made.append(QDir(tree.path("local")).relativeFilePath(url.toLocalFile()));
    }
    EXPECT_EQ(made, (QStringList{"pub", "pub/a.txt", "pub/b.txt", "pub/empty"}));
    EXPECT_EQ(tree.read("local/pub/b.txt"), QByteArray("beta"));
    EXPECT_TRUE(host.questions.isEmpty());
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Copy complete")});
    EXPECT_EQ(host.type, QStringLiteral("Copy"));
    ASSERT_FALSE(host.shown.isEmpty());
    // Only the two files are counted, not the folders "pub" and "empty".
    EXPECT_EQ(host.shown.last().itemLine, QStringLiteral("Files: 2 of 2"));
    EXPECT_EQ(host.shown.last().fraction, 1.0);
    // No part file stays behind.
    EXPECT_EQ(entriesBelow(tree.path("local")), (QStringList{"pub", "pub/a.txt", "pub/b.txt", "pub/empty"}));
}

TEST_F(PLMRemoteTransfersTest, HostileNamesNeverLeaveTheTarget)
{
    struct Case {
        QStringList names;
        QStringList written; // below the target's "pub"
    } cases[] = {
        // An empty name takes its URL's last component.
        {{"..", "../x", "a/b", "", "/etc/passwd"}, {".._x", "__", "_etc_passwd", "a_b", "content-3"}},
        {{"."}, {"_"}},
    };
    // Runs on through both cases, so folders and content paths never repeat: the first case uses
    // /pub0 with content-0 to content-4, the second /pub5 with content-5. The empty name is the
    // fourth in its list, which makes its file "content-3".
    int n = 0;
    for (const Case &c : cases) {
        const QByteArray folder = "/pub" + QByteArray::number(n);
        tree.folder(QStringLiteral("server") + QString::fromLatin1(folder));
        QDir(tree.path("local")).removeRecursively();
        // The target lies one level below "local", so an entry that climbed out of it would land
        // where the loop over "local" sees it.
        tree.folder("local/target");
        for (const QString &name : c.names) {
            const QByteArray path = "/content-" + QByteArray::number(n++);
            PLMTestFakeRemote::Script script;
            script.content = "from " + name.toUtf8();
            remote->script(path, script);
            // The name exists only in the fake's listing and the script supplies the content, as
            // no real file could be called ".." or "a/b".
            remote->addListedItem(
                folder, PLMItem::itemWithName(name, fake(path.constData()), PLMItemKindFile, 0, {}, {}, std::nullopt));
        }
        Outcome outcome;
        transfers->downloadToLocalFolder({PLMTestFakeRemote::url(folder + '/')}, {},
                                         localFolder(tree.path("local/target")), false,
                                         [&outcome](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                                             outcome = {true, result, std::move(error)};
                                         });
        ASSERT_TRUE(PLMWaitFor([&] { return outcome.done; }, 20s));
        ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription().toStdString();
        const QString pub = QStringLiteral("local/target") + QString::fromLatin1(folder);
        EXPECT_EQ(entriesBelow(tree.path(pub)), c.written);
        for (const QString &entry : entriesBelow(tree.path("local"))) {
            EXPECT_TRUE(entry.startsWith(QLatin1String("target"))) << entry.toStdString();
        }
        // The mapped name is the one that holds the named item's bytes.
        EXPECT_EQ(tree.read(pub + u'/' + PLMSafeFileName(c.names.first())), "from " + c.names.first().toUtf8());
    }
    EXPECT_FALSE(QFile::exists(tree.path("x")));
}

TEST_F(PLMRemoteTransfersTest, TwoItemsForOneLocalNameStopBeforeAnythingIsWritten)
{
    // "a_b" is a plain name, and the listed "a/b" maps to the same one. The clash therefore shows
    // only after the mapping, and going on would let one file replace the other.
    tree.file("server/pub/a_b", "plain");
    remote->addListedItem(
        "/pub",
        PLMItem::itemWithName(QStringLiteral("a/b"), fake("/elsewhere"), PLMItemKindFile, 0, {}, {}, std::nullopt));
    const Outcome outcome = download({fake("/pub/")});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 516);
    EXPECT_EQ(outcome.error->localizedDescription(),
              QStringLiteral("More than one selected item would be named “a_b” in the destination."));
    // No download was asked for and, as the next check shows, not even the folder "pub" was made:
    // the plan is complete before the first write.
    EXPECT_TRUE(remote->requested().isEmpty());
    EXPECT_EQ(entriesBelow(tree.path("local")), QStringList());
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Copy failed")});
}

TEST_F(PLMRemoteTransfersTest, AServerLinkLoopStopsThePlan)
{
    // A server whose folder lists itself under another name.
    tree.file("server/loop/f.txt", "x");
    // The entry "again" leads back to /loop/ itself, so each level of the plan finds one more
    // folder to list.
    remote->addListedItem(
        "/loop",
        PLMItem::itemWithName(QStringLiteral("again"), fake("/loop/"), PLMItemKindFolder, 0, {}, {}, std::nullopt));
    const Outcome outcome = download({fake("/loop/")});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), ELOOP);
    EXPECT_TRUE(remote->requested().isEmpty());
    EXPECT_EQ(entriesBelow(tree.path("local")), QStringList());
    // One listing for each level, up to the limit on depth. The limit is what ends the plan, and
    // as nothing is written before the plan is complete, no local folder is left behind.
    EXPECT_EQ(remote->listed().size(), PLMRemoteTransfers::kMaximumPlanDepth);
}

TEST_F(PLMRemoteTransfersTest, AFailedReplacingDownloadKeepsTheOldFile)
{
    tree.file("server/doc.txt", "new text").file("local/doc.txt", "old text");
    PLMTestFakeRemote::Script failing;
    failing.errorCode = 534;
    remote->script("/doc.txt", failing);
    const Outcome outcome = download({fake("/doc.txt")});
    // The local doc.txt is in the way, so the question comes first. The host agrees, and the
    // download fails only after that.
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_EQ(host.questions.first(), std::make_pair(quint64(1), QStringLiteral("Copy")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 534);
    EXPECT_EQ(tree.read("local/doc.txt"), QByteArray("old text"));
    // Neither a part file nor a second copy: the old file is given up only for a download that has
    // arrived.
    EXPECT_EQ(entriesBelow(tree.path("local")), QStringList{"doc.txt"});
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Copy failed")});
}

TEST_F(PLMRemoteTransfersTest, TheQuestionDecidesAboutExistingItems)
{
    tree.file("server/pub/a.txt", "new a").file("server/pub/b.txt", "new b");
    // Seen from local/pub the link leads up two levels to outside.txt in the tree's root. Writing
    // through it would change a file outside the target.
    tree.file("local/pub/a.txt", "old a").file("outside.txt", "keep me").link("local/pub/b.txt", "../../outside.txt");
    // The refusal comes first because it leaves the local files as they were, so the second case
    // starts from the same state.
    struct Case {
        bool proceed;
        QByteArray a;
        QString finished;
    } cases[] = {
        {false, "old a", QStringLiteral("Transfer cancelled")},
        {true, "new a", QStringLiteral("Copy complete")},
    };
    for (const Case &c : cases) {
        host.finished.clear();
        host.questions.clear();
        host.proceed = c.proceed;
        const Outcome outcome = download({fake("/pub/")});
        // The link counts as an existing item and is never written through.
        ASSERT_EQ(host.questions.size(), 1);
        // a.txt and the link b.txt. The folder "pub" exists as well but does not count, since it
        // is merged and not replaced.
        EXPECT_EQ(host.questions.first().first, 2u);
        EXPECT_EQ(tree.read("local/pub/a.txt"), c.a);
        EXPECT_EQ(tree.read("outside.txt"), QByteArray("keep me"));
        // After a yes the link itself has given way to a plain file, and its target is untouched.
        EXPECT_EQ(QFileInfo(tree.path("local/pub/b.txt")).isSymLink(), !c.proceed);
        EXPECT_EQ(host.finished, QStringList{c.finished});
        EXPECT_EQ(outcome.error.has_value(), !c.proceed);
    }
}

TEST_F(PLMRemoteTransfersTest, CancellingDuringTheThirdFileKeepsTheFirstTwo)
{
    for (int n = 1; n <= 5; ++n) {
        tree.file(QStringLiteral("server/five/%1.txt").arg(n), QByteArray(100, char('0' + n)));
    }
    PLMTestFakeRemote::Script third;
    // The request for this file stays open until it is cancelled, which holds the batch at a known
    // point.
    third.waitForCancel = true;
    remote->script("/five/3.txt", third);
    Outcome outcome;
    // Called directly, since the fixture's `download` would wait for an end that comes only with
    // the cancel below.
    transfers->downloadToLocalFolder({fake("/five/")}, {}, localFolder(tree.path("local")), false,
                                     [&outcome](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                                         outcome = {true, result, std::move(error)};
                                     });
    // The files are fetched one after another, so a third request means that the first two have
    // arrived.
    ASSERT_TRUE(PLMWaitFor([&] { return remote->requested().size() == 3; }));
    host.cancelTask();
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(PLMErrorIsCancellation(*outcome.error));
    // What arrived stays, with its folder, and the cancelled file leaves no part behind.
    EXPECT_EQ(entriesBelow(tree.path("local")), (QStringList{"five", "five/1.txt", "five/2.txt"}));
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer cancelled")});
    // Still three: files 4 and 5 were not asked for after the cancel.
    EXPECT_EQ(remote->requested().size(), 3);
}

TEST_F(PLMRemoteTransfersTest, AMoveDeletesTheOriginalsOnlyAfterEverythingArrived)
{
    struct Case {
        qint64 deleteError;
        QString finished;
        bool originalsGone;
    } cases[] = {
        {553, QStringLiteral("Move failed"), false},
        {0, QStringLiteral("Move complete"), true},
    };
    for (const Case &c : cases) {
        // Written anew for each case, because the failed move may already have deleted files whose
        // own deletion was not refused.
        tree.file("server/m/one.txt", "1").file("server/m/two.txt", "2");
        QDir(tree.path("local")).removeRecursively();
        tree.folder("local");
        host.finished.clear();
        PLMTestFakeRemote::Script deletion;
        deletion.errorCode = c.deleteError;
        deletion.operations = PLMTestFakeRemote::Delete;
        // The script is tied to the folder's path and to deletions, so the downloads run normally.
        // In the second case the new script, with error 0, takes the place of the refusing one.
        remote->script("/m", deletion);
        const Outcome outcome = download({fake("/m/")}, true);
        EXPECT_EQ(outcome.error.has_value(), c.deleteError != 0);
        // The local copies stay either way.
        EXPECT_EQ(tree.read("local/m/two.txt"), QByteArray("2"));
        // The refusal hits the folder's own deletion, so in the first case the folder is still
        // there and the move counts as failed although its files were copied.
        EXPECT_EQ(QFile::exists(tree.path("server/m")), !c.originalsGone);
        EXPECT_EQ(host.finished, QStringList{c.finished});
    }
}

// A move deletes exactly what arrived: each file after its own download, a
// folder only when nothing is left in it. A file that failed to download, or
// one written on the server after the listing, stays there with its folder.
TEST_F(PLMRemoteTransfersTest, AMoveDeletesOnlyWhatArrived)
{
    struct Case {
        const char *what;
        bool failSecond;  // the second file's download fails
        bool writeLater;  // a file appears in the folder during the first download
        QStringList left; // on the server afterwards
        qint64 errorCode;
    } cases[] = {
        {"a download fails", true, false, {"g", "g/sub", "g/two.txt"}, 531},
        {"a file written meanwhile", false, true, {"g", "g/late.txt"}, PLMRemoteFolderKeptErrorCode},
        {"everything arrives", false, false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(tree.path("server/g")).removeRecursively();
        QDir(tree.path("local")).removeRecursively();
        tree.folder("local").file("server/g/one.txt", "1").file("server/g/two.txt", "2");
        tree.file("server/g/sub/three.txt", "3");
        host.finished.clear();
        // Scripts of the case before go with their fake.
        transfers.reset();
        remote = std::make_unique<PLMTestFakeRemote>(tree.path("server"));
        transfers = std::make_unique<PLMRemoteTransfers>(host, *remote);
        if (c.failSecond) {
            PLMTestFakeRemote::Script failing;
            failing.errorCode = 531;
            failing.operations = PLMTestFakeRemote::Download;
            remote->script("/g/two.txt", failing);
        }
        if (c.writeLater) {
            PLMTestFakeRemote::Script slow;
            // The delay holds the first download open long enough for late.txt to be written while
            // it runs.
            slow.latency = 100ms;
            slow.operations = PLMTestFakeRemote::Download;
            remote->script("/g/one.txt", slow);
        }
        Outcome outcome;
        transfers->downloadToLocalFolder({fake("/g/")}, {}, localFolder(tree.path("local")), true,
                                         [&outcome](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                                             outcome = {true, result, std::move(error)};
                                         });
        if (c.writeLater) {
            // A first request means that the listing is over. A file written now is unknown to the
            // plan, and this is the situation the case needs.
            ASSERT_TRUE(PLMWaitFor([&] { return !remote->requested().isEmpty(); }));
            tree.file("server/g/late.txt", "late");
        }
        ASSERT_TRUE(PLMWaitFor([&] { return outcome.done; }));
        // The file that was added has an error code of its own: everything listed was moved, but
        // the folder could not go.
        EXPECT_EQ(outcome.error ? outcome.error->code() : 0, c.errorCode);
        if (c.failSecond) {
            // Which of the files failed, and where it is.
            EXPECT_EQ(outcome.error->localizedDescription(),
                      QStringLiteral("“two.txt” in “/g” could not be downloaded: The server answered 531."));
        }
        QStringList left = entriesBelow(tree.path("server"));
        // In the failing case sub/three.txt is gone while the emptied g/sub remains: files leave
        // after their own download, but the failed batch no longer removes folders. With late.txt
        // only "g" is kept, as "sub" had nothing left in it.
        EXPECT_EQ(left, c.left);
        // Whatever left the server is here.
        EXPECT_EQ(tree.read("local/g/one.txt"), QByteArray("1"));
    }
}

TEST_F(PLMRemoteTransfersTest, ProgressReachesTheWindowThrottled)
{
    tree.file("server/big.bin", QByteArray(1000, 'x'));
    PLMTestFakeRemote::Script chatty;
    for (int n = 1; n <= 500; ++n) {
        // Fraction, bytes so far and total agree with one another: report 250 says 0.5 and 500 of
        // 1000.
        chatty.reports.append({n / 500.0, n * 2, 1000});
    }
    remote->script("/big.bin", chatty);
    const Outcome outcome = download({fake("/big.bin")});
    ASSERT_FALSE(outcome.error);
    // 500 reports in one go become a handful of window updates, and the
    // last one before the end is the finished state.
    EXPECT_LT(host.shown.size(), 20);
    EXPECT_EQ(host.shown.last().fraction, 1.0);
    // The finished state names no current file, which tells it from a last report that also
    // reached 1.0.
    EXPECT_EQ(host.shown.last().currentName, QString());
}

// MARK: uploads

TEST_F(PLMRemoteTransfersTest, UploadsFilesAndFoldersInOrder)
{
    tree.folder("server/in");
    tree.file("up/one.txt", "1").file("up/two.txt", "2").folder("up/empty");
    // The sources mix two files and an empty folder. The folder's URL ends in a slash, and so does
    // the one reported as created.
    const Outcome outcome = upload(
        {local("up/one.txt"), local("up/two.txt"), QUrl::fromLocalFile(tree.path("up/empty") + u'/')}, fake("/in/"));
    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription().toStdString();
    // Compared in order: the created URLs follow the order of the sources.
    EXPECT_EQ(outcome.result.created, (QList<QUrl>{fake("/in/one.txt"), fake("/in/two.txt"), fake("/in/empty/")}));
    EXPECT_TRUE(host.questions.isEmpty());
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer complete")});
    EXPECT_TRUE(QFileInfo(tree.path("server/in/empty")).isDir());
    EXPECT_EQ(tree.read("server/in/two.txt"), QByteArray("2"));
}

TEST_F(PLMRemoteTransfersTest, TwoItemsOfOneNameUploadNothing)
{
    // Two different local files with the same last component, which would both become /in/a.txt.
    tree.folder("server/in").file("up/1/a.txt", "first").file("up/2/a.txt", "second");
    const Outcome outcome = upload({local("up/1/a.txt"), local("up/2/a.txt")}, fake("/in/"));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 516);
    // The clash is found from the sources alone, so the server is not even asked for a listing.
    EXPECT_TRUE(remote->listed().isEmpty());
    EXPECT_TRUE(remote->uploaded().isEmpty());
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer failed")});
}

TEST_F(PLMRemoteTransfersTest, AnExistingFolderMergesOnlyWhenTheServerShowsIt)
{
    // The fake answers 550 for a folder that exists and for a refusal alike.
    tree.file("server/in/photos/b.jpg", "old b");
    tree.file("up/photos/a.jpg", "a").file("up/photos/b.jpg", "new b").file("up/photos/c.jpg", "c");
    tree.file("up/secret/s.txt", "s");
    PLMTestFakeRemote::Script refused;
    // The folder "secret" does not exist on the server, yet its creation is answered with the same
    // 550 as for one that does. The code alone cannot decide, so the batch has to look at what the
    // server lists.
    refused.errorCode = 550;
    refused.operations = PLMTestFakeRemote::Create;
    remote->script("/in/secret", refused);

    Outcome merged = upload({local("up/photos")}, fake("/in/"));
    ASSERT_FALSE(merged.error) << merged.error->localizedDescription().toStdString();
    ASSERT_EQ(host.questions.size(), 1);
    // Only b.jpg is in the way. a.jpg and c.jpg are new, and the existing folder "photos" is not
    // counted.
    EXPECT_EQ(host.questions.first().first, 1u);
    EXPECT_EQ(tree.read("server/in/photos/b.jpg"), QByteArray("new b"));
    EXPECT_EQ(tree.read("server/in/photos/c.jpg"), QByteArray("c"));

    host.finished.clear();
    const Outcome denied = upload({local("up/secret")}, fake("/in/"));
    ASSERT_TRUE(denied.error);
    // The listing shows no such folder, so the refusal is passed on and nothing is sent into it.
    EXPECT_EQ(denied.error->code(), 550);
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer failed")});
    EXPECT_FALSE(QFile::exists(tree.path("server/in/secret/s.txt")));
}

TEST_F(PLMRemoteTransfersTest, AListingErrorWhileCountingEndsCancelled)
{
    tree.folder("server/in").file("up/a.txt", "a");
    PLMTestFakeRemote::Script failing;
    failing.errorCode = 530;
    // Only listing /in fails. The upload itself would work, so an empty `uploaded()` shows that
    // the batch stopped while it was counting.
    failing.operations = PLMTestFakeRemote::List;
    remote->script("/in", failing);
    const Outcome outcome = upload({local("up/a.txt")}, fake("/in/"));
    ASSERT_TRUE(outcome.error);
    // The two sides hear different things: the host gets the server's 530 as an error to show,
    // while the callback and the job's end say cancelled. Whoever reads only the outcome does not
    // see the cause.
    EXPECT_TRUE(PLMErrorIsCancellation(*outcome.error));
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_EQ(host.errors.first().code(), 530);
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer cancelled")});
    EXPECT_TRUE(remote->uploaded().isEmpty());
}

TEST_F(PLMRemoteTransfersTest, SpecialFilesAreSkippedAndCounted)
{
    tree.folder("server/in").file("up/box/a.txt", "a");
    // One pipe lies inside a folder and the other is a source itself, so both ways into the batch
    // are covered.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("up/box/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("up/fifo")).constData(), 0600), 0);
    const Outcome outcome = upload({local("up/box"), local("up/fifo")}, fake("/in/"));
    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription().toStdString();
    // Skipping is no error: the batch succeeds, and the number returns in the result and in the
    // closing text.
    EXPECT_EQ(outcome.result.skippedSpecialFiles, 2u);
    EXPECT_EQ(remote->uploaded(), QList<QUrl>{fake("/in/box/a.txt")});
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer complete, 2 special file(s) skipped")});
}

TEST_F(PLMRemoteTransfersTest, CountingConflictsListsEachRemoteFolderOnce)
{
    QList<QUrl> sources;
    // Each of the 2000 local files has a counterpart on the server, so the question must name all
    // of them.
    for (int n = 0; n < 2000; ++n) {
        const QString name = QStringLiteral("f%1").arg(n);
        tree.file(QStringLiteral("server/in/") + name, "r").file(QStringLiteral("up/") + name, "l");
        sources.append(local(QStringLiteral("up/") + name));
    }
    // The refusal ends the batch after the counting, so the fake's record holds nothing but the
    // counting's own requests.
    host.proceed = false;
    const Outcome outcome = upload(sources, fake("/in/"));
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_EQ(host.questions.first().first, 2000u);
    // A single listing answers for all 2000 files. Asking file by file would take a request for
    // each.
    EXPECT_EQ(remote->listed(), QList<QUrl>{fake("/in/")});
    EXPECT_TRUE(remote->uploaded().isEmpty());
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer cancelled")});
}

TEST_F(PLMRemoteTransfersTest, CancellingTheSecondUploadStopsTheRest)
{
    tree.folder("server/in").file("up/1.txt", "1").file("up/2.txt", "2").file("up/3.txt", "3");
    PLMTestFakeRemote::Script second;
    second.waitForCancel = true;
    // Limited to uploads, so other requests for this path are not held up.
    second.operations = PLMTestFakeRemote::Upload;
    remote->script("/in/2.txt", second);
    Outcome outcome;
    transfers->uploadToConnectionFolder({local("up/1.txt"), local("up/2.txt"), local("up/3.txt")}, fake("/in/"),
                                        QStringLiteral("Copying"),
                                        [&outcome](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                                            outcome = {true, result, std::move(error)};
                                        });
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploaded().size() == 1; }));
    // The first upload alone is not enough of a sign. The cancel has to meet the second file under
    // way, which the name shown in the window confirms.
    ASSERT_TRUE(PLMWaitFor([&] { return !host.shown.isEmpty() && host.shown.last().currentName.endsWith("2.txt"); }));
    host.cancelTask();
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.done; }));
    EXPECT_TRUE(PLMErrorIsCancellation(*outcome.error));
    // The finished file stays, while the cancelled one and the one that was not begun are absent.
    EXPECT_EQ(entriesBelow(tree.path("server/in")), QStringList{"1.txt"});
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer cancelled")});
}

// MARK: changed folders

// A batch's job names the folders its items went into or left, however it
// ends, so that panes showing a connection folder (which nothing watches)
// list what did arrive before a cancel.
TEST_F(PLMRemoteTransfersTest, ABatchsJobNamesTheFoldersItChangedHoweverItEnds)
{
    // The same form as the host's `settled` list, so the two can be compared as strings.
    const auto folder = [](const QUrl &url) { return url.adjusted(QUrl::StripTrailingSlash).toString(); };
    struct Case {
        const char *what;
        // The cases need different steps, so each brings its own. An ASSERT that fails inside one
        // leaves only that lambda, and the comparison in the loop still runs.
        std::function<void()> run;
        QStringList settled;
    };
    const Case cases[] = {
        {"an upload cancelled at its second file",
         [&] {
             tree.folder("server/in").file("up/1.txt", "1").file("up/2.txt", "2");
             PLMTestFakeRemote::Script second;
             second.waitForCancel = true;
             second.operations = PLMTestFakeRemote::Upload;
             remote->script("/in/2.txt", second);
             bool done = false;
             transfers->uploadToConnectionFolder(
                 {local("up/1.txt"), local("up/2.txt")}, fake("/in/"), QStringLiteral("Copying"),
                 [&done](const PLMRemoteTransferResult &, PLMOptionalError) { done = true; });
             ASSERT_TRUE(PLMWaitFor([&] { return remote->uploaded().size() == 1; }));
             ASSERT_TRUE(
                 PLMWaitFor([&] { return !host.shown.isEmpty() && host.shown.last().currentName.endsWith("2.txt"); }));
             host.cancelTask();
             ASSERT_TRUE(PLMWaitFor([&] { return done; }));
         },
         {folder(fake("/in/"))}},
        {"a download cancelled during its second file",
         [&] {
             tree.file("server/two/1.txt", "1").file("server/two/2.txt", "2");
             PLMTestFakeRemote::Script second;
             second.waitForCancel = true;
             remote->script("/two/2.txt", second);
             // The fake is shared by all cases and its record keeps growing, so the wait counts
             // from here. Two more requests mean that the second file has been asked for.
             const qsizetype before = remote->requested().size();
             bool done = false;
             transfers->downloadToLocalFolder(
                 {fake("/two/")}, {}, localFolder(tree.path("local")), false,
                 [&done](const PLMRemoteTransferResult &, PLMOptionalError) { done = true; });
             ASSERT_TRUE(PLMWaitFor([&] { return remote->requested().size() == before + 2; }));
             host.cancelTask();
             ASSERT_TRUE(PLMWaitFor([&] { return done; }));
         },
         {folder(localFolder(tree.path("local"))), folder(localFolder(tree.path("local/two")))}},
        {"a move: where the copies went and where the originals left",
         [&] {
             tree.file("server/m/one.txt", "1");
             const Outcome outcome = download({fake("/m/")}, true);
             ASSERT_FALSE(outcome.error);
         },
         {folder(fake("/")), folder(fake("/m/")), folder(localFolder(tree.path("local"))),
          folder(localFolder(tree.path("local/m")))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so that a case whose job names no folders cannot pass with the list of the one
        // before.
        host.settled.clear();
        c.run();
        QStringList expected = c.settled;
        // The host sorts its list, so the expected one has to be sorted as well.
        expected.sort();
        EXPECT_EQ(host.settled, expected);
    }
}

// MARK: one file

TEST_F(PLMRemoteTransfersTest, OneFileUploadsAsATaskOfItsOwn)
{
    tree.file("server/in/taken.txt", "old").file("up/new.txt", "new").file("up/taken.txt", "mine");
    PLMTestFakeRemote::Script refused;
    refused.errorCode = 530;
    refused.operations = PLMTestFakeRemote::Upload;
    // No file exists under this name, so after the refusal nothing may be there.
    remote->script("/in/refused.txt", refused);
    // The order counts: the second case needs the "old" content of taken.txt, and the third
    // replaces it. Without permission to overwrite, a taken name ends with error 546. An empty
    // title shows as "Uploading file".
    struct Case {
        const char *what;
        const char *local;
        const char *remote;
        bool allowOverwrite;
        QString title;
        qint64 errorCode; // 0: none
        QByteArray onServer;
        QString type, finished;
    } cases[] = {
        {"a new name", "up/new.txt", "/in/new.txt", false, QStringLiteral("Creating new.txt"), 0, "new",
         QStringLiteral("Create"), QStringLiteral("Transfer complete")},
        {"a taken name is kept", "up/taken.txt", "/in/taken.txt", false, QStringLiteral("Uploading taken.txt"), 546,
         "old", QStringLiteral("Upload"), QStringLiteral("Transfer failed")},
        {"replacing where allowed, untitled", "up/taken.txt", "/in/taken.txt", true, QString(), 0, "mine",
         QStringLiteral("Upload"), QStringLiteral("Transfer complete")},
        {"a refusing server",
         "up/new.txt",
         "/in/refused.txt",
         false,
         QStringLiteral("Creating refused.txt"),
         530,
         {},
         QStringLiteral("Create"),
         QStringLiteral("Transfer failed")},
    };
    for (const Case &c : cases) {
        host.finished.clear();
        // Cleared so that the check of the last progress below sees this upload's reports and not
        // those of an earlier case.
        host.shown.clear();
        bool done = false;
        PLMOptionalError error;
        transfers->uploadFile(local(QString::fromUtf8(c.local)), fake(c.remote), c.allowOverwrite, c.title,
                              [&](PLMOptionalError result) {
                                  error = std::move(result);
                                  done = true;
                              });
        ASSERT_TRUE(PLMWaitFor([&] { return done; })) << c.what;
        // The identifier starts with the type word and a space, followed by something the test
        // leaves open.
        EXPECT_TRUE(host.identifier.startsWith(c.type + u' ')) << c.what;
        EXPECT_EQ(host.type, c.type) << c.what;
        EXPECT_EQ(host.beginTitle, c.title.isEmpty() ? QStringLiteral("Uploading file") : c.title) << c.what;
        EXPECT_EQ(host.finished, QStringList{c.finished}) << c.what;
        EXPECT_EQ(error ? error->code() : 0, c.errorCode) << c.what;
        const QString onServer = tree.path(QStringLiteral("server") + QString::fromUtf8(c.remote));
        // A null array means that the file must not exist, which differs from a file that is there
        // but empty.
        if (c.onServer.isNull()) {
            EXPECT_FALSE(QFile::exists(onServer)) << c.what;
        } else {
            EXPECT_EQ(tree.read(QStringLiteral("server") + QString::fromUtf8(c.remote)), c.onServer) << c.what;
        }
        // A failed upload promises nothing about its last progress, so only successful ones must
        // end at 1.
        if (!c.errorCode) {
            ASSERT_FALSE(host.shown.isEmpty()) << c.what;
            EXPECT_DOUBLE_EQ(host.shown.last().fraction, 1.0) << c.what;
        }
    }
}

TEST_F(PLMRemoteTransfersTest, CancellingOneFileEndsCancelled)
{
    tree.folder("server/in").file("up/big.bin", "data");
    PLMTestFakeRemote::Script stalled;
    stalled.waitForCancel = true;
    // The upload hangs until it is cancelled, so the task cannot finish by itself before the
    // cancel comes.
    stalled.operations = PLMTestFakeRemote::Upload;
    remote->script("/in/big.bin", stalled);
    bool done = false;
    PLMOptionalError error;
    transfers->uploadFile(local("up/big.bin"), fake("/in/big.bin"), false, QStringLiteral("Uploading big.bin"),
                          [&](PLMOptionalError result) {
                              error = std::move(result);
                              done = true;
                          });
    // The file is under way once its first report came.
    ASSERT_TRUE(PLMWaitFor([&] { return !host.shown.isEmpty(); }));
    host.cancelTask();
    ASSERT_TRUE(PLMWaitFor([&] { return done; }));
    EXPECT_TRUE(PLMErrorIsCancellation(error));
    // The cancel reached the connection, and only once: the job does not merely stop listening
    // while the transfer goes on.
    EXPECT_EQ(remote->cancels(), 1);
    EXPECT_EQ(host.finished, QStringList{QStringLiteral("Transfer cancelled")});
}

} // namespace
