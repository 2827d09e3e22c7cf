// SPDX-License-Identifier: GPL-3.0-or-later
// The file tools' work as jobs of the window's tracker: each tool's job is a
// status task with its type and title, its changed folders are posted when it
// ends, a cancel of the task reaches the tool's window as its own Cancel
// would, and a closed window's job is cancelled and shows nothing more.
#include "core/PLMFolderChangeNotice.h"
#include "features/filetools/PLMBatchRenameWindowController.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/filetools/PLMFileJoinWindowController.h"
#include "features/filetools/PLMFileSplitWindowController.h"
#include "features/filetools/PLMHashVerificationWindowController.h"
#include "jobs/PLMJob.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/status/PLMJobTracker.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Every folder-change notice posted while it lives, as one list.
class Notices
{
public:
    Notices()
        : m_observer(PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(PLMFoldersDidChangeNotification), nullptr, [this](const PLMNotification &notice) {
                m_folders += notice.userInfo.value(QStringLiteral("folders")).value<QList<QUrl>>();
            }))
    {
    }
    ~Notices() { m_observer.remove(); }

    bool concern(const QUrl &folder) const { return PLMFolderChangeConcerns(folder, false, m_folders); }

private:
    QList<QUrl> m_folders;
    PLMNotificationObserver m_observer;
};

// A tracker of a window without a main window: its task center and the
// jobs it was handed, with the title each came with.
struct Tracking {
    PLMStatusTaskRegistry registry;
    PLMStatusTaskCenter center{registry, nullptr};
    PLMJobTracker tracker{center, nullptr};
    QList<QPointer<PLMJob>> jobs;
    QStringList titles;
    QStringList types;

    PLMFileToolWindowController::JobRunner runner()
    {
        return [this](PLMJob *job, const QString &title) {
            jobs.append(job);
            titles.append(title);
            types.append(job->type());
            tracker.start(job, title);
        };
    }
    bool settled() const { return !jobs.isEmpty() && tracker.runningJobCount() == 0; }
};

void makeSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

class PLMFileToolJobsTest : public ::testing::Test
{
protected:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(tree.path(name)); }

    template<typename Controller, typename... Arguments>
    std::unique_ptr<Controller> open(Tracking &tracking, Arguments &&...arguments)
    {
        auto controller = std::make_unique<Controller>(std::forward<Arguments>(arguments)...);
        controller->setJobRunner(tracking.runner());
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return controller;
    }

    PLMTestTree tree;
};

} // namespace

TEST_F(PLMFileToolJobsTest, EachToolsWorkIsATaskOfTheTrackerAndPostsWhatItChanged)
{
    tree.file("a.txt", "alpha").file("src/data.bin", qint64(3) << 20).folder("parts").folder("joined");
    tree.file("names/one.txt", "1").file("names/two.txt", "2");
    struct Case {
        const char *tool;
        // Opens the window with the tracker, starts its work and says
        // whether the window shows its end.
        std::function<std::shared_ptr<PLMFileToolWindowController>(Tracking &, std::function<bool()> &)> run;
        QString type;
        QString title;
        QString changed; // a folder the end posts; empty: none
    };
    const Case cases[] = {
        {"hash",
         [&](Tracking &t, std::function<bool()> &done) {
             std::shared_ptr<PLMFileHashWindowController> w = open<PLMFileHashWindowController>(t, QList{url("a.txt")});
             done = [w] { return !w->isCalculating(); };
             return w;
         },
         QStringLiteral("Hash"), QStringLiteral("Calculating SHA-256 for 1 file..."), QString()},
        {"verification",
         [&](Tracking &t, std::function<bool()> &done) {
             std::shared_ptr<PLMHashVerificationWindowController> w
                 = open<PLMHashVerificationWindowController>(t, url("a.txt"));
             w->expectedHashField()->setText(QString(64, u'0'));
             w->verify();
             done = [w] { return !w->isVerifying(); };
             return w;
         },
         QStringLiteral("Verify"), QStringLiteral("Verifying a.txt"), QString()},
        {"split",
         [&](Tracking &t, std::function<bool()> &done) {
             std::shared_ptr<PLMFileSplitWindowController> w
                 = open<PLMFileSplitWindowController>(t, url("src/data.bin"), url("parts"));
             EXPECT_TRUE(PLMWaitFor([w] { return !w->isDetecting(); }));
             w->sizeField()->setText(QStringLiteral("1"));
             w->split();
             done = [w] { return !w->isSplitting(); };
             return w;
         },
         QStringLiteral("Split"), QStringLiteral("Splitting data.bin"), QStringLiteral("parts")},
        {"join",
         [&](Tracking &t, std::function<bool()> &done) {
             std::shared_ptr<PLMFileJoinWindowController> w
                 = open<PLMFileJoinWindowController>(t, QList{url("parts/data.bin.001")}, url("joined"));
             EXPECT_TRUE(PLMWaitFor([w] { return w->joinButton()->isEnabled(); }));
             w->join();
             done = [w] { return !w->isJoining(); };
             return w;
         },
         QStringLiteral("Join"), QStringLiteral("Joining data.bin"), QStringLiteral("joined")},
        {"rename",
         [&](Tracking &t, std::function<bool()> &done) {
             std::shared_ptr<PLMBatchRenameWindowController> w
                 = open<PLMBatchRenameWindowController>(t, QList{url("names/one.txt"), url("names/two.txt")});
             w->patternField()->setText(QStringLiteral("{name}-new"));
             EXPECT_TRUE(PLMWaitFor([w] { return !w->isPlanPending(); }));
             w->applyRename();
             done = [w] { return !w->isRenaming(); };
             return w;
         },
         QStringLiteral("Rename"), QStringLiteral("Renaming 2 items"), QStringLiteral("names")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        Tracking tracking;
        const Notices notices;
        std::function<bool()> done;
        const std::shared_ptr<PLMFileToolWindowController> window = c.run(tracking, done);
        ASSERT_TRUE(PLMWaitFor([&] { return tracking.settled() && (!done || done()); }, 30s));
        EXPECT_EQ(tracking.types, QStringList{c.type});
        EXPECT_EQ(tracking.titles, QStringList{c.title});
        if (!c.changed.isEmpty()) {
            EXPECT_TRUE(notices.concern(url(c.changed)));
        }
    }
    EXPECT_EQ(QDir(tree.path("parts")).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(QFile::exists(tree.path("joined/data.bin")));
    EXPECT_TRUE(QFile::exists(tree.path("names/one-new.txt")));
}

// The hashes start as their window is built, so that building and showing
// it overlap the work; the runner the opener sets right after still gets
// the job, once, and shows it to its end.
TEST_F(PLMFileToolJobsTest, TheHashesStartedAsTheWindowIsBuiltGoToTheRunnerSetAfter)
{
    tree.file("a.txt", "alpha");
    Tracking tracking;
    PLMFileHashWindowController window({url("a.txt")});
    ASSERT_NE(window.job(), nullptr);
    EXPECT_TRUE(window.isCalculating());
    window.setJobRunner(tracking.runner());
    // A runner set later finds the job shown already.
    Tracking later;
    window.setJobRunner(later.runner());
    window.showWindow();
    ASSERT_TRUE(PLMWaitFor([&] { return tracking.settled() && !window.isCalculating(); }, 30s));
    EXPECT_EQ(tracking.titles, QStringList{QStringLiteral("Calculating SHA-256 for 1 file...")});
    EXPECT_TRUE(later.jobs.isEmpty());
    EXPECT_EQ(window.results().at(0).hashValue,
              QStringLiteral("8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8"));
    EXPECT_EQ(window.statusText(), QStringLiteral("Hash calculated"));
}

// A rename of items from several folders, interleaved and nested, posts
// every folder it changed and only those: one in the folder of the item
// before is not taken for the same folder by its path's start alone.
TEST_F(PLMFileToolJobsTest, ARenameAcrossFoldersPostsEachFolder)
{
    tree.file("names/one.txt", "1").file("names/sub/three.txt", "3").file("names/two.txt", "2");
    tree.file("other/x.txt", "x").file("top.txt", "t").folder("untouched");
    Tracking tracking;
    const Notices notices;
    const std::unique_ptr<PLMBatchRenameWindowController> window
        = open<PLMBatchRenameWindowController>(tracking,
                                               QList{url("names/one.txt"), url("names/sub/three.txt"),
                                                     url("names/two.txt"), url("other/x.txt"), url("top.txt")});
    window->patternField()->setText(QStringLiteral("{name}-new"));
    ASSERT_TRUE(PLMWaitFor([&] { return !window->isPlanPending(); }));
    window->applyRename();
    ASSERT_TRUE(PLMWaitFor([&] { return tracking.settled() && !window->isRenaming(); }, 30s));
    EXPECT_TRUE(QFile::exists(tree.path("names/sub/three-new.txt")));
    for (const char *folder : {"names", "names/sub", "other", ""}) {
        EXPECT_TRUE(notices.concern(QUrl::fromLocalFile(QDir::cleanPath(tree.path(QString::fromLatin1(folder))))))
            << folder;
    }
    EXPECT_FALSE(notices.concern(url("untouched")));
}

// The task list's cancel stops the window's job as the window's own Cancel
// does; closing the window cancels its job, and nothing of it is shown.
TEST_F(PLMFileToolJobsTest, ATaskCancelOrAClosedWindowStopsTheJob)
{
    makeSparseFile(tree.path("big.bin"), qint64(2) << 30);
    {
        Tracking tracking;
        auto window = open<PLMFileHashWindowController>(tracking, QList{url("big.bin")});
        ASSERT_TRUE(PLMWaitFor([&] { return !tracking.jobs.isEmpty(); }));
        tracking.center.cancelTask(tracking.jobs.first()->identifier());
        ASSERT_TRUE(PLMWaitFor([&] { return !window->isCalculating(); }, 30s));
        EXPECT_EQ(window->statusText(), QStringLiteral("Calculation cancelled"));
        EXPECT_EQ(tracking.tracker.runningJobCount(), 0);
    }
    {
        Tracking tracking;
        auto window = open<PLMFileHashWindowController>(tracking, QList{url("big.bin")});
        ASSERT_TRUE(PLMWaitFor([&] { return !tracking.jobs.isEmpty(); }));
        const QPointer<PLMJob> job = tracking.jobs.first();
        bool cancelled = false;
        QObject::connect(
            job, &PLMJob::finished,
            [&cancelled](const PLMOptionalError &, const QString &, bool wasCancelled) { cancelled = wasCancelled; });
        window->window()->close();
        ASSERT_TRUE(PLMWaitFor([&] { return tracking.tracker.runningJobCount() == 0; }, 30s));
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(window->isCalculating());
        EXPECT_EQ(window->results().at(0).hashValue, QLatin1String(kPLMFileHashWaiting));
    }
}
