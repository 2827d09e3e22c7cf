// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"
#include "core/PLMMountDetection.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMMountSeams.h"
#include "providers/PLMTimedListing.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/providers/PLMScopedListingTimeout.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestGate.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const int kGlobalWidth = int(std::max(2U, std::thread::hardware_concurrency()));

// Where the listed folder lies: in the test's tree, where a stand-in for the
// in-process read stalls on "stuck", or on a FUSE mount of the tree whose
// daemon stalls on "stuck" (a FUSE type not known to be local).
enum class Where { Tree, Fuse };

struct Row {
    const char *name;
    Where where;
    int stuckOnGlobalQueue; // other stuck work: thumbnails, completions, …
    int stuckListingsBefore;
    const char *listed;
    bool timesOut;
    std::chrono::milliseconds answeredWithin;
};

// Every row is answered within its bound: a listing never waits for a
// time-out that stuck work elsewhere holds up. Folders on the FUSE mount are
// never read in-process; the helper's own limit bounds them.
const Row kRows[] = {
    {"stuck folder times out while the global queue is full", Where::Tree, kGlobalWidth + 2, 0, "stuck", true, 4s},
    {"healthy folder lists while the global queue is full", Where::Tree, kGlobalWidth + 2, 0, "healthy", false, 4s},
    {"healthy folder lists after earlier listings got stuck", Where::Tree, 0, 3, "healthy", false, 4s},
    {"stuck folder times out after earlier listings got stuck", Where::Tree, kGlobalWidth, 3, "stuck", true, 4s},
    {"healthy folder on a FUSE mount lists through the helper", Where::Fuse, 0, 0, "healthy", false, 8s},
    {"stuck folder on a FUSE mount times out through the helper", Where::Fuse, kGlobalWidth + 2, 0, "stuck", true, 8s},
};

// The limit of the listing a row checks in the test's tree: a healthy one
// still lists within it under a loaded sanitizer build.
constexpr std::chrono::milliseconds kTreeLimit = 300ms;
// The limit of the listings that get stuck first: they only ever time out.
constexpr std::chrono::milliseconds kEarlierListingLimit = 100ms;

// The stuck row hands the real helper a shorter limit than the one the
// provider asks for: it still proves the helper gives up at its limit, and
// that the provider asked for the real 8 seconds, without waiting for them.
constexpr std::chrono::milliseconds kShortHelperLimit = 1s;

// Restores the real mount seams when a row ends.
struct MountSeamsReset {
    ~MountSeamsReset() { PLMSetMountSeams({}); }
};

class PLMStuckMountListing : public ::testing::TestWithParam<Row>
{
};

} // namespace

TEST_P(PLMStuckMountListing, AnswersWithinItsTimeLimit)
{
    const Row &row = GetParam();
    PLMTestTree tree;
    tree.file("backing/healthy/a", "x").folder("backing/stuck");
    QString folder = tree.path("backing");
    std::unique_ptr<PLMTestFuseMount> fuse;
    if (row.where == Where::Fuse) {
        QString whyNot;
        fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"), {.stallName = "stuck"}, &whyNot);
        if (!fuse) {
            GTEST_SKIP() << whyNot.toStdString();
        }
        folder = fuse->mountPoint();
        // The mount table is cached for two seconds: read it afresh.
        PLMSetMountTableSourceForTesting(std::nullopt);
    }
    const MountSeamsReset seamsReset;
    auto askedLimit = std::make_shared<std::atomic<qint64>>(0);
    if (row.where == Where::Fuse && row.timesOut) {
        PLMMountSeams seams;
        seams.listThroughHelper = [askedLimit, real = PLMCurrentMountSeams().listThroughHelper](
                                      const QUrl &url, PLMHiddenItems hidden, std::chrono::milliseconds limit,
                                      PLMMountSeams::HelperListCompletion completion) {
            *askedLimit = limit.count();
            real(url, hidden, std::min(limit, kShortHelperLimit), std::move(completion));
        };
        PLMSetMountSeams(std::move(seams));
    }
    auto gate = std::make_shared<PLMTestGate>();
    const PLMTestGateRelease releaseAtEnd{gate};

    // Shared: blocks queued behind the stuck ones start after this test.
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < row.stuckOnGlobalQueue; ++i) {
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([gate, started] {
            ++*started;
            gate->wait();
        });
    }
    ASSERT_TRUE(PLMWaitFor([&] { return started->load() >= std::min(row.stuckOnGlobalQueue, kGlobalWidth); }));

    // The provider reads the limit at each request (PLMLocalListingTimeout()).
    PLMLocalProvider::Options options;
    auto inProcessReads = std::make_shared<std::atomic<int>>(0);
    options.listingWork = [gate, inProcessReads](const QUrl &url, PLMHiddenItems hidden) -> PLMResult<PLMItemList> {
        ++*inProcessReads;
        if (url.path().endsWith(QLatin1String("/stuck"))) {
            gate->wait();
        }
        return PLMLocalProvider::listLocalFolder(url, hidden);
    };
    PLMLocalProvider provider(options);
    {
        const PLMScopedListingTimeout limit(kEarlierListingLimit);
        for (int i = 0; i < row.stuckListingsBefore; ++i) {
            PLMListingResult earlier = PLMListAndWait(provider, QUrl::fromLocalFile(folder + "/stuck"));
            ASSERT_TRUE(earlier.error);
        }
    }

    // The FUSE rows keep the real limit: the provider asks the helper for it.
    std::optional<PLMScopedListingTimeout> treeLimit;
    if (row.where == Where::Tree) {
        treeLimit.emplace(kTreeLimit);
    }
    const auto start = std::chrono::steady_clock::now();
    PLMListingResult result
        = PLMListAndWait(provider, QUrl::fromLocalFile(folder + '/' + QString::fromUtf8(row.listed)),
                         PLMHiddenItems::Skip, row.answeredWithin + 2s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.arrived) << "no answer";
    EXPECT_LT(took, row.answeredWithin);
    if (row.where == Where::Fuse) {
        EXPECT_EQ(inProcessReads->load(), 0) << "a folder on a FUSE mount was read in-process";
        if (row.timesOut) {
            // The real limit, which no test here has changed.
            EXPECT_EQ(askedLimit->load(), qint64(std::chrono::milliseconds(8s).count()));
        }
        fuse->releaseStall();
    }
    if (row.timesOut) {
        // Not earlier: the answer is the time-out's, not a refusal at once.
        EXPECT_GE(took, row.where == Where::Fuse ? kShortHelperLimit : kTreeLimit);
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.error->is(PLMURLErrorDomain, PLMURLErrorTimedOut));
    } else {
        EXPECT_FALSE(result.error) << result.error->localizedDescription().toStdString();
        EXPECT_EQ(result.names(), QStringList({"..", "a"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMStuckMountListing, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

namespace {

// A create, rename or delete in a folder on a stuck mount, and listings and
// edits of an archive there: answered with the time-out error, and a later
// one in a healthy folder is not held up behind it.
enum class Provider { Local, Archive };

struct ChangeRow {
    const char *name;
    Provider provider;
    // `folder` holds "a" and "a.tar" (of "a"); archive rows act inside a.tar.
    std::function<void(PLMProvider &, const QString &folder, PLMErrorCompletion)> change;
};

QUrl insideArchive(const QString &folder, const QString &entry = {})
{
    return PLMArchiveProvider::archiveURLForFileURL(QUrl::fromLocalFile(folder + "/a.tar"), entry);
}

const ChangeRow kChangeRows[] = {
    {"new folder", Provider::Local,
     [](PLMProvider &provider, const QString &folder, PLMErrorCompletion done) {
         provider.createDirectoryNamed("made", QUrl::fromLocalFile(folder), std::move(done));
     }},
    {"rename", Provider::Local,
     [](PLMProvider &provider, const QString &folder, PLMErrorCompletion done) {
         provider.renameURL(QUrl::fromLocalFile(folder + "/a"), "renamed", std::move(done));
     }},
    {"delete", Provider::Local,
     [](PLMProvider &provider, const QString &folder, PLMErrorCompletion done) {
         provider.deleteURLs({QUrl::fromLocalFile(folder + "/a")}, std::move(done));
     }},
    {"archive listing", Provider::Archive,
     [](PLMProvider &provider, const QString &folder, PLMErrorCompletion done) {
         provider.listURL(insideArchive(folder), PLMHiddenItems::Skip,
                          [done](PLMItemList, PLMOptionalError error) { done(error); });
     }},
    {"new folder in an archive", Provider::Archive,
     [](PLMProvider &provider, const QString &folder, PLMErrorCompletion done) {
         provider.createDirectoryNamed("made", insideArchive(folder), std::move(done));
     }},
    {"rename in an archive", Provider::Archive,
     [](PLMProvider &provider, const QString &folder, PLMErrorCompletion done) {
         provider.renameURL(insideArchive(folder, "a"), "renamed", std::move(done));
     }},
};

void makeFolderWithArchive(const QString &folder)
{
    QDir().mkpath(folder);
    QFile file(folder + "/a");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QProcess tar;
    tar.setWorkingDirectory(folder);
    tar.start("bsdtar", {"-cf", "a.tar", "a"});
    ASSERT_TRUE(tar.waitForFinished(10000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
}

// The stuck changes' limit: nothing healthy has to finish within it.
constexpr std::chrono::milliseconds kStuckChangeLimit = 500ms;

} // namespace

// The rows run side by side, each on a mount and a provider of its own: each
// still waits out its own time-out, but not one after another.
TEST(PLMStuckMountChanges, AnswerWithinTheTimeLimit)
{
    struct Running {
        const ChangeRow *row;
        PLMTestTree tree;
        std::unique_ptr<PLMTestFuseMount> fuse;
        std::unique_ptr<PLMProvider> provider;
        std::chrono::steady_clock::time_point start;
        std::optional<std::chrono::steady_clock::duration> took;
        PLMOptionalError error;
    };
    std::vector<std::unique_ptr<Running>> rows;
    for (const ChangeRow &row : kChangeRows) {
        SCOPED_TRACE(row.name);
        auto running = std::make_unique<Running>();
        running->row = &row;
        makeFolderWithArchive(running->tree.path("backing/stuck"));
        makeFolderWithArchive(running->tree.path("healthy"));
        QString whyNot;
        running->fuse = PLMTestFuseMount::mount(running->tree.path("backing"), running->tree.path("mnt"),
                                                {.stallName = "stuck"}, &whyNot);
        if (!running->fuse) {
            GTEST_SKIP() << whyNot.toStdString();
        }
        // The real limit, read at each request: the stuck changes get the
        // short one, the healthy ones the full 8 seconds.
        if (row.provider == Provider::Local) {
            running->provider = std::make_unique<PLMLocalProvider>();
        } else {
            running->provider = std::make_unique<PLMArchiveProvider>();
        }
        rows.push_back(std::move(running));
    }

    const auto changeAll = [&](const std::function<QString(Running &)> &folder) {
        for (const std::unique_ptr<Running> &running : rows) {
            running->took.reset();
            running->error.reset();
            running->start = std::chrono::steady_clock::now();
            Running *target = running.get();
            running->row->change(*running->provider, folder(*running), [target](PLMOptionalError error) {
                target->error = std::move(error);
                target->took = std::chrono::steady_clock::now() - target->start;
            });
        }
        EXPECT_TRUE(PLMWaitFor(
            [&] { return std::all_of(rows.begin(), rows.end(), [](const auto &running) { return running->took; }); },
            20s));
    };

    {
        const PLMScopedListingTimeout limit(kStuckChangeLimit);
        changeAll([](Running &running) { return running.fuse->mountPoint() + "/stuck"; });
    }
    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        ASSERT_TRUE(running->took) << "no answer";
        EXPECT_LT(*running->took, kStuckChangeLimit + 4s);
        // Not earlier: the answer is the time-out's, not a refusal at once.
        EXPECT_GE(*running->took, kStuckChangeLimit);
        ASSERT_TRUE(running->error) << "a change on the stuck mount reported success";
        EXPECT_TRUE(running->error->is(PLMURLErrorDomain, PLMURLErrorTimedOut))
            << running->error->localizedDescription().toStdString();
    }

    changeAll([](Running &running) { return running.tree.path("healthy"); });
    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        ASSERT_TRUE(running->took) << "no answer";
        EXPECT_LT(*running->took, 6s);
        EXPECT_FALSE(running->error) << running->error->localizedDescription().toStdString();
        running->fuse->releaseStall();
    }
}
