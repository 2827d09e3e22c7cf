// SPDX-License-Identifier: GPL-3.0-or-later
// The job tracker tells every pane of every window what a job changed: the
// end of each job it shows posts the job's folders as the folder-change
// notice, once, whether the job is done, failed or cancelled part way, and
// before the job's own end handlers run. A copy into an archive, a
// duplicate, a Find, a sync and a permanent delete run as jobs, and a second window's panes, whose
// folder watcher is held, list what each changed; a hash runs as a job of the
// window's tracker too, and as it changes nothing, no pane lists again.
#include "window/status/PLMJobTracker.h"
#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "core/PLMKeymap.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/find/PLMFindTableView.h"
#include "features/find/PLMFindWindowController.h"
#include "features/find/PLMMainWindowFind.h"
#include "features/foldersync/PLMFolderSyncWindowController.h"
#include "features/foldersync/PLMMainWindowFolderSync.h"
#include "jobs/PLMJob.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMNotificationCenter.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

// Every folder-change notice posted while it lives.
class Notices
{
public:
    Notices()
        : m_observer(PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(PLMFoldersDidChangeNotification), nullptr, [this](const PLMNotification &notice) {
                m_posted.append(notice.userInfo.value(QStringLiteral("folders")).value<QList<QUrl>>());
            }))
    {
    }
    ~Notices() { m_observer.remove(); }

    const QList<QList<QUrl>> &posted() const { return m_posted; }

private:
    QList<QList<QUrl>> m_posted;
    PLMNotificationObserver m_observer;
};

enum class End { Done, Failed, CancelledPartWay };

// Records one folder as its work starts, another as it goes on; ends as
// told, on a thread of its own.
class FolderJob final : public PLMJob
{
public:
    FolderJob(End end, bool changes)
        : PLMJob(QStringLiteral("Test"), QStringLiteral("Testing")), m_end(end), m_changes(changes)
    {
    }

    static QUrl first() { return QUrl::fromLocalFile(QStringLiteral("/tmp/first/")); }

protected:
    void run() override
    {
        if (m_changes) {
            addChangedFolders({first(), first()});
        }
        std::thread([this, end = m_end, isCancelled = cancelCheck()] {
            while (end == End::CancelledPartWay && !isCancelled()) {
                std::this_thread::yield();
            }
            complete(end == End::Failed ? PLMOptionalError(PLMError(1, QStringLiteral("failed"))) : PLMOptionalError(),
                     QStringLiteral("Ended"));
        }).detach();
    }

private:
    End m_end;
    bool m_changes;
};

bool shows(PLMPane *pane, const QString &name)
{
    const PLMItemList &items = pane->items();
    return std::any_of(items.begin(), items.end(), [&](const PLMItemRef &item) {
        return item->url.adjusted(QUrl::StripTrailingSlash).fileName() == name;
    });
}

std::unique_ptr<PLMMainWindowController> windowShowing(const QUrl &left, const QUrl &right)
{
    auto window = std::make_unique<PLMMainWindowController>();
    window->setFrameAutosaveName(QString());
    window->leftPane()->goToURL(left);
    window->rightPane()->goToURL(right);
    window->showWindow();
    EXPECT_TRUE(PLMWaitFor(
        [&] {
            return window->leftPane()->currentURL() == left && window->rightPane()->currentURL() == right
                && !window->leftPane()->isListingInProgress() && !window->rightPane()->isListingInProgress();
        },
        30s));
    window->setActivePane(window->leftPane());
    return window;
}

template<typename Tool>
Tool *utilityWindow(PLMMainWindowController &window)
{
    for (const QPointer<PLMWindowController> &kept : window.utilityWindows()) {
        if (auto *tool = qobject_cast<Tool *>(kept.data())) {
            return tool;
        }
    }
    return nullptr;
}

void answerAlert(const QString &button)
{
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    for (QAbstractButton *shown : PLMAlertButtons(PLMVisibleAlert())) {
        if (shown->text().remove(u'&') == button) {
            shown->click();
            return;
        }
    }
    FAIL() << "no button " << button.toStdString();
}

} // namespace

TEST(PLMJobTrackerTest, AJobsEndPostsItsFoldersOnceBeforeItsOwnEndHandlers)
{
    struct Case {
        const char *name;
        End end;
        bool changes;
    };
    const Case cases[] = {
        {"done", End::Done, true},
        {"failed", End::Failed, true},
        {"cancelled part way", End::CancelledPartWay, true},
        {"nothing changed", End::Done, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMStatusTaskRegistry registry;
        PLMStatusTaskCenter tasks(registry, nullptr);
        PLMJobTracker tracker(tasks, nullptr);
        Notices notices;
        auto *job = new FolderJob(c.end, c.changes);
        qsizetype heardAtEnd = -1;
        bool ended = false;
        tracker.start(job, QStringLiteral("Testing"));
        // A starter's handler: the panes were told before it runs.
        QObject::connect(job, &PLMJob::finished, [&] {
            heardAtEnd = notices.posted().size();
            ended = true;
        });
        if (c.end == End::CancelledPartWay) {
            job->cancel();
        }
        ASSERT_TRUE(PLMWaitFor([&] { return ended; }));
        const QList<QList<QUrl>> expected = c.changes ? QList<QList<QUrl>>{{FolderJob::first()}} : QList<QList<QUrl>>{};
        EXPECT_EQ(notices.posted(), expected);
        EXPECT_EQ(heardAtEnd, expected.size());
    }
}

class PLMJobTrackerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("src/copied.txt", "c")
            .file("found/needle.txt", "n")
            .file("left/synced.txt", "s")
            .folder("right")
            .folder("scratch")
            .file("hashed/hashed.txt", "h")
            .file("doomed/gone.txt", "g")
            .file("dup/twin.txt", "t");
        tree.file("scratch/kept.txt", "kept");
        QProcess zip;
        zip.setWorkingDirectory(tree.path("scratch"));
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("shared.zip"), QStringLiteral("kept.txt")});
        ASSERT_TRUE(zip.waitForFinished(20000));
        ASSERT_EQ(zip.exitCode(), 0);
    }

    QUrl folder(const char *name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    QUrl zipRoot() const
    {
        return PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path("shared.zip")));
    }

    // A second window whose left pane shows `shown` and hears nothing from
    // its folder watcher: only the folder-change notice makes it list again.
    std::unique_ptr<PLMMainWindowController> deafSecondWindow(const QUrl &shown)
    {
        std::unique_ptr<PLMMainWindowController> second = windowShowing(shown, folder("scratch"));
        second->leftPane()->reloadTriggers().setExternalChangeNotificationsPaused(true);
        return second;
    }

    PLMTestTree tree;
};

TEST_F(PLMJobTrackerWindowTest, ACopyADuplicateAHashAFindASyncAndADeleteAreHeardByASecondWindowsPanes)
{
    // What the second window's panes show afterwards.
    enum class Heard {
        Lists,   // the item
        Unlists, // the item no more
        Nothing, // the job posted nothing and they did not list again
    };
    struct Case {
        const char *name;
        QUrl shown; // by the second window
        Heard heard;
        QString item;
        // What the first window's panes show.
        QUrl left;
        QUrl right;
        std::function<void(PLMMainWindowController &first)> act;
    };
    const Case cases[] = {
        {"a copy into an archive by F5", zipRoot(), Heard::Lists, QStringLiteral("copied.txt"), folder("src"),
         zipRoot(),
         [&](PLMMainWindowController &first) {
             ASSERT_TRUE(PLMWaitFor([&] { return !first.leftPane()->items().isEmpty(); }));
             PLMTestSelectMatching(*first.leftPane(), QStringLiteral("copied.txt"));
             ASSERT_EQ(first.leftPane()->selectedURLs().size(), 1);
             EXPECT_TRUE(PLMTestWindowKeyDown(first, Qt::Key_F5));
             ASSERT_TRUE(PLMWaitFor([&] { return shows(first.rightPane(), QStringLiteral("copied.txt")); }, 30s));
         }},
        {"a duplicate by Ctrl+D", folder("dup"), Heard::Lists, QStringLiteral("twin (1).txt"), folder("dup"),
         folder("scratch"),
         [&](PLMMainWindowController &first) {
             ASSERT_TRUE(PLMWaitFor([&] { return !first.leftPane()->items().isEmpty(); }));
             PLMTestSelectMatching(*first.leftPane(), QStringLiteral("twin.txt"));
             ASSERT_EQ(first.leftPane()->selectedURLs().size(), 1);
             EXPECT_TRUE(PLMTestWindowKeyDown(first, Qt::Key_D, Qt::ControlModifier));
             ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("dup/twin (1).txt"); }));
         }},
        {"a hash by its key", folder("hashed"), Heard::Nothing, QString(), folder("hashed"), folder("scratch"),
         [&](PLMMainWindowController &first) {
             // The types of the tasks the window's status row showed, while
             // this case runs.
             QStringList types;
             const QObject watching;
             QObject::connect(first.statusTaskCenter(), &PLMStatusTaskCenter::progressRecalculated, &watching, [&] {
                 for (const PLMBackgroundTask *task : first.statusTaskCenter()->sortedTasks()) {
                     types.append(task->type);
                 }
             });
             ASSERT_TRUE(PLMWaitFor([&] { return !first.leftPane()->items().isEmpty(); }));
             PLMTestSelectMatching(*first.leftPane(), QStringLiteral("hashed.txt"));
             ASSERT_EQ(first.leftPane()->selectedURLs().size(), 1);
             EXPECT_TRUE(PLMTestWindowPress(first, QStringLiteral("Cmd+Shift+H")));
             PLMFileHashWindowController *hashes = nullptr;
             ASSERT_TRUE(
                 PLMWaitFor([&] { return (hashes = utilityWindow<PLMFileHashWindowController>(first)) != nullptr; }));
             ASSERT_TRUE(PLMWaitFor([&] { return !hashes->isCalculating(); }, 30s));
             EXPECT_EQ(hashes->statusText(), QStringLiteral("Hash calculated"));
             // The job was the window's status task and ended with its word.
             EXPECT_TRUE(types.contains(QStringLiteral("Hash"))) << types.join(u',').toStdString();
             EXPECT_TRUE(first.statusTaskCenter()->sortedTasks().isEmpty());
             EXPECT_EQ(PLMJobTracker::forWindow(first).runningJobCount(), 0);
             EXPECT_EQ(first.statusMessage(), QStringLiteral("Hash calculated"));
             hashes->window()->close();
         }},
        {"duplicating a found item in Find", folder("found"), Heard::Lists, QStringLiteral("needle (1).txt"),
         folder("found"), folder("scratch"),
         [&](PLMMainWindowController &first) {
             PLMShowFind(first);
             PLMFindWindowController *find = nullptr;
             ASSERT_TRUE(PLMWaitFor([&] { return (find = utilityWindow<PLMFindWindowController>(first)) != nullptr; }));
             find->controls().rootField->setText(tree.path("found"));
             find->controls().nameField->setText(QStringLiteral("needle.txt"));
             find->startSearch();
             ASSERT_TRUE(PLMWaitFor([&] { return !find->isSearching() && find->resultsModel()->rowCount() == 1; }));
             find->tableView()->selectRow(0);
             find->duplicateSelectedResults();
             answerAlert(QStringLiteral("Duplicate"));
             ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("found/needle (1).txt"); }));
         }},
        {"a sync", folder("right"), Heard::Lists, QStringLiteral("synced.txt"), folder("left"), folder("right"),
         [&](PLMMainWindowController &first) {
             PLMShowFolderSync(first);
             PLMFolderSyncWindowController *sync = nullptr;
             ASSERT_TRUE(
                 PLMWaitFor([&] { return (sync = utilityWindow<PLMFolderSyncWindowController>(first)) != nullptr; }));
             ASSERT_TRUE(PLMWaitFor([&] { return !sync->isComparing() && sync->result(); }));
             sync->startSync();
             answerAlert(QStringLiteral("Start Sync"));
             ASSERT_TRUE(
                 PLMWaitFor([&] { return sync->statusText().startsWith(QStringLiteral("Sync finished")); }, 30s));
             EXPECT_TRUE(tree.exists("right/synced.txt"));
         }},
        {"a permanent delete by Shift+F8", folder("doomed"), Heard::Unlists, QStringLiteral("gone.txt"),
         folder("doomed"), folder("scratch"),
         [&](PLMMainWindowController &first) {
             ASSERT_TRUE(PLMWaitFor([&] { return !first.leftPane()->items().isEmpty(); }));
             PLMTestSelectMatching(*first.leftPane(), QStringLiteral("gone.txt"));
             ASSERT_EQ(first.leftPane()->selectedURLs().size(), 1);
             EXPECT_TRUE(PLMTestWindowKeyDown(first, Qt::Key_F8, Qt::ShiftModifier));
             answerAlert(QStringLiteral("Delete Permanently"));
             ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists("doomed/gone.txt"); }));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PLMMainWindowController> second = deafSecondWindow(c.shown);
        ASSERT_EQ(shows(second->leftPane(), c.item), c.heard == Heard::Unlists);
        std::unique_ptr<PLMMainWindowController> first = windowShowing(c.left, c.right);
        int listings = 0;
        for (PLMPane *pane : {second->leftPane(), second->rightPane()}) {
            QObject::connect(&pane->listing(), &PLMPaneListing::willList, second.get(), [&listings] { ++listings; });
        }
        const Notices notices;
        c.act(*first);
        switch (c.heard) {
        case Heard::Lists:
            EXPECT_TRUE(PLMWaitFor([&] { return shows(second->leftPane(), c.item); }, 30s));
            break;
        case Heard::Unlists:
            EXPECT_TRUE(PLMWaitFor([&] { return !shows(second->leftPane(), c.item); }, 30s));
            break;
        case Heard::Nothing:
            // The notice is heard at once where it is posted: none came.
            EXPECT_TRUE(notices.posted().isEmpty());
            EXPECT_EQ(listings, 0);
            break;
        }
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }
}
