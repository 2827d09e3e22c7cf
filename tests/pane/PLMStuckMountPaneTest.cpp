// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/thumbnails/PLMThumbnailDownloads.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMTimedListing.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/providers/PLMScopedListingTimeout.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestGate.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The number of blocked jobs these tests take as filling the global queue. hardware_concurrency()
// may return 0 when it cannot tell, so the value is at least 2; with 8 hardware threads it is 8.
const int kGlobalWidth = int(std::max(2U, std::thread::hardware_concurrency()));

// The pane shows the test's tree, or a FUSE mount of it whose daemon stalls
// every call under "stuck" (a dead mount).
enum class Where { Tree, Fuse };
// Tab in the typed path, Return in it, or a listing large enough to be
// prepared off the GUI thread.
enum class Action { Complete, Commit, LargeListing };
constexpr int kLargeListing = 2500;

// One case of the parameterised test. Two fields say what is clogged before the action: jobs
// blocked on the global queue, or completions hanging on the dead mount. Each row uses one and
// leaves the other at 0.
struct Row {
    const char *name;
    Where where;
    int stuckOnGlobalQueue;
    int stuckCompletionsFirst; // Tab in "stuck/" that many times before the action
    Action action;
    // "@" stands for the backing folder's path plus "/": a healthy folder
    // beside the dead mount.
    const char *typed;
    const char *expected; // completed text, folder reached, or nothing: the time-out
    // Bounds both the wait for the result and the whole action, measured from just before it
    // starts.
    std::chrono::milliseconds answeredWithin;
};

// The blocked work outnumbers the threads: with a width of 8, ten jobs are queued, eight run and
// two wait. Anything the action put on that queue would wait behind them and miss its 4 s. The
// rows on a mount do the same with nine hanging completions.
const Row kRows[] = {
    {"Tab completes while stuck work fills the global queue", Where::Tree, kGlobalWidth + 2, 0, Action::Complete, "Doc",
     "Documents", 4s},
    {"Return goes to the folder while stuck work fills the global queue", Where::Tree, kGlobalWidth + 2, 0,
     Action::Commit, "Music", "Music", 4s},
    {"Tab on a healthy mount completes while completions on a dead one hang", Where::Fuse, 0, kGlobalWidth + 1,
     Action::Complete, "@Doc", "@Documents", 4s},
    {"a large folder shows while completions on a dead mount hang", Where::Fuse, 0, kGlobalWidth + 1,
     Action::LargeListing, nullptr, nullptr, 4s},
};

// Typed into a pane on a dead mount: each ends with the time-out, the field
// and the folder left as they were. They wait out their time-outs side by
// side, each in a pane on a mount of its own, under a shorter limit than the
// real one: nothing healthy has to finish within it.
constexpr std::chrono::milliseconds kDeadMountLimit = 500ms;

struct DeadMountRow {
    const char *name;
    Action action;
    const char *typed;
};

const DeadMountRow kDeadMountRows[] = {
    {"Tab in a folder of a dead mount", Action::Complete, "stuck/x"},
    {"Return into a folder of a dead mount", Action::Commit, "stuck/inner"},
};

class PLMStuckMountPane : public ::testing::TestWithParam<Row>
{
};

} // namespace

// Clogs the queue or the mount as the row says, then performs one action in a pane and checks that
// its result shows in time. The blocked work is not let go before the checks, so a pass cannot
// come from it having finished.
TEST_P(PLMStuckMountPane, TypedPathAnswersWithinItsTimeLimit)
{
    const Row &row = GetParam();
    PLMTestTree tree;
    tree.folder("backing/Documents").folder("backing/Music").folder("backing/stuck/inner");
    QString root = tree.path("backing");
    std::unique_ptr<PLMTestFuseMount> fuse;
    // Only these rows need FUSE; where it cannot be mounted they are skipped with the reason.
    // `root` then moves to the mount point, while "@" paths still lead to the backing folder
    // directly.
    if (row.where == Where::Fuse) {
        QString whyNot;
        fuse = PLMTestFuseMount::mount(root, tree.path("mnt"), {.stallName = "stuck"}, &whyNot);
        if (!fuse) {
            GTEST_SKIP() << whyNot.toStdString();
        }
        root = fuse->mountPoint();
    }
    // The gate and the counter are shared with the jobs by value, because jobs beyond the queue's
    // width may start only after the gate opens, when this function may already have returned.
    auto gate = std::make_shared<PLMTestGate>();
    const PLMTestGateRelease releaseAtEnd{gate};
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < row.stuckOnGlobalQueue; ++i) {
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([gate, started] {
            ++*started;
            gate->wait();
        });
    }
    // Waits until the queue is really full. No more jobs can be counted on to start than the
    // width: of ten on eight threads, two stay queued, and waiting for ten could last for ever.
    // Rows with no blocked jobs pass at once.
    ASSERT_TRUE(PLMWaitFor([&] { return started->load() >= std::min(row.stuckOnGlobalQueue, kGlobalWidth); }));

    PLMPaneHarness harness(fileURL(root));
    auto &pane = *harness.pane;
    // The test owns the bar. It is declared after the harness and so destroyed before the pane.
    std::unique_ptr<PLMBreadcrumbBar> bar(pane.breadcrumbs()->bar());
    PLMBreadcrumbPathField *field = bar->pathField();
    pane.breadcrumbs()->beginSubpathEntry();
    // Each round types another name, "stuck/0", "stuck/1" and so on, so no request repeats an
    // earlier one.
    for (int i = 0; i < row.stuckCompletionsFirst; ++i) {
        field->setText(QStringLiteral("stuck/%1").arg(i));
        Q_EMIT field->completionRequested();
    }
    const QString backing = tree.path("backing") + '/';
    // Turns "@Doc" into the backing folder's path, a slash and "Doc"; text without "@" passes
    // unchanged.
    const auto text = [&](const char *value) { return QString::fromUtf8(value).replace(QLatin1Char('@'), backing); };
    const QString timeOut = PLMLocalListingTimeoutError().localizedDescription();
    // Started after the set-up, so mounting and filling the queue do not count towards the limit.
    const auto start = std::chrono::steady_clock::now();
    // Earlier completions may have beeped already, so the check below is for one more than this
    // and not for a fixed number.
    const int beeps = harness.view.beeps;
    switch (row.action) {
    case Action::Complete:
        field->setText(text(row.typed));
        Q_EMIT field->completionRequested();
        if (row.expected) {
            EXPECT_TRUE(PLMWaitFor([&] { return field->text() == text(row.expected); }, row.answeredWithin))
                << field->text().toStdString() << " / " << harness.view.status.toStdString();
        } else {
            EXPECT_TRUE(PLMWaitFor([&] { return harness.view.status == timeOut; }, row.answeredWithin))
                << harness.view.status.toStdString();
            EXPECT_EQ(field->text(), text(row.typed));
            EXPECT_EQ(harness.view.beeps, beeps + 1);
        }
        break;
    case Action::Commit:
        field->setText(text(row.typed));
        Q_EMIT field->commitRequested();
        if (row.expected) {
            EXPECT_TRUE(
                PLMWaitFor([&] { return pane.currentURL() == fileURL(root + '/' + row.expected); }, row.answeredWithin))
                << harness.view.status.toStdString();
        } else {
            EXPECT_TRUE(PLMWaitFor([&] { return harness.view.status == timeOut; }, row.answeredWithin))
                << harness.view.status.toStdString();
            EXPECT_EQ(pane.currentURL(), fileURL(root));
        }
        break;
    // The names are made up and the scripted provider hands them over, so the disk plays no part.
    // What is tested is the work the pane does on the rows after the answer has come.
    case Action::LargeListing: {
        QStringList names;
        for (int i = 0; i < kLargeListing; ++i) {
            names.append(QStringLiteral("file%1").arg(i));
        }
        const QString large = backing + "Documents";
        pane.goToURL(fileURL(large));
        // answerLast() throws when nothing was asked, so a navigation that started no listing is
        // reported here instead.
        ASSERT_FALSE(harness.local().requests.empty());
        harness.local().answerLast(PLMFolderListing(large, names));
        // At least that many, so a row for the parent folder would not upset the check.
        EXPECT_TRUE(PLMWaitFor([&] { return pane.items().size() >= kLargeListing; }, row.answeredWithin))
            << "the large listing never showed";
        break;
    }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, row.answeredWithin);
    // Lets the stalled calls go while the pane and the mount still exist; the harness is destroyed
    // first, then the mount.
    if (fuse) {
        fuse->releaseStall();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMStuckMountPane, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             // Test names in GoogleTest may hold only letters, digits and
                             // underscores, so each other character becomes "_": "a large folder"
                             // gives "a_large_folder". The cast is there because isalnum() is
                             // undefined for negative values.
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(PLMStuckMountPaneDeadMount, TypedPathEndsWithTheTimeOut)
{
    // Declared before the panes, so it is in force when they are built and still there when they
    // are destroyed.
    const PLMScopedListingTimeout limit(kDeadMountLimit);
    // The order of the members matters: they are destroyed from the last to the first, so the bar
    // goes before its pane, the pane before the mount and the mount before the tree beneath it.
    struct Running {
        const DeadMountRow *row;
        PLMTestTree tree;
        std::unique_ptr<PLMTestFuseMount> fuse;
        std::unique_ptr<PLMPaneHarness> harness;
        std::unique_ptr<PLMBreadcrumbBar> bar;
        int beeps = 0;
    };
    std::vector<std::unique_ptr<Running>> rows;
    for (const DeadMountRow &row : kDeadMountRows) {
        auto running = std::make_unique<Running>();
        running->row = &row;
        running->tree.folder("backing/Documents").folder("backing/Music").folder("backing/stuck/inner");
        QString whyNot;
        running->fuse = PLMTestFuseMount::mount(running->tree.path("backing"), running->tree.path("mnt"),
                                                {.stallName = "stuck"}, &whyNot);
        // One mount that fails skips the whole test, before any path has been typed.
        if (!running->fuse) {
            GTEST_SKIP() << whyNot.toStdString();
        }
        running->harness = std::make_unique<PLMPaneHarness>(fileURL(running->fuse->mountPoint()));
        running->bar.reset(running->harness->pane->breadcrumbs()->bar());
        running->harness->pane->breadcrumbs()->beginSubpathEntry();
        rows.push_back(std::move(running));
    }

    const QString timeOut = PLMLocalListingTimeoutError().localizedDescription();
    const auto start = std::chrono::steady_clock::now();
    // All rows are started before any is waited for, so their limits run together: two rows take
    // about 500 ms and not 1000.
    for (const std::unique_ptr<Running> &running : rows) {
        PLMBreadcrumbPathField *field = running->bar->pathField();
        running->beeps = running->harness->view.beeps;
        field->setText(QString::fromUtf8(running->row->typed));
        if (running->row->action == Action::Complete) {
            Q_EMIT field->completionRequested();
        } else {
            Q_EMIT field->commitRequested();
        }
    }
    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        PLMPaneHarness &harness = *running->harness;
        // The limit of 500 ms plus 3 s of slack for a busy machine, so 3.5 s in all.
        EXPECT_TRUE(PLMWaitFor([&] { return harness.view.status == timeOut; }, kDeadMountLimit + 3s))
            << harness.view.status.toStdString();
        // `start` is common to all rows, so a later row gets no extra time for the wait on the one
        // before it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadMountLimit + 3s);
        // A completion that timed out keeps the typed text and beeps once; a commit that timed out
        // leaves the pane in the folder it was in.
        if (running->row->action == Action::Complete) {
            EXPECT_EQ(running->bar->pathField()->text(), QString::fromUtf8(running->row->typed));
            EXPECT_EQ(harness.view.beeps, running->beeps + 1);
        } else {
            EXPECT_EQ(harness.pane->currentURL(), fileURL(running->fuse->mountPoint()));
        }
    }
    // Done only after all checks, so no row can end by getting an answer from its mount.
    for (const std::unique_ptr<Running> &running : rows) {
        running->fuse->releaseStall();
    }
}

// A thumbnail of an archive entry is extracted while stuck calls hold every
// thread of the global queue.
TEST(PLMStuckMountThumbnails, ArchiveEntryExtractsWhileTheGlobalQueueIsFull)
{
    PLMTestTree tree;
    // The content need not be an image: the test compares the extracted bytes and decodes nothing.
    tree.file("src/a.png", "not really a picture");
    QProcess tar;
    tar.setWorkingDirectory(tree.path("src"));
    tar.start(QStringLiteral("bsdtar"), {QStringLiteral("-cf"), tree.path("pics.tar"), QStringLiteral("a.png")});
    // waitForFinished() also returns false when bsdtar cannot be started, so a machine without it
    // fails here and not at the extraction.
    ASSERT_TRUE(tar.waitForFinished(10000) && tar.exitCode() == 0);

    auto gate = std::make_shared<PLMTestGate>();
    const PLMTestGateRelease releaseAtEnd{gate};
    auto started = std::make_shared<std::atomic<int>>(0);
    // Two jobs more than the width, so the queue has work waiting as well as every counted thread
    // blocked.
    for (int i = 0; i < kGlobalWidth + 2; ++i) {
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([gate, started] {
            ++*started;
            gate->wait();
        });
    }
    ASSERT_TRUE(PLMWaitFor([&] { return started->load() >= kGlobalWidth; }));

    const QUrl entry = PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(tree.path("pics.tar")), "a.png");
    const QString destination = tree.path("copy.png");
    // Empty means no answer yet, false a failed extraction, true a finished one. It is shared with
    // the callback, which may run after this function has returned if the wait below gives up.
    auto answer = std::make_shared<std::optional<bool>>();
    PLMThumbnailDownloads::providerFetch(nullptr)(entry, destination, [answer](bool ok) { *answer = ok; });
    ASSERT_TRUE(PLMWaitFor([&] { return answer->has_value(); }, 4s)) << "the extraction waited behind stuck work";
    // The first star follows the shared pointer and the second the optional, which the wait above
    // has shown to hold a value.
    EXPECT_TRUE(**answer);
    EXPECT_EQ(tree.read("copy.png"), "not really a picture");
}
