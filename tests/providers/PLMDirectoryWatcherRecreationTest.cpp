// SPDX-License-Identifier: GPL-3.0-or-later
// A watched folder that is removed, renamed away or replaced and then made
// again: the watcher reports the removal and goes on watching the folder now
// at that place.
#include "providers/PLMDirectoryWatcher.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeRemoval.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

bool moveFolder(const PLMTestTree &tree, const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(tree.path(from)).constData(), QFile::encodeName(tree.path(to)).constData())
        == 0;
}

// A pause between calls shorter than the program's, for one test.
class ShortInterval
{
public:
    ShortInterval() { PLMSetDirectoryWatcherIntervalForTesting(100ms); }
    ~ShortInterval() { PLMSetDirectoryWatcherIntervalForTesting(std::nullopt); }
    ShortInterval(const ShortInterval &) = delete;
    ShortInterval &operator=(const ShortInterval &) = delete;
};

// Lets throttled calls of the previous steps arrive: a trailing call within
// one pause, and the call that follows a new folder's watch, set up on
// another thread.
void settle()
{
    PLMWaitFor([] { return false; }, PLMDirectoryWatcherInterval() + 400ms);
}

TEST(DirectoryWatcherRecreation, TheFolderNowAtThePlaceIsWatched)
{
    const ShortInterval interval;
    const struct {
        const char *name;
        std::function<bool(PLMTestTree &)> replace; // acts on "w"; "w" is a folder afterwards
        const char *oldFolder;                      // where the old folder went, or nullptr
    } cases[] = {
        {"removed and made again",
         [](PLMTestTree &tree) {
             return PLMRemoveTree(QFile::encodeName(tree.path("w"))) && QDir().mkdir(tree.path("w"));
         },
         nullptr},
        {"removed and made again twice",
         [](PLMTestTree &tree) {
             for (int i = 0; i < 2; ++i) {
                 if (!PLMRemoveTree(QFile::encodeName(tree.path("w"))) || !QDir().mkdir(tree.path("w"))) {
                     return false;
                 }
             }
             return true;
         },
         nullptr},
        {"renamed away and another folder moved in",
         [](PLMTestTree &tree) {
             tree.folder("incoming");
             return moveFolder(tree, "w", "old") && moveFolder(tree, "incoming", "w");
         },
         "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.folder("w");
        int calls = 0;
        PLMDirectoryWatcher watcher(QUrl::fromLocalFile(tree.path("w")), [&] { ++calls; });
        watcher.start();
        ASSERT_TRUE(PLMWaitFor([&] { return watcher.isWatching(); }));

        ASSERT_TRUE(c.replace(tree));
        EXPECT_TRUE(PLMWaitFor([&] { return calls >= 1; })) << "the removal is reported";
        settle();

        const int before = calls;
        tree.file("w/made-inside", "x");
        EXPECT_TRUE(PLMWaitFor([&] { return calls > before; }, 3s)) << "a change in the new folder is reported";

        if (c.oldFolder) {
            settle();
            const int settled = calls;
            tree.file(QString::fromLatin1(c.oldFolder) + "/elsewhere", "x");
            EXPECT_FALSE(PLMWaitFor([&] { return calls > settled; }, 600ms))
                << "the old folder, moved away, is no longer watched";
        }
    }
}

// Blocks that hold the global queue's threads until released, as calls stuck
// on a dead mount would.
class GlobalQueueHold
{
public:
    explicit GlobalQueueHold(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([state = m_state] {
                ++state->started;
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->open; });
            });
        }
    }
    ~GlobalQueueHold()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    int started() const { return m_state->started.load(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::atomic<int> started{0};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST(DirectoryWatcherRecreation, WatchesTheFolderByItsBytesOnAThreadOfItsOwn)
{
    const ShortInterval interval;
    const int globalWidth = int(std::max(2U, std::thread::hardware_concurrency()));
    const struct {
        const char *name;
        QByteArray folder; // made in the tree and watched
        int heldGlobalBlocks;
    } cases[] = {
        {"a name that is not UTF-8", QByteArray("w\xff", 2), 0},
        {"while stuck calls hold every thread of the global queue", QByteArray("w"), globalWidth + 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        const QByteArray base = QFile::encodeName(tree.root());
        const QByteArray folder = base + '/' + c.folder;
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        // The twin of a name that is not UTF-8 must not be the one watched.
        const QByteArray twin = base + "/w\xef\xbf\xbd";
        if (c.folder == QByteArray("w\xff", 2)) {
            ASSERT_EQ(::mkdir(twin.constData(), 0755), 0);
        }

        GlobalQueueHold hold(c.heldGlobalBlocks);
        ASSERT_TRUE(PLMWaitFor([&] { return hold.started() >= std::min(c.heldGlobalBlocks, globalWidth); }));

        int calls = 0;
        PLMDirectoryWatcher watcher(PLMFileURLFromBytes(folder, PLMLocalURLKind::Folder), [&] { ++calls; });
        watcher.start();
        ASSERT_TRUE(PLMWaitFor([&] { return watcher.isWatching(); }, 3s)) << "the watch was never set up";
        settle();

        if (c.folder == QByteArray("w\xff", 2)) {
            const int settled = calls;
            const int twinFile
                = ::open(QByteArray(twin + "/in-the-twin").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(twinFile, 0);
            ::close(twinFile);
            EXPECT_FALSE(PLMWaitFor([&] { return calls > settled; }, 600ms)) << "the twin folder was watched";
        }
        const int before = calls;
        const int file = ::open(QByteArray(folder + "/made-inside").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        EXPECT_TRUE(PLMWaitFor([&] { return calls > before; }, 3s)) << "a change in the folder is reported";
    }
}

} // namespace
