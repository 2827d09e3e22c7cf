// SPDX-License-Identifier: GPL-3.0-or-later
// The job tracker tells every pane of every window what a job changed: the
// end of each job it shows posts the job's folders as the folder-change
// notice, once, whether the job is done, failed or cancelled part way, and
// before the job's own end handlers run. A copy into an archive, a copy by
// the local engine, a duplicate, a Find, a sync and a permanent delete run
// as jobs, and a second window's panes, whose folder watcher is held, list
// what each changed; a hash runs as a job of the window's tracker too, and
// as it changes nothing, no pane lists again. The engine's tasks of an F5
// are one job that ends with them, failed or cancelled, and a window that
// closes cancels them.
#include "window/status/PLMJobTracker.h"
#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "core/PLMKeymap.h"
#include "features/copymove/PLMCopyMove.h"
#include "features/copymove/PLMTransferFollowUp.h"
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
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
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
            .folder("engine")
            .folder("scratch")
            .file("hashed/hashed.txt", "h")
            .file("doomed/gone.txt", "g")
            .file("trashed/binned.txt", "b")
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
        {"a copy by F5 through the local engine", folder("engine"), Heard::Lists, QStringLiteral("copied.txt"),
         folder("src"), folder("engine"),
         [&](PLMMainWindowController &first) {
             ASSERT_TRUE(PLMWaitFor([&] { return !first.leftPane()->items().isEmpty(); }));
             PLMTestSelectMatching(*first.leftPane(), QStringLiteral("copied.txt"));
             ASSERT_EQ(first.leftPane()->selectedURLs().size(), 1);
             // The engine's tasks are a job of the window's from the moment
             // the window hears of them (the F5's own copy job may not have
             // ended yet).
             qsizetype running = -1;
             const QObject watching;
             QObject::connect(&PLMCopyMove::of(first)->followUp(), &PLMTransferFollowUp::localTransferTasksQueued,
                              &watching, [&] { running = PLMJobTracker::forWindow(first).runningJobCount(); });
             EXPECT_TRUE(PLMTestWindowKeyDown(first, Qt::Key_F5));
             ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("engine/copied.txt"); }, 30s));
             ASSERT_TRUE(PLMWaitFor([&] { return running >= 0; }));
             EXPECT_GE(running, 1);
             EXPECT_TRUE(PLMWaitFor([&] { return PLMJobTracker::forWindow(first).runningJobCount() == 0; }));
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
        {"a move to Trash by F8 through the local engine", folder("trashed"), Heard::Unlists,
         QStringLiteral("binned.txt"), folder("trashed"), folder("scratch"),
         [&](PLMMainWindowController &first) {
             ASSERT_TRUE(PLMWaitFor([&] { return !first.leftPane()->items().isEmpty(); }));
             PLMTestSelectMatching(*first.leftPane(), QStringLiteral("binned.txt"));
             ASSERT_EQ(first.leftPane()->selectedURLs().size(), 1);
             EXPECT_TRUE(PLMTestWindowKeyDown(first, Qt::Key_F8));
             answerAlert(QStringLiteral("Trash"));
             ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists("trashed/binned.txt"); }, 30s));
             EXPECT_TRUE(PLMWaitFor([&] { return PLMJobTracker::forWindow(first).runningJobCount() == 0; }));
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
        if (c.heard != Heard::Nothing) {
            // Heard through a job's notice, not the engine's own signal.
            EXPECT_TRUE(
                std::any_of(notices.posted().cbegin(), notices.posted().cend(), [&](const QList<QUrl> &folders) {
                    return std::any_of(folders.cbegin(), folders.cend(), [&](const QUrl &folder) {
                        return folder.adjusted(QUrl::StripTrailingSlash) == c.shown.adjusted(QUrl::StripTrailingSlash);
                    });
                }));
        }
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }
}

namespace {

// Holds the program's engine where a copy asks about its destination's
// volume, until let go; restores the engine as it was when it goes.
class HeldEngine
{
public:
    HeldEngine()
    {
        PLMTransferEngine::sharedEngine().setNetworkVolumeTest([state = m_state](const QString &) {
            ++state->waiting;
            const auto giveUp = std::chrono::steady_clock::now() + 30s;
            while (!state->letGo && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(1ms);
            }
            return false;
        });
    }
    ~HeldEngine()
    {
        m_state->letGo = true;
        PLMTransferEngine::sharedEngine().setNetworkVolumeTest({});
    }
    int waiting() const { return m_state->waiting; }
    void letGo() { m_state->letGo = true; }

private:
    struct State {
        std::atomic<int> waiting{0};
        std::atomic<bool> letGo{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The program engine's tasks whose source lies in `folder`.
QList<PLMTransferEngine::TaskRef> engineTasksFrom(const QString &folder)
{
    QList<PLMTransferEngine::TaskRef> found;
    for (const PLMTransferEngine::TaskRef &task : PLMTransferEngine::sharedEngine().tasks()) {
        if (task->sourceURL().toLocalFile().startsWith(folder + u'/')) {
            found.append(task);
        }
    }
    return found;
}

} // namespace

TEST_F(PLMJobTrackerWindowTest, AnEngineCopyEndsAsOneJobWhenItsTasksFailOrAreCancelled)
{
    enum class Ending {
        SourceVanishes,      // the task fails; its folder is still posted
        TaskListCancel,      // every task cancelled in the task list: the job ends
        WindowCloses,        // the job is cancelled, and with it the tasks
        WindowClosesUnheard, // before the window heard of the tasks: cancelled all the same
    };
    struct Case {
        const char *name;
        Ending ending;
    };
    const Case cases[] = {
        {"a source that vanishes", Ending::SourceVanishes},
        {"a cancel of its tasks in the task list", Ending::TaskListCancel},
        {"its window closed", Ending::WindowCloses},
        {"its window closed before it heard of the tasks", Ending::WindowClosesUnheard},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Three items: two run at once and wait, the third waits its turn.
        const QString from = QStringLiteral("from%1").arg(run);
        const QString into = QStringLiteral("into%1").arg(run++);
        tree.file(from + QStringLiteral("/1.txt"), "1")
            .file(from + QStringLiteral("/2.txt"), "2")
            .file(from + QStringLiteral("/3.txt"), "3")
            .folder(into);
        const QUrl target = QUrl::fromLocalFile(tree.path(into) + u'/');
        HeldEngine held;
        std::unique_ptr<PLMMainWindowController> first
            = windowShowing(QUrl::fromLocalFile(tree.path(from) + u'/'), target);
        const Notices notices;
        ASSERT_TRUE(PLMWaitFor([&] { return shows(first->leftPane(), QStringLiteral("3.txt")); }));
        for (const char *name : {"1.txt", "2.txt", "3.txt"}) {
            PLMTestSelectMatching(*first->leftPane(), QString::fromLatin1(name));
        }
        ASSERT_EQ(first->leftPane()->selectedURLs().size(), 3);
        bool heard = false;
        QObject::connect(&PLMCopyMove::of(*first)->followUp(), &PLMTransferFollowUp::localTransferTasksQueued,
                         first.get(), [&heard] { heard = true; });
        EXPECT_TRUE(PLMTestWindowKeyDown(*first, Qt::Key_F5));
        if (c.ending == Ending::WindowClosesUnheard) {
            // Holds the main thread on purpose: the window hears nothing
            // before it goes. The bound only ends a failing run.
            const auto giveUp = std::chrono::steady_clock::now() + 30s;
            while (held.waiting() < 2 && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(5ms);
            }
            first.reset();
        }
        ASSERT_TRUE(PLMWaitFor([&] { return held.waiting() == 2; }, 30s));
        PLMJobTracker *tracker = first ? &PLMJobTracker::forWindow(*first) : nullptr;
        if (tracker) {
            // The engine's tasks are a job of the window's the moment it
            // hears of them; it runs on, alone, once the F5's own copy job
            // has ended.
            ASSERT_TRUE(PLMWaitFor([&] { return heard; }));
            EXPECT_TRUE(PLMWaitFor([&] { return tracker->runningJobCount() <= 1; }));
            EXPECT_EQ(tracker->runningJobCount(), 1);
        }
        const QList<PLMTransferEngine::TaskRef> tasks = engineTasksFrom(tree.path(from));
        ASSERT_EQ(tasks.size(), 3);
        const auto allEnded = [&] {
            return std::all_of(tasks.begin(), tasks.end(),
                               [](const auto &task) { return task->snapshot().isFinished(); });
        };
        switch (c.ending) {
        case Ending::SourceVanishes:
            for (const char *name : {"1.txt", "2.txt", "3.txt"}) {
                QFile::remove(tree.path(from + u'/' + QString::fromLatin1(name)));
            }
            held.letGo();
            break;
        case Ending::TaskListCancel:
            // Each task has its row in the task list.
            ASSERT_TRUE(PLMWaitFor([&] {
                QStringList shown;
                for (const PLMBackgroundTask *task : first->statusTaskCenter()->sortedTasks()) {
                    shown.append(task->identifier);
                }
                return std::all_of(tasks.begin(), tasks.end(),
                                   [&](const auto &task) { return shown.contains(task->identifier()); });
            }));
            for (const PLMTransferEngine::TaskRef &task : tasks) {
                first->statusTaskCenter()->cancelTask(task->identifier());
            }
            ASSERT_TRUE(PLMWaitFor([&] { return tasks.at(2)->snapshot().isFinished(); }));
            EXPECT_EQ(tracker->runningJobCount(), 1) << "two tasks are still running";
            held.letGo();
            break;
        case Ending::WindowCloses:
        case Ending::WindowClosesUnheard:
            first.reset();
            // The third never ran.
            ASSERT_TRUE(PLMWaitFor([&] { return tasks.at(2)->snapshot().isFinished(); }));
            EXPECT_EQ(tasks.at(2)->status(), PLMTransferStatusCancelled);
            held.letGo();
            break;
        }
        ASSERT_TRUE(PLMWaitFor(allEnded, 30s));
        EXPECT_FALSE(tree.exists(into + QStringLiteral("/3.txt")));
        if (first) {
            // The failures' alerts, one at a time, are dismissed.
            EXPECT_TRUE(PLMWaitFor([&] {
                if (QMessageBox *alert = PLMVisibleAlert()) {
                    for (QAbstractButton *button : PLMAlertButtons(alert)) {
                        if (button->text().remove(u'&') == QStringLiteral("Dismiss")) {
                            button->click();
                        }
                    }
                    return false;
                }
                return tracker->runningJobCount() == 0 && !PLMCopyMove::of(*first)->followUp().isFailureAlertPending();
            }));
        }
        // The job's end posted the folder it wrote into, once, also after
        // its window went.
        const auto concerned = [&] {
            return std::count_if(notices.posted().begin(), notices.posted().end(), [&](const QList<QUrl> &folders) {
                return PLMFolderChangeConcerns(target, false, folders);
            });
        };
        EXPECT_TRUE(PLMWaitFor([&] { return concerned() > 0; }));
        EXPECT_EQ(concerned(), 1);
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }
}
