// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferHistory.h"
#include "transfer/PLMTransferTask.h"

#include <QDir>
#include <QFile>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Holds workers inside the engine's network-volume question (asked once a
// copy has captured its source and before it writes) until opened, running
// an optional action there first.
class Gate
{
public:
    // The action runs with the lock held, so a second worker, open() and entered() all wait until
    // it has ended. The answer is false, so the engine treats the path as not being on a network
    // volume.
    bool pass(const std::function<void()> &action)
    {
        std::unique_lock lock(m_mutex);
        // Counted before the wait, so a test can tell how many workers are being held.
        ++m_entered;
        if (action) {
            action();
        }
        // Waiting gives the lock up, which lets further workers enter and be counted. If the gate
        // is already open, the predicate holds and the worker goes straight through.
        m_opened.wait(lock, [this] { return m_open; });
        return false;
    }
    // Opening is final: nothing sets the flag back, so later workers run the action and pass.
    // Several may be waiting, hence notify_all.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    int entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    int m_entered = 0;
    bool m_open = false;
};

// The callback shares ownership of the gate, so the gate lasts as long as the configuration that
// may still call it, even when a failed assertion leaves the test early.
PLMTransferEngineConfiguration gated(const std::shared_ptr<Gate> &gate, std::function<void()> action = {})
{
    PLMTransferEngineConfiguration configuration = PLMTransferTestEngine::defaultConfiguration();
    configuration.isOnNetworkVolume = [gate, action](const QString &) { return gate->pass(action); };
    return configuration;
}

// Merges neighbouring repeats, because progress updates publish the same status many times:
// running, running, done becomes running, done. A status that comes back after another one is
// listed again.
QList<PLMTransferStatus> statuses(const QList<PLMTransferTaskSnapshot> &states)
{
    QList<PLMTransferStatus> result;
    for (const PLMTransferTaskSnapshot &state : states) {
        if (result.isEmpty() || result.last() != state.status) {
            result.append(state.status);
        }
    }
    return result;
}

} // namespace

// Two tasks run at once, the third waits; cancelling the queued one
// publishes it cancelled at once (and again when the queue reaches it);
// cancelling a running one stops it before it writes.
TEST(PLMTransferEngine, RunsTwoAtOnceAndCancelsById)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("1"), "one").file(QStringLiteral("2"), "two").file(QStringLiteral("3"), "three");
    tree.folder(QStringLiteral("dst"));
    auto gate = std::make_shared<Gate>();
    PLMTransferTestEngine engine(gated(gate));
    const auto tasks = engine->enqueueCopyURLs(
        {url(tree.path(QStringLiteral("1"))), url(tree.path(QStringLiteral("2"))), url(tree.path(QStringLiteral("3")))},
        url(tree.path(QStringLiteral("dst"))));
    ASSERT_EQ(tasks.size(), 3);
    // Two entries mean both running copies have captured their source and written nothing yet, so
    // the third must still be queued.
    ASSERT_TRUE(PLMWaitFor([&] { return gate->entered() == 2; }));
    EXPECT_EQ(tasks[2]->status(), PLMTransferStatusQueued);

    engine->cancelTaskWithIdentifier(tasks[2]->identifier());
    EXPECT_EQ(tasks[2]->status(), PLMTransferStatusCancelled);
    // This task is held in the gate, so the cancel reaches it before its first write. That is why
    // its progress stays 0 and dst/1 never appears.
    engine->cancelTaskWithIdentifier(tasks[0]->identifier());
    // An empty and an unknown identifier must change nothing; the outcomes of the other tasks
    // below would show it if they did.
    engine->cancelTaskWithIdentifier(QString());
    engine->cancelTaskWithIdentifier(QStringLiteral("NO-SUCH-TASK"));
    gate->open();
    ASSERT_TRUE(engine.waitForAll(tasks));
    // The queued-cancelled task may have a second publish still on its way.
    PLMWaitFor([&] { return engine.published(tasks[2]->identifier()).size() == 2; });

    EXPECT_EQ(engine.last(tasks[0]).status, PLMTransferStatusCancelled);
    EXPECT_EQ(engine.last(tasks[0]).errorMessage, QStringLiteral("Cancelled"));
    EXPECT_EQ(engine.last(tasks[0]).progress, 0.0);
    EXPECT_FALSE(tree.exists(QStringLiteral("dst/1")));
    EXPECT_EQ(engine.last(tasks[1]).status, PLMTransferStatusDone);
    EXPECT_EQ(tree.read(QStringLiteral("dst/2")), "two");
    // Both publishes are cancelled, so they merge into one entry here; the next line counts them
    // separately.
    EXPECT_EQ(statuses(engine.published(tasks[2]->identifier())), QList<PLMTransferStatus>{PLMTransferStatusCancelled});
    EXPECT_EQ(engine.published(tasks[2]->identifier()).size(), 2);
    EXPECT_FALSE(tree.exists(QStringLiteral("dst/3")));
    EXPECT_EQ(statuses(engine.published(tasks[1]->identifier())),
              (QList<PLMTransferStatus>{PLMTransferStatusRunning, PLMTransferStatusDone}));
    // The cancelled copy must not leave a hidden temporary item behind in the destination.
    EXPECT_TRUE(PLMHiddenTemporaries(QFile::encodeName(tree.path(QStringLiteral("dst")))).isEmpty());

    // A finished task only keeps its state.
    const qsizetype before = engine.allPublished().size();
    engine->cancelTaskWithIdentifier(tasks[1]->identifier());
    EXPECT_EQ(tasks[1]->status(), PLMTransferStatusDone);
    // Here the wait is meant to time out: the check passes when no further snapshot is published
    // within 200 ms.
    EXPECT_FALSE(PLMWaitFor([&] { return engine.allPublished().size() > before; }, std::chrono::milliseconds(200)));
}

// A move into the moved folder itself fails every task at once, published
// once each, none queued.
TEST(PLMTransferEngine, UnsafeMoveFailsWithoutQueueing)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("Docs/Sub/x"), "x").file(QStringLiteral("Docs/y"), "y");
    PLMTransferTestEngine engine;
    const auto tasks
        = engine->enqueueMoveURLs({url(tree.path(QStringLiteral("Docs")))}, url(tree.path(QStringLiteral("Docs/Sub"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const QList<PLMTransferTaskSnapshot> states = engine.published(tasks.first()->identifier());
    // A single snapshot, already failed, shows that the task never published a queued or running
    // state.
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.first().status, PLMTransferStatusFailed);
    EXPECT_TRUE(
        states.first().errorMessage.value_or(QString()).contains(QStringLiteral("cannot be moved into itself")));
    // The destination is the target folder plus the source's name, so Docs moved into Docs/Sub
    // gives Docs/Sub/Docs, even though the move is refused.
    EXPECT_EQ(tasks.first()->destinationURL(), url(tree.path(QStringLiteral("Docs/Sub/Docs"))));
    EXPECT_EQ(tree.read(QStringLiteral("Docs/Sub/x")), "x");
}

// A same-volume move is one rename; the source is announced removed.
TEST(PLMTransferEngine, SameVolumeMoveRenames)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("src/Folder/a"), "a").folder(QStringLiteral("dst"));
    struct stat before;
    // The inode number is kept for the comparison after the move: a rename leaves it as it was,
    // while a copy would make a new file with another one. Both folders are in one tree.
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(QStringLiteral("src/Folder/a"))).constData(), &before), 0);
    PLMTransferTestEngine engine;
    const auto tasks = engine->enqueueMoveURLs({url(tree.path(QStringLiteral("src/Folder")))},
                                               url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot end = engine.last(tasks.first());
    ASSERT_EQ(end.status, PLMTransferStatusDone);
    EXPECT_TRUE(end.usedSystemFileOperation);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(QStringLiteral("dst/Folder/a"))).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(tree.exists(QStringLiteral("src/Folder")));
}

// Every state reaches the history: the row of a finished copy, a delete with
// no destination and a task cancelled while queued.
TEST(PLMTransferEngine, HistoryKeepsTheLastState)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("a"), "a").file(QStringLiteral("b"), "b").folder(QStringLiteral("dst"));
    const QString database = tree.path(QStringLiteral("transfers.sqlite"));
    auto gate = std::make_shared<Gate>();
    PLMTransferEngineConfiguration configuration = gated(gate);
    configuration.databasePath = database;
    // With a single slot, the first copy sits in the gate while the delete and the second copy
    // queue behind it. The second copy is thus surely cancelled while queued, and never competes
    // with the delete for b.
    configuration.maximumConcurrentTasks = 1;
    PLMTransferTestEngine engine(configuration);
    const auto copies
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("a")))}, url(tree.path(QStringLiteral("dst"))));
    const auto deletes = engine->enqueueDeleteURLs({url(tree.path(QStringLiteral("b")))});
    const auto cancelled
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("b")))}, url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(PLMWaitFor([&] { return gate->entered() == 1; }));
    engine->cancelTaskWithIdentifier(cancelled.first()->identifier());
    gate->open();
    ASSERT_TRUE(engine.waitForAll(copies + deletes + cancelled));

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
    // Reads one row as "status progress destination-is-null error". An identifier with no row yet
    // gives an empty string, and so does a failed prepare, where the null statement never yields a
    // row, so the caller can simply poll again.
    const auto row = [db](const QString &id) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT status, progress, destination IS NULL, IFNULL(error, '') FROM transfers WHERE id = ?", -1,
            &statement, nullptr);
        const QByteArray key = id.toUtf8();
        // SQLITE_TRANSIENT makes sqlite take its own copy of the key.
        sqlite3_bind_text(statement, 1, key.constData(), -1, SQLITE_TRANSIENT);
        QString text;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            text = QStringLiteral("%1 %2 %3 %4")
                       .arg(sqlite3_column_int(statement, 0))
                       .arg(sqlite3_column_double(statement, 1))
                       .arg(sqlite3_column_int(statement, 2))
                       .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))));
        }
        sqlite3_finalize(statement);
        return text;
    };
    // The history's own thread writes the rows.
    const auto rows = [&] {
        return QStringList{row(copies.first()->identifier()), row(deletes.first()->identifier()),
                           row(cancelled.first()->identifier())};
    };
    // The first row reads as status 2 (done), progress 1, a destination present and no error,
    // hence the trailing space. The delete differs only in its NULL destination, and 4 is
    // cancelled.
    const QStringList expected{QStringLiteral("2 1 0 "), QStringLiteral("2 1 1 "), QStringLiteral("4 0 0 Cancelled")};
    // A timeout is not checked here, because the comparison after it then fails and prints the
    // rows actually found.
    PLMWaitFor([&] { return rows() == expected; });
    EXPECT_EQ(rows(), expected);
    sqlite3_close(db);
}

// Rows still queued when the history goes (the program quits while its
// writer waits on a database another process holds) are written before it
// closes.
TEST(PLMTransferHistory, RowsQueuedAtShutdownAreWritten)
{
    PLMTestTree tree;
    const QByteArray database = QFile::encodeName(tree.path(QStringLiteral("transfers.sqlite")));
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.constData(), &holder), SQLITE_OK);
    // The exclusive lock is taken before the history exists, so none of its rows can be written
    // until the commit below.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    auto history = std::make_unique<PLMTransferHistory>(QFile::decodeName(database));
    constexpr int kRows = 50;
    for (int i = 0; i < kRows; ++i) {
        PLMTransferTaskSnapshot task;
        task.identifier = QStringLiteral("task-%1").arg(i);
        task.sourceURL = QUrl::fromLocalFile(QStringLiteral("/source/%1").arg(i));
        task.status = PLMTransferStatusDone;
        task.progress = 1;
        task.createdAt = task.updatedAt = QDateTime::currentDateTimeUtc();
        // This thread also holds the lock, so a save has to queue its row and return; one that
        // waited for the write would wait for a commit that comes only after the loop.
        history->saveTask(task);
    }
    // The writer waits on the lock (sqlite's busy handler sleeps between its
    // tries) while the history is told to stop; the lock goes meanwhile.
    std::thread closing([&history] { history.reset(); });
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    // Once joined, the history is gone, so the count below must find all 50 rows without polling.
    closing.join();

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(database.constData(), &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM transfers WHERE status = ?", -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(statement, 1, int(PLMTransferStatusDone));
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), kRows);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// A source file removed, or replaced by a FIFO, after the capture fails the
// copy with a readable error and leaves no partial item.
TEST(PLMTransferEngine, SourceChangedMidCopy)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "replaced by a FIFO" : "removed");
        PLMTestTree tree;
        tree.file(QStringLiteral("src/a"), "a").file(QStringLiteral("src/b"), 100000).folder(QStringLiteral("dst"));
        const QByteArray victim = QFile::encodeName(tree.path(QStringLiteral("src/b")));
        auto gate = std::make_shared<Gate>();
        // Opened beforehand, so the gate holds nobody back and serves only to run the action
        // between capture and write.
        gate->open();
        // Runs on the worker once it has captured src. The unlink comes first in both cases, since
        // mkfifo fails on a path that still exists. The path and the flag are captured by value.
        PLMTransferTestEngine engine(gated(gate, [victim, fifo] {
            ::unlink(victim.constData());
            if (fifo) {
                ::mkfifo(victim.constData(), 0600);
            }
        }));
        const auto tasks
            = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src")))}, url(tree.path(QStringLiteral("dst"))));
        ASSERT_TRUE(engine.waitForAll(tasks));
        const PLMTransferTaskSnapshot end = engine.last(tasks.first());
        EXPECT_EQ(end.status, PLMTransferStatusFailed);
        // Both cases must give the same message, naming the item by its file name alone.
        EXPECT_TRUE(end.errorMessage.value_or(QString()).contains(QStringLiteral("“b” was removed or replaced")))
            << end.errorMessage.value_or(QString()).toStdString();
        // Nothing may stand at the final path or as a hidden temporary, although the folder's
        // other file was still there to copy.
        EXPECT_FALSE(tree.exists(QStringLiteral("dst/src/b")));
        EXPECT_TRUE(PLMHiddenTemporaries(QFile::encodeName(tree.path(QStringLiteral("dst")))).isEmpty());
    }
}

// A move across file systems whose source gains a file meanwhile copies what
// was captured, keeps the new file and its folder, and says so (1853).
TEST(PLMTransferEngine, CrossVolumeMoveKeepsWhatChanged)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("dst"));
    // A writable array, since mkdtemp replaces the X characters in place; afterwards it holds the
    // path of the new folder.
    char pattern[] = "/dev/shm/pelmar-move-XXXXXX";
    struct stat shm, local;
    // The checks run in order, so stat sees the folder only after mkdtemp has made it. Equal
    // device numbers mean one file system, where the move would be a plain rename and the test
    // would prove nothing.
    if (!::mkdtemp(pattern) || ::stat(pattern, &shm) != 0
        || ::stat(QFile::encodeName(tree.root()).constData(), &local) != 0 || shm.st_dev == local.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const QString other = QFile::decodeName(pattern);
    QFile::remove(other + QStringLiteral("/x"));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/Move/sub")));
    // True only if the file opened and every byte was accepted.
    const auto write = [](const QString &path, const QByteArray &data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    };
    ASSERT_TRUE(write(other + QStringLiteral("/Move/a"), "a"));
    ASSERT_TRUE(write(other + QStringLiteral("/Move/sub/b"), "b"));
    auto gate = std::make_shared<Gate>();
    gate->open();
    const QString added = other + QStringLiteral("/Move/sub/new");
    // The new file appears after the capture, so it is not part of what gets copied. The lambda
    // refers to write and added, which are declared before the engine and so outlive it.
    PLMTransferTestEngine engine(gated(gate, [&] { write(added, "n"); }));
    const auto tasks
        = engine->enqueueMoveURLs({url(other + QStringLiteral("/Move"))}, url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot end = engine.last(tasks.first());
    // The move counts as failed although the captured items arrived, because the source could not
    // be removed whole.
    EXPECT_EQ(end.status, PLMTransferStatusFailed);
    EXPECT_TRUE(
        end.errorMessage.value_or(QString()).startsWith(QStringLiteral("The destination contains the items captured")));
    EXPECT_EQ(tree.read(QStringLiteral("dst/Move/a")), "a");
    EXPECT_EQ(tree.read(QStringLiteral("dst/Move/sub/b")), "b");
    EXPECT_FALSE(tree.exists(QStringLiteral("dst/Move/sub/new")));
    EXPECT_TRUE(QFile::exists(added));
    // The copied files are gone from the source, so only the new file and the folders leading to
    // it remain there.
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("/Move/a")));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("/Move/sub/b")));
    // This folder lies outside the test tree, whose own cleanup doesn't reach it.
    PLMRemoveTestTree(other);
}

// Each enqueue call is one job: its folders are announced once, after the
// last update of its last task, whatever the tasks' outcomes.
TEST(PLMTransferEngine, AJobAnnouncesTheFoldersItChangedAfterItsLastTask)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("src/a"), "a").file(QStringLiteral("src/b"), "b").file(QStringLiteral("other/c"), "c");
    // The existing dst/b is what makes the second copy fail.
    tree.file(QStringLiteral("dst/b"), "old b").folder(QStringLiteral("moved"));
    PLMTransferTestEngine engine;
    QList<PLMTransferFolderChange> announced;
    QObject::connect(&engine.engine(), &PLMTransferEngine::foldersWillChange,
                     [&](const PLMTransferFolderChange &change) { announced.append(change); });
    int updatesBeforeEnd = -1;
    // Notes how many updates had been published when the signal came. If the total is still the
    // same later, none followed it; -1 would mean the signal never arrived.
    QObject::connect(&engine.engine(), &PLMTransferEngine::foldersDidChange,
                     [&] { updatesBeforeEnd = int(engine.allPublished().size()); });

    // One copy fails (b exists), one succeeds: one job, one announcement.
    const auto copies
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src/a"))), url(tree.path(QStringLiteral("src/b")))},
                                  url(tree.path(QStringLiteral("dst"))));
    // Waits for the announcement and not for the tasks, since it comes after the last of them.
    ASSERT_TRUE(PLMWaitFor([&] { return engine.folderChanges().size() == 1; }));
    EXPECT_EQ(updatesBeforeEnd, int(engine.allPublished().size()));
    EXPECT_EQ(engine.last(copies[0]).status, PLMTransferStatusDone);
    EXPECT_EQ(engine.last(copies[1]).status, PLMTransferStatusFailed);
    // Only the destination is listed: a copy leaves the source folder as it was. The failed task
    // adds no second entry.
    EXPECT_EQ(engine.folderChanges().first().folders, QList<QUrl>{url(tree.path(QStringLiteral("dst")))});
    ASSERT_EQ(announced.size(), 1);
    // The announcement before the change and the one after it carry the same job, so a listener
    // can pair them.
    EXPECT_EQ(announced.first().job, engine.folderChanges().first().job);

    // A move changes both folders.
    const auto moves
        = engine->enqueueMoveURLs({url(tree.path(QStringLiteral("other/c")))}, url(tree.path(QStringLiteral("moved"))));
    ASSERT_TRUE(PLMWaitFor([&] { return engine.folderChanges().size() == 2; }));
    EXPECT_EQ(engine.last(moves[0]).status, PLMTransferStatusDone);
    // The order matters to this comparison: the destination folder comes first, then the folder
    // the item left.
    EXPECT_EQ(engine.folderChanges().last().folders,
              (QList<QUrl>{url(tree.path(QStringLiteral("moved"))), url(tree.path(QStringLiteral("other")))}));
    // A second enqueue call is a new job, even on the same engine.
    EXPECT_NE(engine.folderChanges().last().job, engine.folderChanges().first().job);
    EXPECT_EQ(announced.size(), 2);
}
