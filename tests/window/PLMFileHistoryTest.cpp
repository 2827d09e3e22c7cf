// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/history/PLMFileHistory.h"
#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMFileOperationHelpers.h"
#include "jobs/PLMJob.h"
#include "jobs/deletion/PLMDeleteFeedback.h"
#include "jobs/newitems/PLMCollectIntoFolderJob.h"
#include "jobs/rename/PLMBatchRenameEngine.h"
#include "platform/PLMEventSound.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMTrash.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// One window's history with every run allowed; what it shows is kept.
struct History {
    QStringList messages;
    QList<PLMErrorValue> errors;
    QUrl revealed;
    int changes = 0;
    // Shows and starts each run's job; unset, the job just starts.
    std::function<void(PLMJob *, const QString &)> startJob;
    // The callbacks capture `this` and write to the members above. Declaring the history last has
    // it built after them and destroyed before them, and a History must not be copied or moved, as
    // the callbacks would still point at the old object. They are matched by position, so their
    // order is fixed.
    PLMFileHistory history{{
        [] { return true; },
        [this](const QString &message) { messages.append(message); },
        [this](const PLMErrorValue &error) { errors.append(error); },
        [this](const QList<QUrl> &, const QUrl &reveal) { revealed = reveal; },
        [this] { ++changes; },
        [this](PLMJob *job, const QString &title) {
            if (startJob) {
                startJob(job, title);
            } else {
                job->start();
            }
        },
    }};

    // A registered operation need not be on the undo stack when the register call returns, so
    // tests call this before they look at the stack or take a step. `done` is captured by
    // reference and has to stay alive until the callback has run.
    void recorded()
    {
        bool done = false;
        history.whenRecorded([&done] { done = true; });
        ASSERT_TRUE(PLMWaitFor([&done] { return done; }));
    }
    // Runs one undo or redo to its end; the error code, or 0.
    qint64 step(bool undo)
    {
        // Cleared first, so that the returned code belongs to this run and not to an earlier one.
        errors.clear();
        undo ? history.undo() : history.redo();
        EXPECT_TRUE(PLMWaitFor([this] { return !history.isRunning(); }));
        // A cancelled run reports no error and therefore returns 0 as well; tests that need to
        // tell it from success look at the message or at the stacks.
        return errors.isEmpty() ? 0 : errors.last().code();
    }
};

QUrl url(const PLMTestTree &tree, const QString &path)
{
    return QUrl::fromLocalFile(tree.path(path));
}

// Goes straight to the system call, so the history knows nothing of the change until a register
// call tells it. An existing file under the new name would be replaced silently.
void rename(const PLMTestTree &tree, const QString &from, const QString &to)
{
    ASSERT_EQ(::rename(QFile::encodeName(tree.path(from)).constData(), QFile::encodeName(tree.path(to)).constData()),
              0);
}

// Another file under the same name. The old one stays linked elsewhere, so
// the new one cannot reuse its inode number.
void replaceFile(PLMTestTree &tree, const QString &path, const QByteArray &content)
{
    // The name kept-original is fixed, so this works once per tree: a second link() under that
    // name would fail because it already exists.
    ASSERT_EQ(::link(QFile::encodeName(tree.path(path)).constData(),
                     QFile::encodeName(tree.path(QStringLiteral("kept-original"))).constData()),
              0);
    QFile::remove(tree.path(path));
    tree.file(path, content);
}

// A finished engine task as the follow-up reports it.
PLMTransferTaskSnapshot finished(const PLMTransferEngine::TaskRef &task, PLMTransferStatus status,
                                 const QUrl &trashed = {})
{
    // Starting from the task's own snapshot keeps whatever ties the report to the tracked task;
    // only the outcome and the place in the Trash are filled in. The task itself is not run.
    PLMTransferTaskSnapshot snapshot = task->snapshot();
    snapshot.status = status;
    snapshot.trashedURL = trashed;
    return snapshot;
}

// What trash-cli lists, one "<date> <time> <original path>" a line; nothing
// when it does not finish (it looks at every mount point, and a stalled
// mount of another program holds it up).
std::optional<QString> trashList()
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("trash-list"), {});
    if (!process.waitForFinished(150'000)) {
        // kill() only sends the signal. The second wait lets the process really end before the
        // QProcess object is destroyed.
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The task is not handed to an engine. It serves as something to track and as the origin of the
// snapshots that finished() makes.
PLMTransferEngine::TaskRef deleteTask(const QUrl &source)
{
    return std::make_shared<PLMTransferTask>(PLMTransferOperationDelete, source, QUrl(), false);
}

} // namespace

// Operation × change on disk between the operation and its undo or redo.
TEST(PLMFileHistoryTest, ChangesOnDiskDecideUndoAndRedo)
{
    // A row runs in a fixed order: the operation is recorded, the disk is changed, then the steps
    // run, with `between` called just before the second one. A row with a single step never
    // reaches its `between`.
    struct Case {
        const char *name;
        // Makes the items and records the operation.
        std::function<void(PLMTestTree &, PLMFileHistory &)> operation;
        std::function<void(PLMTestTree &)> change;
        std::vector<bool> steps; // true: undo, false: redo
        // After the first step, before the second.
        std::function<void(PLMTestTree &)> between;
        qint64 expectedCode; // of the last step; 0 for success
        std::function<void(const PLMTestTree &)> expectedDisk;
        // A run that succeeds carries the record over to the other stack and one that fails leaves
        // it where it was. One good undo therefore ends with 0 and 1, a refused undo with 1 and 0,
        // and a refused redo with 0 and 1.
        qsizetype undoCount; // afterwards
        qsizetype redoCount;
    };
    // A copy of a.txt; b.txt replaced an item that stood there before.
    const auto copy = [](PLMTestTree &tree, PLMFileHistory &history) {
        tree.file("a.txt", "one").file("b.txt", "two").folder("to").file("to/a.txt", "one").file("to/b.txt", "two");
        // The files were laid out above as a finished copy would have left them; nothing is copied
        // here. The flag is false for a copy and true for a move, and the last list names the
        // destinations that replaced something, which an undo must leave in place.
        history.registerCompletedLocalPasteSources({url(tree, "a.txt"), url(tree, "b.txt")},
                                                   {url(tree, "to/a.txt"), url(tree, "to/b.txt")}, false,
                                                   {url(tree, "to/b.txt")});
    };
    // Goes through a spare name: a becomes t, b becomes a, t becomes b. Afterwards a holds "B" and
    // b holds "A". Each old name is then occupied by the other item, so an undo cannot simply
    // rename the items one after the other.
    const auto swap = [](PLMTestTree &tree, PLMFileHistory &history) {
        tree.file("a", "A").file("b", "B");
        rename(tree, "a", "t");
        rename(tree, "b", "a");
        rename(tree, "t", "b");
        history.registerCompletedBatchRenameFromURLs({url(tree, "a"), url(tree, "b")},
                                                     {url(tree, "b"), url(tree, "a")});
    };
    const auto renamed = [](PLMTestTree &tree, PLMFileHistory &history) {
        tree.file("old", "x");
        rename(tree, "old", "new");
        history.registerCompletedLocalRenameFromURL(url(tree, "old"), url(tree, "new"));
    };
    // Spelled out as a std::function, so that the same object can fill both `change` and
    // `between`.
    const std::function<void(PLMTestTree &)> nothing = [](PLMTestTree &) {};
    const Case cases[] = {
        {"copy edited in place undoes",
         copy,
         [](PLMTestTree &tree) {
             // Appending alters size and modification time but leaves the same file under the
             // name. The undo still takes it for the recorded copy, whereas the next row puts a
             // different file there and is refused.
             QFile file(tree.path("to/a.txt"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         },
         {true},
         nothing,
         0,
         [](const PLMTestTree &tree) {
             EXPECT_FALSE(tree.exists("to/a.txt"));
             EXPECT_EQ(tree.read("to/b.txt"), "two") << "what stood there before stays";
         },
         0,
         1},
        {"copy replaced by another file",
         copy,
         [](PLMTestTree &tree) { replaceFile(tree, "to/a.txt", "other"); },
         {true},
         nothing,
         PLMFileHistoryItemChangedError,
         [](const PLMTestTree &tree) { EXPECT_EQ(tree.read("to/a.txt"), "other"); },
         1,
         0},
        {"copy redone",
         copy,
         nothing,
         {true, false},
         nothing,
         0,
         [](const PLMTestTree &tree) { EXPECT_EQ(tree.read("to/a.txt"), "one"); },
         1,
         0},
        {"copy's destination back before the redo",
         copy,
         nothing,
         {true, false},
         [](PLMTestTree &tree) { tree.file("to/a.txt", "back"); },
         PLMFileHistoryDestinationOccupiedError,
         [](const PLMTestTree &tree) { EXPECT_EQ(tree.read("to/a.txt"), "back"); },
         0,
         1},
        {"swapped batch rename undoes",
         swap,
         nothing,
         {true},
         nothing,
         0,
         [](const PLMTestTree &tree) {
             // Both names exist before and after the undo, so only the contents can show that the
             // swap was reversed.
             EXPECT_EQ(tree.read("a"), "A");
             EXPECT_EQ(tree.read("b"), "B");
         },
         0,
         1},
        {"swapped batch rename redoes",
         swap,
         nothing,
         {true, false},
         nothing,
         0,
         [](const PLMTestTree &tree) {
             EXPECT_EQ(tree.read("a"), "B");
             EXPECT_EQ(tree.read("b"), "A");
             // Hidden entries are counted too, so a temporary name left over from the swap would
             // make more than two.
             EXPECT_EQ(QDir(tree.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
         },
         1,
         0},
        {"rename whose old name is taken",
         renamed,
         [](PLMTestTree &tree) { tree.file("old", "newcomer"); },
         {true},
         nothing,
         PLMFileHistoryDestinationOccupiedError,
         [](const PLMTestTree &tree) {
             // A refused undo must leave both files as they are: the newcomer is not overwritten
             // and the renamed item stays under its new name.
             EXPECT_EQ(tree.read("old"), "newcomer");
             EXPECT_EQ(tree.read("new"), "x");
         },
         1,
         0},
        {"rename taken by a dangling link",
         renamed,
         [](PLMTestTree &tree) { tree.link("old", "nowhere"); },
         {true},
         nothing,
         PLMFileHistoryDestinationOccupiedError,
         [](const PLMTestTree &tree) { EXPECT_EQ(tree.read("new"), "x"); },
         1,
         0},
        {"renamed item gone",
         renamed,
         [](PLMTestTree &tree) { QFile::remove(tree.path("new")); },
         {true},
         nothing,
         PLMFileHistoryItemMissingError,
         [](const PLMTestTree &) {},
         1,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        History h;
        c.operation(tree, h.history);
        h.recorded();
        // The steps below need exactly one record; with an empty stack an undo would have nothing
        // to work on and the expected codes would say nothing.
        ASSERT_EQ(h.history.undoStack().size(), 1);
        c.change(tree);
        qint64 code = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (i == 1) {
                c.between(tree);
            }
            code = h.step(c.steps[i]);
        }
        EXPECT_EQ(code, c.expectedCode);
        c.expectedDisk(tree);
        EXPECT_EQ(h.history.undoStack().size(), c.undoCount);
        EXPECT_EQ(h.history.redoStack().size(), c.redoCount);
    }
}

TEST(PLMFileHistoryTest, TrashDeleteRestoresBesideANewcomerAndTrashesAgainFromThere)
{
    PLMTestTree tree;
    tree.file("x.txt", "mine").file("y.txt", "kept");
    History h;
    const PLMTransferEngine::TaskRef done = deleteTask(url(tree, "x.txt"));
    const PLMTransferEngine::TaskRef failed = deleteTask(url(tree, "y.txt"));
    // Both tasks belong to one record, which is pushed only when the last of them has reported.
    // One ends well and one fails, so the record must come out with a single source.
    h.history.trackUndoableTransferTasks({done, failed}, PLMFileOperationKind::Trash, QStringLiteral("Delete"));
    // The item goes to the Trash directly, without an engine. Its place there travels in the
    // report that follows, and without that URL the undo could not find the item again.
    PLMResult<QUrl> trashed = PLMTrashItemAtURL(url(tree, "x.txt"));
    ASSERT_TRUE(trashed);
    h.history.updatePendingUndoRecordForTransferTask(finished(done, PLMTransferStatusDone, trashed.value()));
    EXPECT_TRUE(h.history.undoStack().isEmpty()) << "pushed before its last task ended";
    h.history.updatePendingUndoRecordForTransferTask(finished(failed, PLMTransferStatusFailed));
    h.recorded();
    ASSERT_EQ(h.history.undoStack().size(), 1);
    EXPECT_EQ(h.history.undoStack().last()->sourceURLs, QList<QUrl>{url(tree, "x.txt")}) << "the failed item stays out";

    // Takes the old name before the undo, so the restored item has to go to "x (1).txt", and the
    // newcomer keeps its content.
    tree.file("x.txt", "newcomer");
    EXPECT_EQ(h.step(true), 0);
    EXPECT_EQ(tree.read("x.txt"), "newcomer");
    EXPECT_EQ(tree.read("x (1).txt"), "mine");
    EXPECT_EQ(h.revealed, url(tree, "x (1).txt"));
    EXPECT_FALSE(QFileInfo::exists(trashed.value().toLocalFile()));
    // A trashed item consists of the item itself and a .trashinfo file that remembers where it
    // came from. The restore has to remove both, or other programs would list an entry without an
    // item.
    EXPECT_FALSE(QFileInfo::exists(PLMTrashInfoPathForTrashedPath(trashed.value().toLocalFile())));
    EXPECT_EQ(h.messages.last(), QStringLiteral("Undo delete complete"));

    // The redo has to trash the item from where the undo put it. Working from the recorded source
    // x.txt would throw away the newcomer instead.
    EXPECT_EQ(h.step(false), 0);
    EXPECT_FALSE(tree.exists("x (1).txt"));
    EXPECT_EQ(tree.read("x.txt"), "newcomer");
    // Trashing again gives the item a new place, which the redo stores in the record. The checks
    // from here on use that place and no longer `trashed`.
    const QUrl again = h.history.undoStack().last()->trashedURLs.first();
    const std::optional<PLMTrashInfo> info = PLMReadTrashInfo(again.toLocalFile());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->originalPath, tree.path("x (1).txt"));

    // Other programs see the same Trash.
    if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty()) {
        // The program's own view of the Trash has been checked by now; what is skipped is the
        // comparison with another tool.
        GTEST_SKIP() << "trash-list (trash-cli) is not installed";
    }
    const std::optional<QString> listed = trashList();
    if (!listed) {
        GTEST_SKIP() << "trash-list did not finish: a mount point does not answer";
    }
    EXPECT_TRUE(listed->contains(tree.path("x (1).txt"))) << listed->toStdString();
    EXPECT_EQ(h.step(true), 0);
    EXPECT_FALSE(trashList().value_or(QString()).contains(tree.path("x (1).txt")));
    EXPECT_FALSE(QFileInfo::exists(PLMTrashInfoPathForTrashedPath(again.toLocalFile())));
    EXPECT_EQ(tree.read("x (1).txt"), "mine");
}

namespace {

// Counts the calls made through the replacement below and has to be set to 0 before each use. It
// is atomic so that the count holds even if the calls come from another thread than the test's.
std::atomic<int> renameCalls{0};
// fetch_add() returns the count before the call: 0 lets the first rename through to the system,
// and from 1 on the calls fail the way the system call does, with -1 and errno set.
int renameAt2FailingAfterFirst(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    if (renameCalls.fetch_add(1) >= 1) {
        errno = EIO;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFd, from, toFd, to, flags);
}

} // namespace

TEST(PLMFileHistoryTest, FailedRollBackClearsTheHistory)
{
    PLMTestTree tree;
    // Only the destinations exist, as after a finished move. An undo then has both a and b to
    // bring back.
    tree.folder("to").file("to/a", "A").file("to/b", "B");
    History h;
    h.history.registerCompletedLocalPasteSources({url(tree, "a"), url(tree, "b")},
                                                 {url(tree, "to/a"), url(tree, "to/b")}, true);
    h.recorded();
    // Two undos in a row leave one on the stack: the first still runs.
    h.history.undo();
    // Arrives while the first undo is still running, before the event loop has had a turn. It must
    // neither start a second run nor disturb the first.
    h.history.undo();
    EXPECT_TRUE(h.history.isRunning());
    ASSERT_TRUE(PLMWaitFor([&h] { return !h.history.isRunning(); }));
    EXPECT_TRUE(tree.exists("a") && tree.exists("b"));
    // Moves the items into the folder again, so that the failing undo below has two moves to make.
    EXPECT_EQ(h.step(false), 0);

    // The second move fails, and so does putting the first back.
    PLMFileSystemCalls failing = PLMSystemFileSystemCalls();
    failing.renameat2 = renameAt2FailingAfterFirst;
    renameCalls = 0;
    // The table is passed by pointer, so `failing` has to live for as long as it is in use. It is
    // taken out again straight after the step, before anything else touches the disk.
    PLMSetFileSystemCallsForTesting(&failing);
    const qint64 code = h.step(true);
    PLMSetFileSystemCallsForTesting(nullptr);
    // Traced through: the first rename succeeds, the second fails, and the third, which would put
    // the first item back, fails too. The disk now matches neither the state before nor the state
    // after the move, so no record can be relied on and both stacks are emptied.
    EXPECT_EQ(code, PLMFileHistoryRollbackFailedError);
    ASSERT_FALSE(h.errors.isEmpty());
    EXPECT_TRUE(h.errors.last().localizedDescription().endsWith(QStringLiteral("File operation history was cleared.")));
    EXPECT_TRUE(h.history.undoStack().isEmpty());
    EXPECT_TRUE(h.history.redoStack().isEmpty());
    EXPECT_EQ(h.messages.last(), QStringLiteral("Undo move failed"));
}

// A cancel between items takes back the items done: the run ends with the
// cancellation and the disk is as before it.
TEST(PLMFileHistoryTest, ACancelBetweenItemsTakesBackTheItemsDone)
{
    const struct {
        const char *name;
        PLMFileOperationKind kind;
        bool undo;
        QStringList before; // the items on disk before the run
    } cases[] = {
        {"move undone", PLMFileOperationKind::Move, true, {"to/a", "to/b"}},
        {"move redone", PLMFileOperationKind::Move, false, {"a", "b"}},
        {"copy redone", PLMFileOperationKind::Copy, false, {"a", "b"}},
        {"copy undone", PLMFileOperationKind::Copy, true, {"a", "b", "to/a", "to/b"}},
    };
    for (const auto &row : cases) {
        PLMTestTree tree;
        tree.folder("to");
        for (const QString &item : row.before) {
            tree.file(item, item.toUtf8());
        }
        // Dereferenced into a copy of its own, which the row can then fill in freely.
        PLMUndoableFileOperation operation = *PLMMakeFileOperation(row.kind, QStringLiteral("Test"));
        operation.sourceURLs = {url(tree, "a"), url(tree, "b")};
        operation.destinationURLs = {url(tree, "to/a"), url(tree, "to/b")};
        for (qsizetype i = 0; i < 2; ++i) {
            // One side may be missing at this point, such as the sources of a finished move; its
            // identity is then an empty string.
            operation.sourceIdentities.append(PLMFileHistoryIdentityForURL(operation.sourceURLs[i]));
            operation.destinationIdentities.append(PLMFileHistoryIdentityForURL(operation.destinationURLs[i]));
        }
        // Stops before the second item.
        int asked = 0;
        QList<qsizetype> reported;
        PLMFileHistoryRunHooks hooks;
        // The increment comes first: the question before the first item makes it 1 and gets false,
        // the one before the second item makes it 2 and gets true. One item is therefore done when
        // the run stops.
        hooks.cancelled = [&asked] { return ++asked > 1; };
        hooks.progress = [&reported](qsizetype done, qsizetype total, const QUrl &) {
            EXPECT_EQ(total, 2);
            reported.append(done);
        };
        // Called directly, without a history or a job around it, so the result is there on return
        // and no event loop is needed.
        const PLMResult<void> result = PLMPerformFileHistoryOperation(operation, row.undo, hooks);
        ASSERT_FALSE(result) << row.name;
        EXPECT_TRUE(PLMErrorIsCancellation(result.error())) << row.name;
        // Progress was reported once, with 0 of 2 done, before the first item. The cancellation
        // came before a report for the second, and the way back reports nothing.
        EXPECT_EQ(reported, QList<qsizetype>{0}) << row.name;
        for (const char *item : {"a", "b", "to/a", "to/b"}) {
            // Compares in both directions: what was there must be back, and what was not there
            // must be gone. For "copy undone" that means the removed copy of a has returned to the
            // folder.
            EXPECT_EQ(tree.exists(item), row.before.contains(QLatin1String(item))) << row.name << ": " << item;
        }
    }
}

// A cancelled undo keeps its record where it was and says so without an
// error; a run that ends names the folders it changed.
TEST(PLMFileHistoryTest, ACancelledRunKeepsItsRecordAndARunNamesItsFolders)
{
    PLMTestTree tree;
    tree.folder("to").file("to/a", "A");
    History h;
    QList<QUrl> changed;
    bool cancelNext = true;
    h.startJob = [&changed, &cancelNext](PLMJob *job, const QString &title) {
        // Only undos run in this test, so the same title is right for both jobs.
        EXPECT_EQ(title, QStringLiteral("Undoing move..."));
        // Connected before the job starts, so that its end cannot be missed. The folders are read
        // inside the handler, while the job still exists.
        QObject::connect(job, &PLMJob::finished, job, [job, &changed] { changed = job->changedFolders(); });
        // std::exchange() returns the old value and stores false, so the first job is cancelled
        // and the second is left to run.
        if (std::exchange(cancelNext, false)) {
            job->cancel();
        }
        job->start();
    };
    h.history.registerCompletedLocalPasteSources({url(tree, "a")}, {url(tree, "to/a")}, true);
    h.recorded();
    // Zero although nothing was undone, because a cancellation is not put among the errors. The
    // file, the stack and the message checked next tell it apart from a success.
    EXPECT_EQ(h.step(true), 0);
    EXPECT_TRUE(tree.exists("to/a"));
    EXPECT_EQ(h.history.undoStack().size(), 1);
    EXPECT_EQ(h.messages.last(), QStringLiteral("Undo move cancelled"));
    EXPECT_TRUE(changed.isEmpty());

    EXPECT_EQ(h.step(true), 0);
    EXPECT_TRUE(tree.exists("a"));
    EXPECT_EQ(h.history.redoStack().size(), 1);
    EXPECT_EQ(h.messages.last(), QStringLiteral("Undo move complete"));
    // A move changes two folders: the root, which gets a back, and `to`, which loses it. Panes on
    // either one have to hear of it.
    EXPECT_TRUE(PLMFolderChangeConcerns(QUrl::fromLocalFile(tree.root()), false, changed));
    EXPECT_TRUE(PLMFolderChangeConcerns(url(tree, "to"), false, changed));
}

TEST(PLMFileHistoryTest, StacksKeepTheNewestHundredAndAPushEmptiesRedo)
{
    PLMTestTree tree;
    tree.file("a", "A").file("b", "B");
    History h;
    // The titles run from "0" to "100", one more than the limit of 100 allows. The oldest, "0",
    // drops out, so the first is "1" and the last "100".
    for (int i = 0; i < 101; ++i) {
        auto operation = PLMMakeFileOperation(PLMFileOperationKind::Copy, QString::number(i));
        // Only the source is set, without destination or identity. Such a record can be pushed,
        // but it cannot be undone, which the step further down uses.
        operation->sourceURLs = {url(tree, "a")};
        h.history.pushCompletedFileOperation(operation);
    }
    ASSERT_EQ(h.history.undoStack().size(), PLMFileHistory::kUndoLimit);
    EXPECT_EQ(h.history.undoStack().first()->title, QStringLiteral("1"));
    EXPECT_EQ(h.history.undoTitle(), QStringLiteral("100"));
    // Every push says that what Undo offers changed.
    EXPECT_EQ(h.changes, 101);

    // An incomplete record fails its checks and goes back; the run says so
    // when it starts and when it ends, as the window's Undo item must follow.
    EXPECT_EQ(h.step(true), PLMFileHistoryIncompleteRecordError);
    EXPECT_EQ(h.history.undoStack().size(), PLMFileHistory::kUndoLimit);
    // The 101 pushes plus two for the failed run, one at its start and one at its end.
    EXPECT_EQ(h.changes, 103);

    // Nothing has been renamed on disk, so both a and b exist. Undoing this record would have to
    // bring b back to a, finds that name taken and is refused.
    h.history.registerCompletedLocalRenameFromURL(url(tree, "a"), url(tree, "b"));
    h.recorded();
    EXPECT_EQ(h.step(true), PLMFileHistoryDestinationOccupiedError);
    // This time the rename really happens, which frees the name a, and the undo that follows can
    // succeed.
    rename(tree, "a", "c");
    h.history.registerCompletedLocalRenameFromURL(url(tree, "a"), url(tree, "c"));
    h.recorded();
    EXPECT_EQ(h.step(true), 0);
    EXPECT_EQ(h.history.redoTitle(), QStringLiteral("Rename"));
    auto later = PLMMakeFileOperation(PLMFileOperationKind::Copy, {});
    later->sourceURLs = {url(tree, "a")};
    // The redo stack holds the rename just undone. A new operation makes it obsolete, so the push
    // has to empty that stack.
    h.history.pushCompletedFileOperation(later);
    EXPECT_TRUE(h.history.redoStack().isEmpty());
    // The record was made with an empty title, for which a general one is shown instead.
    EXPECT_EQ(h.history.undoTitle(), QStringLiteral("File Operation"));
    const int before = h.changes;
    h.history.invalidate();
    EXPECT_EQ(h.changes, before + 1);
}

TEST(PLMFileHistoryTest, UniqueNamesAndIdentities)
{
    PLMTestTree tree;
    tree.file("a.tar.gz", "").file(".bashrc", "").file("plain", "").file("plain (1)", "").link("dangling", "nowhere");
    // The number goes before the last extension only, so a.tar.gz gives "a.tar (1).gz", and the
    // leading dot of .bashrc does not start an extension. For "plain" the name with (1) is taken
    // as well, which leads on to (2). A dangling link occupies its name like a file.
    const struct {
        const char *name;
        const char *expected;
    } names[] = {
        {"free", "free"},       {"a.tar.gz", "a.tar (1).gz"}, {".bashrc", ".bashrc (1)"},
        {"plain", "plain (2)"}, {"dangling", "dangling (1)"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(PLMUniqueURLForBaseURL(url(tree, QLatin1String(n.name))), url(tree, QLatin1String(n.expected)));
    }
    struct stat info;
    // lstat() describes the link itself. stat() would follow it to its missing target and fail.
    ASSERT_EQ(::lstat(QFile::encodeName(tree.path("dangling")).constData(), &info), 0);
    EXPECT_EQ(PLMFileHistoryIdentityForURL(url(tree, "dangling")),
              QStringLiteral("%1:%2:40960").arg(quint64(info.st_dev)).arg(quint64(info.st_ino)));
    // An item that does not exist and one that is not on the local disk both give an empty
    // identity and no error, so callers can ask about either.
    EXPECT_EQ(PLMFileHistoryIdentityForURL(url(tree, "missing")), QString());
    EXPECT_EQ(PLMFileHistoryIdentityForURL(QUrl(QStringLiteral("sftp://host/a"))), QString());
}

TEST(PLMFileHistoryTest, BatchRenameApplyNeverReplacesAndRollsBack)
{
    PLMTestTree tree;
    tree.file("a", "A").file("b", "B").file("c", "C").file("taken", "T");
    // The second item's target is taken: the first goes back too.
    const PLMResult<void> applied
        = PLMBatchRenameEngine::applyPlan({{url(tree, "a"), url(tree, "x")}, {url(tree, "b"), url(tree, "taken")}});
    ASSERT_FALSE(applied);
    EXPECT_EQ(tree.read("a"), "A");
    EXPECT_EQ(tree.read("b"), "B");
    EXPECT_EQ(tree.read("taken"), "T");
    EXPECT_FALSE(tree.exists("x"));

    // The false belongs to the second item only. That a is still in place afterwards shows that
    // the good item before it is not renamed on its own.
    const PLMResult<void> invalid
        = PLMBatchRenameEngine::applyPlan({{url(tree, "a"), url(tree, "y")}, {url(tree, "c"), url(tree, "z"), false}});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code(), 1);
    EXPECT_TRUE(tree.exists("a"));

    // A ring in which each target is the current name of another item: a to b, b to c, c to a. No
    // order of direct renames would work without replacing something, so the items need names in
    // between.
    ASSERT_TRUE(PLMBatchRenameEngine::applyPlan(
        {{url(tree, "a"), url(tree, "b")}, {url(tree, "b"), url(tree, "c")}, {url(tree, "c"), url(tree, "a")}}));
    EXPECT_EQ(tree.read("b"), "A");
    EXPECT_EQ(tree.read("c"), "B");
    EXPECT_EQ(tree.read("a"), "C");
    // The four are a, b, c and taken; a name used on the way would show up as a fifth entry.
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

namespace {

std::atomic<int> gatherCalls{0};
// Fails the third call only, when the count before it is 2. The calls after it go through, so the
// two items already moved can be moved back, unlike with the replacement used in the roll-back
// test above.
int renameAt2FailingThird(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    if (gatherCalls.fetch_add(1) == 2) {
        errno = EIO;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFd, from, toFd, to, flags);
}

} // namespace

TEST(PLMFileHistoryTest, GatheringIntoANewFolderChecksFirstAndMovesBackOnFailure)
{
    struct Case {
        const char *name;
        QStringList sources;
        const char *folder;
        bool failThirdMove;
        qint64 expectedCode; // 0: success
    };
    const Case cases[] = {
        {"four items", {"a", "b", "c", "d"}, "new", false, 0},
        {"the third of four moves fails", {"a", "b", "c", "d"}, "new", true, EIO},
        {"the folder's name is taken", {"a"}, "a", false, PLMCollectFolderExistsError},
        {"a dangling link takes the name", {"a"}, "dangling", false, PLMCollectFolderExistsError},
        {"two items named x", {"x", "sub/x"}, "new", false, PLMCollectDuplicateNameError},
        {"a source is gone", {"a", "gone"}, "new", false, PLMCollectSourceUnavailableError},
        {"no sources", {}, "new", false, PLMCollectNoValidItemsError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        // Every row starts from this same set of items. d is a folder with a file in it, so that
        // moving whole folders is covered, and x exists twice under different parents, for the row
        // with equal names.
        tree.file("a", "A").file("b", "B").file("c", "C").folder("d").file("d/inner", "I").file("x", "1");
        tree.file("sub/x", "2").link("dangling", "nowhere");
        QList<QUrl> sources;
        for (const QString &source : c.sources) {
            sources.append(url(tree, source));
        }
        PLMFileSystemCalls failing = PLMSystemFileSystemCalls();
        failing.renameat2 = renameAt2FailingThird;
        // The count runs on from one row to the next unless it is reset, and the failure would
        // then hit the wrong call.
        gatherCalls = 0;
        if (c.failThirdMove) {
            PLMSetFileSystemCallsForTesting(&failing);
        }
        const PLMResult<QList<QUrl>> gathered
            = PLMCollectSourcesIntoNewFolder(sources, url(tree, QLatin1String(c.folder)));
        // Done for every row and before the checks, since `failing` ceases to exist at the end of
        // this round of the loop.
        PLMSetFileSystemCallsForTesting(nullptr);
        if (c.expectedCode == 0) {
            ASSERT_TRUE(gathered);
            // The new URLs come back in the order of the sources.
            EXPECT_EQ(gathered.value(),
                      (QList<QUrl>{url(tree, "new/a"), url(tree, "new/b"), url(tree, "new/c"), url(tree, "new/d")}));
            EXPECT_EQ(tree.read("new/d/inner"), "I");
            // The remaining checks are for the rows that fail.
            continue;
        }
        ASSERT_FALSE(gathered);
        // A failed move with a successful move back reports the move's own error.
        const qint64 code = c.failThirdMove ? PLMPOSIXCodeOfError(gathered.error()) : gathered.error().code();
        EXPECT_EQ(code, c.expectedCode) << gathered.error().localizedDescription().toStdString();
        // Nothing moved, or everything moved back; no folder is left.
        for (const char *name : {"a", "b", "c", "d/inner", "x", "sub/x"}) {
            EXPECT_TRUE(tree.exists(QLatin1String(name))) << name;
        }
        // In the row where the third move fails, a and b had already been moved into the folder.
        // It must be gone after they are moved back, so that the same name can be used for another
        // try.
        EXPECT_FALSE(tree.exists("new"));
    }
}

TEST(PLMFileHistoryTest, TopLevelItemsOfAnExtraction)
{
    // The paths need not exist: the function under test is given URLs and compared by the URLs it
    // returns.
    const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/data/box.zip"));
    const auto entry = [&archive](const char *path) {
        return PLMArchiveLocations::archiveURLForFileURL(archive, QLatin1String(path));
    };
    const QUrl into = QUrl::fromLocalFile(QStringLiteral("/out"));
    // Four entries come down to two items. docs/a.txt, docs/b.txt and docs itself all lead to
    // /out/docs, which is named once, and the order follows the first appearance of each.
    EXPECT_EQ(PLMTopLevelDestinationURLsForArchiveEntryURLs(
                  {entry("docs/a.txt"), entry("docs/b.txt"), entry("readme"), entry("docs")}, into),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/out/docs")),
                           QUrl::fromLocalFile(QStringLiteral("/out/readme"))}));
    // A destination that is not a local folder gives an empty list.
    EXPECT_TRUE(PLMTopLevelDestinationURLsForArchiveEntryURLs({entry("docs/a.txt")}, QUrl(QStringLiteral("sftp://h/x")))
                    .isEmpty());
}

namespace {

class RecordingPlayer : public PLMEventSoundPlayer
{
public:
    void restart(quint32 slot, const QString &event, const QString &fallback) override
    {
        // The parts become one string that is easy to compare: slot 1, event "trash-empty" and
        // fallback "complete" give "1:trash-empty/complete".
        requests.append(QStringLiteral("%1:%2/%3").arg(slot).arg(event, fallback));
    }
    QStringList requests;
};

} // namespace

TEST(PLMFileHistoryTest, OneDeleteCommandPlaysOneSoundWhenAnyTaskCompleted)
{
    struct Case {
        const char *name;
        bool setting;
        std::vector<PLMTransferStatus> reports; // in order, one per task
        // When set, the first task's report is sent a second time just before the last task
        // reports.
        bool reportFirstTwice;
        qsizetype soundsAfterLast;
    };
    const Case cases[] = {
        {"one success of three tasks",
         true,
         {PLMTransferStatusFailed, PLMTransferStatusDone, PLMTransferStatusFailed},
         false,
         1},
        {"all failed or cancelled", true, {PLMTransferStatusFailed, PLMTransferStatusCancelled}, false, 0},
        {"the setting off", false, {PLMTransferStatusDone, PLMTransferStatusDone}, false, 0},
        {"a task reported twice counts once", true, {PLMTransferStatusDone, PLMTransferStatusDone}, true, 1},
    };
    RecordingPlayer player;
    // The shared player is a plain pointer to this local object, so it has to be taken out again
    // before the test returns.
    PLMEventSoundPlayer::setSharedForTesting(&player);
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row, because the store is shared and would otherwise carry over the value
        // of the row before.
        settings.setBool(c.setting, QLatin1String(PLMSettingPlayDeleteSound));
        player.requests.clear();
        PLMDeleteFeedback feedback;
        QList<PLMTransferEngine::TaskRef> tasks;
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            // The URLs only have to differ from one another; nothing is deleted.
            tasks.append(deleteTask(QUrl::fromLocalFile(QStringLiteral("/nowhere/%1").arg(i))));
        }
        feedback.trackDeleteFeedbackForTasks(tasks);
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const bool last = i == tasks.size() - 1;
            // With two tasks the reports arrive as first, first again, second. If the repeat were
            // counted, the number of tasks would be reached one report too early and the sound
            // would already be requested here.
            if (last && c.reportFirstTwice) {
                feedback.finishDeleteFeedbackForTask(finished(tasks.first(), c.reports.front()));
                EXPECT_TRUE(player.requests.isEmpty()) << "counted twice";
            }
            feedback.finishDeleteFeedbackForTask(finished(tasks[i], c.reports[std::size_t(i)]));
            if (!last) {
                EXPECT_TRUE(player.requests.isEmpty()) << "played before the last report";
            }
        }
        // One request at most, however many of the tasks succeeded: the sound belongs to the
        // command, not to the single item.
        EXPECT_EQ(player.requests.size(), c.soundsAfterLast);
        if (!player.requests.isEmpty()) {
            EXPECT_EQ(player.requests.first(), QStringLiteral("1:trash-empty/complete"));
        }
    }
    PLMEventSoundPlayer::setSharedForTesting(nullptr);
    // The store outlives this test and one row switched the sound off, so it is switched on again
    // for whatever runs next.
    settings.setBool(true, QLatin1String(PLMSettingPlayDeleteSound));
}
