// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Cancel runs on the GUI thread: it must never wait for a file-system call
// that a worker or the heartbeat makes on a dead mount.
enum class StuckIn {
    Capture,   // the worker, reading the source on the dead mount
    Heartbeat, // the heartbeat, asking the size of the file it watches there
};

struct Row {
    const char *name;
    StuckIn stuckIn;
};

const Row kRows[] = {
    {"cancel while the worker reads a source on a dead mount", StuckIn::Capture},
    {"cancel while the heartbeat stats a file on a dead mount", StuckIn::Heartbeat},
};

class PLMStuckMountTransfer : public ::testing::TestWithParam<Row>
{
};

} // namespace

TEST_P(PLMStuckMountTransfer, CancelReturnsAtOnce)
{
    const Row &row = GetParam();
    PLMTestTree tree;
    // Files named "stuck" are the ones the dead mount never answers for: the
    // source, and one the heartbeat watches.
    tree.file("backing/source/stuck", "data").file("backing/written/stuck", "").folder("destination");
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"), {.stallName = "stuck"}, &whyNot);
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    // Whatever happens below, the stall ends within a bound: the row fails
    // instead of hanging.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        finished.wait_for(lock, 10s, [&] { return done; });
        fuse->releaseStall();
    });
    const auto endWatch = [&] {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        if (watchdog.joinable()) {
            watchdog.join();
        }
    };

    PLMTransferTestEngine engine;
    engine->setNetworkVolumeTest([](const QString &) { return true; });
    const QList<PLMTransferEngine::TaskRef> tasks = engine->enqueueCopyURLs(
        {QUrl::fromLocalFile(fuse->mountPoint() + "/source/stuck")}, QUrl::fromLocalFile(tree.path("destination")));
    if (tasks.size() != 1) {
        endWatch();
        FAIL() << "no task";
    }
    const PLMTransferEngine::TaskRef &task = tasks.first();
    EXPECT_TRUE(PLMWaitFor([&] { return task->status() == PLMTransferStatusRunning; }));
    // Within the watchdog's bound, so the stall still holds when cancel comes.
    const auto reaches = [&](const char *path) { return PLMWaitFor([&] { return fuse->stalledOn(path); }, 4s); };
    if (!reaches("/source/stuck")) {
        endWatch();
        FAIL() << "the worker never reached the dead mount";
    }
    if (row.stuckIn == StuckIn::Heartbeat) {
        // Stands in for the worker having reached the file it writes on the
        // dead mount: the heartbeat watches its size from now on, each
        // second once the task has run for one.
        task->withFields([&](PLMTransferTask::Fields &fields) {
            fields.progressObservedPath = fuse->mountPoint() + "/written/stuck";
        });
        if (!reaches("/written/stuck")) {
            endWatch();
            FAIL() << "the heartbeat never reached the dead mount";
        }
    }

    const auto start = std::chrono::steady_clock::now();
    engine->cancelTaskWithIdentifier(task->identifier());
    const auto took = std::chrono::steady_clock::now() - start;
    endWatch();
    EXPECT_LT(took, 1s) << "cancel waited for the dead mount";
    EXPECT_TRUE(engine.waitForAll(tasks));
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMStuckMountTransfer, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });
