// SPDX-License-Identifier: GPL-3.0-or-later
// The main road through a real main window, driven by its keys: each key goes
// through the application's notify(), its key router, the window's key chain
// and the menu shortcuts, as a user's would. Effects are checked on disk and
// in the panes.
#include "app/AppDelegate.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMMenuBar.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/copymove/PLMCopyMove.h"
#include "features/copymove/PLMTransferFollowUp.h"
#include "features/palette/PLMCommandPaletteItems.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "features/taskmanager/PLMBackgroundTaskManager.h"
#include "features/taskmanager/PLMBackgroundTaskTableModel.h"
#include "features/taskmanager/PLMTaskListWidgets.h"
#include "host/PLMCommandRegistry.h"
#include "jobs/history/PLMFileHistory.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/status/PLMPaneStatus.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/app/PLMTestMenus.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMClipboardWriter.h"
#include "ui/PLMMenuItems.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/commands/PLMWindowActions.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Names come out in the order of the list, so comparing the result with a literal list checks
// order as well as content. The parent row is dropped: a listing of the parent, "sub" and
// "report.md" gives {"sub", "report.md"}.
QStringList namesOf(const PLMItemList &items)
{
    QStringList names;
    for (const PLMItemRef &item : items) {
        if (item->kind != PLMItemKindParent) {
            names.append(item->name);
        }
    }
    return names;
}

// Follows the order selectedItems() returns, which the tests that expect several names rely on.
// With nothing selected the list is empty.
QStringList selectedNames(const PLMPane *pane)
{
    return namesOf(pane->selectedItems());
}

// Gives each test its own window on a new tree: the left pane shows one folder and two files, the
// right pane an empty folder. The tests name these files literally and count on "right" being
// empty at the start, so another file added here can change which names a paste gets and what a
// pattern or Ctrl+A selects.
class PLMMainRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        // The tests press the default keys, so a changed keymap would send their key presses to
        // other commands.
        PLMKeymap::resetDefaultHotkeys();
        // The one-letter contents let a test tell whether a file came back whole, as the trash
        // test does with "r". "deep.txt" lies a level below, so it shows in the left pane while
        // that folder is flattened or "sub" itself is open.
        tree.folder("left/sub")
            .file("left/notes.txt", "n")
            .file("left/report.md", "r")
            .file("left/sub/deep.txt", "d")
            .folder("right");
        // The folders must exist before the panes are pointed at them, so the tree is built first.
        openWindow(folder("left"), folder("right"));
    }

    // The trailing slash matters: tests compare this with currentURL() by ==, and QUrl holds
    // ".../left" and ".../left/" to be different.
    QUrl folder(const char *name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }

    // A paste's task may open its progress window for a moment, and keys
    // that are shortcuts reach only the active window: the next key waits
    // for the tasks to end and the main window to be active again.
    void backToTheMainWindow()
    {
        // Waiting for the tasks comes before the activation, since a progress window opened
        // afterwards could take the activation away again. A failed assertion here leaves this
        // helper but not the test that called it.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }

    // Works on the rows the left pane holds at this moment, so callers that have just changed
    // folder wait for the listing first. A name that isn't there leaves the selection as it was
    // and still focuses the pane, so the failure shows up in a later check.
    void select(const QString &name)
    {
        PLMPane *pane = controller->leftPane();
        for (qsizetype row = 0; row < pane->items().size(); ++row) {
            if (pane->items().at(row)->name == name) {
                PLMTestSelectRows(*pane, {row});
            }
        }
        // Key presses go to the widget with the focus, so the pane takes it even when the
        // selection was already right.
        pane->focus();
    }

    PLMPane *left() const { return controller->leftPane(); }
};

} // namespace

// The steps share one window and build on each other: the rename leaves "renamed.txt" for the
// rest, one step opens the filter that a later one closes, and "report.md" must still be in the
// left folder for the F5 step at the end. Moving or dropping a step can therefore break those
// after it.
TEST_F(PLMMainRoadTest, KeysOfTheMainRoad)
{
    // Each step is split in two because effects arrive after the key press returns: act sends the
    // keys once, and holds is polled until it is true or the wait runs out. So holds must have no
    // side effects. The fixture is passed in as an argument, which lets the lambdas do without
    // captures.
    const struct {
        const char *what;
        std::function<void(PLMMainRoadTest &)> act;
        std::function<bool(PLMMainRoadTest &)> holds;
    } steps[] = {
        {"Shift+F6 opens the name editor and typing renames on disk",
         [](PLMMainRoadTest &t) {
             t.select(QStringLiteral("notes.txt"));
             t.key(Qt::Key_F6, Qt::ShiftModifier);
             // Characters typed before the editor is open would go to the file list instead.
             ASSERT_TRUE(PLMWaitFor([&] { return t.left()->rename().isActive(); }));
             // Selects the whole name, extension included, so that the typed text replaces it
             // whatever part the editor had selected on opening.
             t.key(Qt::Key_A, Qt::ControlModifier);
             t.type(QStringLiteral("renamed.txt"));
             t.key(Qt::Key_Return);
         },
         [](PLMMainRoadTest &t) {
             // Both halves are needed: a copy made under the new name would satisfy the first one
             // alone.
             return QFile::exists(t.tree.path("left/renamed.txt")) && !QFile::exists(t.tree.path("left/notes.txt"));
         }},
        {"Ctrl+C on the list fills the clipboard and changes no folder",
         [](PLMMainRoadTest &t) {
             t.select(QStringLiteral("report.md"));
             t.key(Qt::Key_C, Qt::ControlModifier);
         },
         [](PLMMainRoadTest &t) {
             // The absent files would pass at once on their own. Joined with the clipboard check,
             // they are judged at the moment the URL has arrived: a copy in "right" would mean the
             // key ran the pane-to-pane copy, and "report (1).md" a duplicate in place.
             return !QFile::exists(t.tree.path("right/report.md")) && !QFile::exists(t.tree.path("left/report (1).md"))
                 && PLMClipboardWriter::shared().fileURLs()
                 == QList<QUrl>{QUrl::fromLocalFile(t.tree.path("left/report.md"))};
         }},
        {"Ctrl+F opens the filter; typing narrows; Ctrl+A there selects only what is shown",
         [](PLMMainRoadTest &t) {
             t.key(Qt::Key_F, Qt::ControlModifier);
             ASSERT_TRUE(PLMWaitFor([&] { return t.left()->instantFilter().isVisible(); }));
             // The user sees the field and types into it.
             auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
             // The cast gives null when the focus is on nothing or on another kind of widget, so
             // this proves that the typing below lands in a text field.
             ASSERT_NE(field, nullptr);
             EXPECT_TRUE(field->isVisible());
             t.type(QStringLiteral("report"));
             // The folder now holds "sub", "renamed.txt" and "report.md", of which "report"
             // matches one. Without this wait Ctrl+A could still find the unfiltered rows.
             ASSERT_TRUE(PLMWaitFor([&] { return namesOf(t.left()->items()) == QStringList{"report.md"}; }));
             // In the field, Ctrl+A would select the typed text, so the focus goes back to the
             // list first.
             t.left()->focus();
             t.key(Qt::Key_A, Qt::ControlModifier);
         },
         [](PLMMainRoadTest &t) { return selectedNames(t.left()) == QStringList{"report.md"}; }},
        {"Ctrl+F again closes the filter and every item shows",
         [](PLMMainRoadTest &t) { t.key(Qt::Key_F, Qt::ControlModifier); },
         [](PLMMainRoadTest &t) { return !t.left()->instantFilter().isVisible() && t.left()->items().size() >= 3; }},
        {"Escape restores the previous selection",
         [](PLMMainRoadTest &t) {
             // A single selected item gives Escape something to return to that differs from what
             // Ctrl+A selects.
             t.select(QStringLiteral("sub"));
             t.key(Qt::Key_A, Qt::ControlModifier);
             t.key(Qt::Key_Escape);
         },
         [](PLMMainRoadTest &t) { return selectedNames(t.left()) == QStringList{"sub"}; }},
        {"Ctrl+Alt+3 sorts by size, keeping the direction",
         [](PLMMainRoadTest &t) { t.key(Qt::Key_3, Qt::ControlModifier | Qt::AltModifier); },
         [](PLMMainRoadTest &t) { return t.left()->listing().currentSortKey() == QStringLiteral("size"); }},
        {"Ctrl+Alt+F flattens the folder: items of subfolders show, with their full path",
         [](PLMMainRoadTest &t) { t.key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier); },
         [](PLMMainRoadTest &t) {
             // "deep.txt" is inside "sub", so its name in the left listing shows that subfolders
             // were read. The column is checked too, because without a path items from different
             // folders can't be told apart.
             return t.left()->isFlattened() && namesOf(t.left()->items()).contains(QStringLiteral("deep.txt"))
                 && t.left()->columns().isVisible(QStringLiteral("fullPath"));
         }},
        {"Ctrl+Alt+F again ends the flattened listing and restores the columns",
         [](PLMMainRoadTest &t) { t.key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier); },
         [](PLMMainRoadTest &t) {
             // A listing that is still empty has no "deep.txt" either, so the check also asks
             // PLMAppTestListed() before it accepts the absence.
             return !t.left()->isFlattened() && !namesOf(t.left()->items()).contains(QStringLiteral("deep.txt"))
                 && PLMAppTestListed(t.left()) && !t.left()->columns().isVisible(QStringLiteral("fullPath"));
         }},
        {"Return opens a folder; Backspace goes up",
         [](PLMMainRoadTest &t) {
             t.select(QStringLiteral("sub"));
             t.key(Qt::Key_Return);
             // Both the address and the listing must have arrived before Backspace is pressed; a
             // key sent earlier could still act on the folder being left.
             ASSERT_TRUE(PLMWaitFor(
                 [&] { return t.left()->currentURL() == t.folder("left/sub") && PLMAppTestListed(t.left()); }));
             t.key(Qt::Key_Backspace);
         },
         [](PLMMainRoadTest &t) {
             // Going up must leave the disk alone, so the file inside the folder just left is
             // checked as well.
             return t.left()->currentURL() == t.folder("left") && QFile::exists(t.tree.path("left/sub/deep.txt"));
         }},
        {"F5 copies the selection into the other pane's folder",
         [](PLMMainRoadTest &t) {
             // The step before ends as soon as the address is right, when the rows may still be on
             // their way; select() would then find no "report.md".
             ASSERT_TRUE(PLMWaitFor([&] { return PLMAppTestListed(t.left()); }));
             t.select(QStringLiteral("report.md"));
             t.key(Qt::Key_F5);
         },
         [](PLMMainRoadTest &t) {
             // The source must remain too, which tells a copy from a move.
             return QFile::exists(t.tree.path("right/report.md")) && QFile::exists(t.tree.path("left/report.md"));
         }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*this);
        // An ASSERT inside a lambda returns from that lambda alone. The rest of the test has to be
        // stopped here, since later steps build on the state the failed one should have left.
        if (HasFatalFailure()) {
            return;
        }
        // A condition that doesn't come true is reported, but the remaining steps still run,
        // unlike after a fatal failure in act.
        EXPECT_TRUE(PLMWaitFor([&] { return step.holds(*this); })) << step.what;
    }
}

// The task is fed straight into the status task center, so no transfer runs and its progress stays
// at the value given. The test then goes around the loop of windows: F2 opens the manager, a click
// on the row opens the progress window, and the closed manager is brought back from the menu and
// from the key before the task ends and its row goes.
TEST_F(PLMMainRoadTest, F2AndTheMenuShowTheOneTaskManagerWhoseRowsOpenProgressWindows)
{
    const QString task = QStringLiteral("Download A");
    controller->statusTaskCenter()->updateTask(task, 0.25, QStringLiteral("Download a.bin"));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().isActive(task); }));

    key(Qt::Key_F2);
    PLMBackgroundTaskManager *manager = PLMBackgroundTaskManager::of(*controller);
    // The window pointer is tested for null before it is used, as this condition is polled from
    // the moment the key is sent.
    ASSERT_TRUE(PLMWaitFor([&] { return manager->window() && manager->window()->isVisible(); }));
    // Kept for the rest of the test: the later checks compare against this pointer to show that
    // the same window returns and no second one is made.
    QWidget *window = manager->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Background Task Manager"));
    // The click below needs row 0 to exist, so a wrong count ends the test here.
    ASSERT_EQ(manager->model()->rowCount(), 1);

    // A click on the task's description: its progress window.
    PLMBackgroundTaskTableView *table = manager->tableView();
    // visualRect() answers in the coordinates of the table's viewport, so the click must be sent
    // to the viewport; sent to the table, it would be off by the header and frame.
    const QRect cell = table->visualRect(manager->model()->index(0, PLMBackgroundTaskTableModel::TaskColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    PLMForegroundTransferWindowController *progress
        = controller->progressWindows()->foregroundTransferWindowForTask(task);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isOpen());
    // The leading space is part of the expected text: the 0.25 given above reads " 25%".
    EXPECT_EQ(progress->percentText(), QStringLiteral(" 25%"));

    // Closed, it comes back the same from the menu, and again from F2.
    window->close();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    QAction *item = delegate.commands()->menuBar()->actionForCommand(PLMCommand::ShowBackgroundTaskManager);
    ASSERT_NE(item, nullptr);
    // Triggering a disabled action does nothing, so this check names the cause before the wait
    // below could run out.
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(PLMWaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(manager->window(), window);
    window->close();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // F2 is sent as a key press again, so besides an active main window it needs the focus back in
    // a pane.
    left()->focus();
    key(Qt::Key_F2);
    ASSERT_TRUE(PLMWaitFor([&] { return window->isVisible(); }));
    // Ending the task takes its row away and leaves the model empty, which brings up the empty
    // label. The manager has to be open for this part, as a widget in a closed window doesn't
    // count as visible.
    controller->statusTaskCenter()->finishTask(task, QStringLiteral("Downloaded"));
    ASSERT_TRUE(PLMWaitFor([&] { return manager->model()->rowCount() == 0; }));
    EXPECT_TRUE(manager->emptyLabel()->isVisible());
    window->close();
}

// Cut, copy and paste through the clipboard, from the keys and the Edit menu.
TEST_F(PLMMainRoadTest, ClipboardFromTheKeysAndTheEditMenu)
{
    PLMClipboardWriter &clipboard = PLMClipboardWriter::shared();
    // Looks the name up in the left pane's present listing and asks the pane's status whether that
    // item is shown as cut. A name no longer listed gives false, so waiting for !isCut() also ends
    // when the file has moved away.
    const auto isCut = [&](const char *name) {
        for (const PLMItemRef &item : left()->items()) {
            if (item->name == QLatin1String(name)) {
                return left()->status().isCut(*item);
            }
        }
        return false;
    };
    const auto right = [&] { return controller->rightPane(); };
    // Pastes whatever the clipboard holds into the right folder. It first lets earlier tasks end
    // and the main window become active, because Ctrl+V would otherwise reach a progress window or
    // nothing at all.
    const auto pasteInRight = [&] {
        backToTheMainWindow();
        right()->focus();
        // The paste goes to the active pane's folder, and the active pane may follow the focus a
        // moment later. Pressed too soon, Ctrl+V could paste into the left folder.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == right(); }));
        key(Qt::Key_V, Qt::ControlModifier);
    };

    // The Edit menu's Copy with the list focused: the clipboard, never F5.
    select(QStringLiteral("notes.txt"));
    QAction *copyItem = delegate.commands()->menuBar()->actionForCommand(PLMCommand::CopyToClipboard);
    ASSERT_NE(copyItem, nullptr);
    copyItem->trigger();
    ASSERT_TRUE(PLMWaitFor([&] { return !clipboard.fileURLs().isEmpty(); }));
    // One URL, no cut marker and no file in "right" together show that the menu item filled the
    // clipboard and neither cut nor copied across the panes.
    EXPECT_EQ(clipboard.fileURLs(), QList<QUrl>{QUrl::fromLocalFile(tree.path("left/notes.txt"))});
    EXPECT_FALSE(clipboard.hasCutMarker());
    EXPECT_FALSE(QFile::exists(tree.path("right/notes.txt")));

    pasteInRight();
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("right/notes.txt")); }));
    pasteInRight();
    // The second paste shows two things: a plain copy leaves the clipboard filled, and a name
    // already taken gets a number, "notes.txt" becoming "notes (1).txt".
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("right/notes (1).txt")); }));
    EXPECT_TRUE(QFile::exists(tree.path("left/notes.txt")));
    backToTheMainWindow();

    // Ctrl+X dims; Escape ends the cut and empties the clipboard.
    left()->focus();
    select(QStringLiteral("report.md"));
    key(Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return isCut("report.md"); }));
    EXPECT_TRUE(clipboard.hasCutMarker());
    key(Qt::Key_Escape);
    ASSERT_TRUE(PLMWaitFor([&] { return !isCut("report.md"); }));
    // Checked without a wait: once the item is no longer shown as cut, the clipboard must already
    // be empty.
    EXPECT_TRUE(clipboard.fileURLs().isEmpty());

    // Another program's content ends the dimming within a second.
    select(QStringLiteral("report.md"));
    key(Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return isCut("report.md"); }));
    // Goes around PLMClipboardWriter and writes to the system clipboard directly, as another
    // program's copy would.
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    // The limit is part of the check: one second for the change to be noticed and half a second of
    // slack. A longer wait would let a slower reaction pass.
    EXPECT_TRUE(PLMWaitFor([&] { return !isCut("report.md"); }, std::chrono::milliseconds(1500)));

    // A cut pasted moves, clears the clipboard and can be undone.
    select(QStringLiteral("report.md"));
    key(Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return isCut("report.md"); }));
    pasteInRight();
    // Both sides are polled together, because on the way a move may have the file in both places.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return QFile::exists(tree.path("right/report.md")) && !QFile::exists(tree.path("left/report.md")); }));
    // The moved file's old address must not stay on the clipboard, or another paste would look for
    // a source that is gone.
    EXPECT_TRUE(PLMWaitFor([&] { return clipboard.fileURLs().isEmpty() && !isCut("report.md"); }));
    // The history may get its entry after the file has moved. Ctrl+Z sent before that would undo
    // what came earlier, here a paste of "notes.txt".
    ASSERT_TRUE(PLMWaitFor([&] { return controller->fileHistory().undoTitle() == QLatin1String("Move"); }))
        << controller->fileHistory().undoTitle().toStdString();
    backToTheMainWindow();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(PLMWaitFor(
        [&] { return QFile::exists(tree.path("left/report.md")) && !QFile::exists(tree.path("right/report.md")); }));

    // Ctrl+Shift+C: the paths as text.
    left()->focus();
    // The undo has just changed this folder, so the rows must be in place before select() searches
    // them.
    ASSERT_TRUE(PLMWaitFor([&] { return PLMAppTestListed(left()); }));
    select(QStringLiteral("sub"));
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The expected text is the bare path, without a trailing slash even though "sub" is a folder.
    EXPECT_TRUE(PLMWaitFor([&] { return QGuiApplication::clipboard()->text() == tree.path("left/sub"); }));
}

// A cut pasted onto another file system is a copy and then a removal: tasks
// with their progress window, whose Cancel, pressed while a large file is
// half copied, leaves every source whose copy did not end whole and nothing
// of it at the destination; an item whose copy ended is moved whole.
TEST_F(PLMMainRoadTest, ACrossDeviceCutPasteShowsItsProgressAndCancelKeepsTheSource)
{
    // The bytes run 0, 7, 14 and so on, modulo 251: index 35 gives 245 and index 36 gives 252 %
    // 251 = 1. The pattern repeats every 251 bytes, which fits no power-of-two block size, so a
    // block that was lost, doubled or misplaced shows up when the contents are compared.
    QByteArray content(4 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = char(i * 7 % 251);
    }
    // Three items at the top level, one of them a folder with a file in it, so the test covers
    // files of two sizes and a directory. The same map serves to create the files and to check
    // them at the end.
    const QMap<QString, QByteArray> items{{QStringLiteral("big.bin"), content},
                                          {QStringLiteral("box/in.txt"), "in the box"},
                                          {QStringLiteral("small.txt"), "small"}};
    for (auto item = items.cbegin(); item != items.cend(); ++item) {
        tree.file(QStringLiteral("backing/") + item.key(), item.value());
    }
    // The mount point has to exist before the mount is made on it.
    tree.folder("mnt");
    QString whyNot;
    // What is written under "backing" appears under "mnt" as a separate file system. A rename
    // can't cross file systems, so the move has to copy and then remove. Reads of "big.bin" are
    // held up until releaseStall(), which fixes the moment at which Cancel is pressed. The object
    // must live until the end of the test to keep the mount.
    const auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"),
                                              {.stallReadsName = QStringLiteral("big.bin")}, &whyNot);
    // Where the mount can't be made, the test is skipped with the reason instead of failing.
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    const QStringList topLevel{QStringLiteral("big.bin"), QStringLiteral("box"), QStringLiteral("small.txt")};
    controller->leftPane()->goToURL(folder("mnt"));
    // The pane may still show the old folder, so the names have to match too. They are sorted
    // first because the pane's own order isn't what is being checked.
    ASSERT_TRUE(PLMWaitFor([&] {
        QStringList names = namesOf(left()->items());
        names.sort();
        return PLMAppTestListed(left()) && names == topLevel;
    }));
    // The connection is made before the paste, since identifiers announced earlier would be
    // missed.
    QStringList queued;
    QObject::connect(&PLMCopyMove::of(*controller)->followUp(), &PLMTransferFollowUp::localTransferTasksQueued,
                     [&queued](const QStringList &identifiers) { queued += identifiers; });
    left()->focus();
    key(Qt::Key_A, Qt::ControlModifier);
    // Waits for all three, because a cut made with fewer selected would queue fewer tasks than the
    // count below expects.
    ASSERT_TRUE(PLMWaitFor([&] { return left()->selectedURLs().size() == topLevel.size(); }));
    key(Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([] { return PLMClipboardWriter::shared().hasCutMarker(); }));
    controller->rightPane()->focus();
    ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == controller->rightPane(); }));
    key(Qt::Key_V, Qt::ControlModifier);

    // One task is queued for each top-level item, so three identifiers are expected; the file
    // inside "box" gets none of its own.
    ASSERT_TRUE(PLMWaitFor([&] { return queued.size() == topLevel.size(); }));
    // From here on the copy of "big.bin" is known to be under way and held there, so the cancel
    // can't come too early or too late.
    ASSERT_TRUE(PLMWaitFor([&] { return fuse->stallReached(); })) << "the copy never reached the file's middle";
    // The small items may have ended already, so the window is taken from a task that is still
    // active. If several are, the last one in queue order is used.
    PLMForegroundTransferWindowController *progress = nullptr;
    for (const QString &task : queued) {
        if (controller->statusTasks().isActive(task)) {
            progress = controller->progressWindows()->foregroundTransferWindowForTask(task);
        }
    }
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(progress->isOpen());
    progress->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress->window()));
    // The button is found by its caption among all push buttons of the window; a changed caption
    // leaves the pointer null and ends the test at the check below.
    QPushButton *cancel = nullptr;
    for (QPushButton *button : progress->window()->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Cancel")) {
            cancel = button;
        }
    }
    ASSERT_NE(cancel, nullptr);
    // Space presses the button that has the focus, so this goes the way of a user at the keyboard
    // and not through a direct click().
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Space);
    // The order matters. Released before the cancel, the copy could run to its end and "big.bin"
    // would be moved; not released at all, the held read could keep its task from ending and the
    // wait below would run out.
    fuse->releaseStall();

    // The disk is looked at after the last task has ended, since files may still be removed or
    // moved until then.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
    // Each item is whole on one side only: moved when its copy ended, else
    // where it was.
    for (auto item = items.cbegin(); item != items.cend(); ++item) {
        SCOPED_TRACE(item.key().toStdString());
        const QString source = QStringLiteral("backing/") + item.key();
        const QString destination = QStringLiteral("right/") + item.key();
        // Which small items were moved depends on how far the tasks got, so both outcomes are
        // accepted. If the source remains, it must be unchanged with nothing at the destination;
        // if it is gone, the destination must hold the full content.
        if (tree.exists(source)) {
            EXPECT_EQ(tree.read(source), item.value());
            EXPECT_FALSE(tree.exists(destination));
        } else {
            EXPECT_EQ(tree.read(destination), item.value());
        }
    }
    // For the large file there is just one right outcome, as its copy was cut short: the source is
    // still there with all its bytes.
    EXPECT_EQ(tree.read("backing/big.bin"), content);
    // Hidden and system entries are listed as well, so that a partial file under a temporary name
    // would be found. "right" started empty, so anything but the three top-level names is a
    // remnant.
    const QStringList remaining
        = QDir(tree.path("right")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : remaining) {
        EXPECT_TRUE(topLevel.contains(name)) << "left at the destination: " << name.toStdString();
    }
}

// An entry of a zip goes on the clipboard as a staged local copy, so any
// program can paste it; a cut of it pastes the copy and leaves the archive as
// it was.
TEST_F(PLMMainRoadTest, ArchiveEntriesReachTheClipboardAsStagedCopies)
{
    tree.file("scratch/inside.txt", "inside");
    const QString archive = tree.path("left/box.zip");
    QProcess zip;
    // Running zip inside "scratch" with a bare file name stores the entry as "inside.txt" with no
    // folder in front, which the listing and the names below rely on.
    zip.setWorkingDirectory(tree.path("scratch"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), archive, QStringLiteral("inside.txt")});
    // False also when the program could not be started, so a machine without zip fails here and
    // not later in the pane.
    ASSERT_TRUE(zip.waitForFinished(20000));
    ASSERT_EQ(zip.exitCode(), 0);
    PLMClipboardWriter &clipboard = PLMClipboardWriter::shared();
    // One round of the loop: the key that fills the clipboard and the file its paste should make.
    // The rounds share the right folder, so "inside.txt" from the copy is in the way of the cut,
    // whose paste arrives as "inside (1).txt". Their order can't be swapped without swapping the
    // names.
    struct Case {
        const char *name;
        Qt::Key key;
        const char *arrives;
    };
    const Case cases[] = {
        {"copy", Qt::Key_C, "right/inside.txt"},
        {"cut", Qt::Key_X, "right/inside (1).txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        left()->goToURL(PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(archive)));
        // The left pane was already fully listed in a local folder before the first round, so the
        // scheme is checked too; otherwise the wait could end on the old listing.
        ASSERT_TRUE(PLMWaitFor([&] { return PLMAppTestListed(left()) && left()->currentURL().scheme() != u"file"; }));
        select(QStringLiteral("inside.txt"));
        key(c.key, Qt::ControlModifier);
        ASSERT_TRUE(PLMWaitFor([&] { return clipboard.fileURLs().size() == 1; }));
        const QString staged = clipboard.fileURLs().first().toLocalFile();
        // The slash after the directory keeps a neighbour whose name merely begins the same way
        // from matching.
        EXPECT_TRUE(staged.startsWith(PLMStagingDirectory() + u'/')) << staged.toStdString();
        controller->rightPane()->focus();
        ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == controller->rightPane(); }));
        key(Qt::Key_V, Qt::ControlModifier);
        // Waits for the content and not just for the name, because a file can exist before its
        // bytes have been written.
        ASSERT_TRUE(PLMWaitFor([&] {
            QFile file(tree.path(c.arrives));
            return file.open(QIODevice::ReadOnly) && file.readAll() == "inside";
        }));
        backToTheMainWindow();
        QProcess members;
        // Prints the archive's entry names, one to a line. The same single line is expected after
        // the copy and after the cut, which shows that the cut removed nothing from the archive.
        members.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        ASSERT_TRUE(members.waitForFinished(20000));
        EXPECT_EQ(members.readAllStandardOutput(), "inside.txt\n");
        left()->focus();
    }
}

// "+" asks for a pattern and selects what matches; Cancel changes nothing.
TEST_F(PLMMainRoadTest, UndoAndRedoFromTheKeysAsTheEditMenuTellsThem)
{
    QAction *undoItem = delegate.commands()->menuBar()->actionForCommand(PLMCommand::Undo);
    QAction *redoItem = delegate.commands()->menuBar()->actionForCommand(PLMCommand::Redo);
    ASSERT_NE(undoItem, nullptr);
    ASSERT_NE(redoItem, nullptr);
    // The Edit menu's two items as it shows them when opened.
    const auto editMenu = [&] {
        // Sends each menu that holds the item the signal it gives on opening, so the titles are
        // brought up to date without a menu appearing on the screen.
        for (QObject *owner : undoItem->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(owner)) {
                Q_EMIT menu->aboutToShow();
            }
        }
        // The ampersand marks a menu's access key and isn't part of the words being compared.
        return QStringList{undoItem->text().remove(u'&'), redoItem->text().remove(u'&')};
    };
    // With nothing done yet both titles are bare; they name an operation when there is one to undo
    // or redo.
    EXPECT_EQ(editMenu(), (QStringList{"Undo", "Redo"}));

    select(QStringLiteral("notes.txt"));
    key(Qt::Key_F5);
    // The lambda opens the menu afresh on each poll, so the wait ends when the finished copy has
    // reached the history.
    ASSERT_TRUE(PLMWaitFor([&] { return editMenu() == QStringList{"Undo Copy", "Redo"}; }));
    EXPECT_TRUE(QFile::exists(tree.path("right/notes.txt")));

    key(Qt::Key_Z, Qt::ControlModifier);
    // The message marks the end of the undo, so the files can be checked right after it without
    // further waits.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Undo copy complete"); }));
    EXPECT_FALSE(QFile::exists(tree.path("right/notes.txt")));
    EXPECT_TRUE(QFile::exists(tree.path("left/notes.txt")));
    EXPECT_EQ(editMenu(), (QStringList{"Undo", "Redo Copy"}));

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Redo copy complete"); }));
    EXPECT_TRUE(QFile::exists(tree.path("right/notes.txt")));
    EXPECT_EQ(editMenu(), (QStringList{"Undo Copy", "Redo"}));
    // The copy is shown where it came back.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return left()->currentURL() == folder("right") && selectedNames(left()) == QStringList{"notes.txt"}; }));
    // The redo has taken the left pane to "right" to show the copy. The steps below need the files
    // of "left" again.
    left()->goToURL(folder("left"));
    ASSERT_TRUE(PLMWaitFor([&] { return left()->currentURL() == folder("left") && PLMAppTestListed(left()); }));

    // Ctrl+D: a duplicate beside the item, a copy for the history.
    select(QStringLiteral("report.md"));
    key(Qt::Key_D, Qt::ControlModifier);
    // The duplicate becomes the selection, which is taken as the sign that the copy is done and
    // listed.
    ASSERT_TRUE(PLMWaitFor([&] { return selectedNames(left()) == QStringList{"report (1).md"}; }))
        << selectedNames(left()).join(u',').toStdString() << " in " << left()->currentURL().toString().toStdString();
    EXPECT_TRUE(QFile::exists(tree.path("left/report (1).md")));

    // In the breadcrumb's typed path, Ctrl+Z undoes typing only.
    // The field takes the focus only in the active window.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    left()->breadcrumbs()->beginSubpathEntry();
    ASSERT_TRUE(PLMWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    type(QStringLiteral("sub"));
    key(Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z takes back the whole typed word, since a line edit undoes a run of typing as one
    // step.
    EXPECT_EQ(field->text(), QString());
    key(Qt::Key_Escape);
    // Had the key press reached the file history, the duplicate, being the latest copy, would be
    // gone. Both files are checked after Escape to show that neither copy was undone.
    EXPECT_TRUE(QFile::exists(tree.path("left/report (1).md")));
    EXPECT_TRUE(QFile::exists(tree.path("right/notes.txt")));
    left()->focus();
    // With the focus back in the pane the same key means the file history again, whose newest
    // entry is the duplicate.
    ASSERT_TRUE(PLMWaitFor([&] { return editMenu() == QStringList{"Undo Copy", "Redo"}; }));
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return !QFile::exists(tree.path("left/report (1).md")); }));

    // A rename in place is undone by name.
    ASSERT_TRUE(PLMWaitFor([&] { return PLMAppTestListed(left()) && !left()->isListingInProgress(); }));
    select(QStringLiteral("report.md"));
    key(Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return left()->rename().isActive(); }));
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("summary.md"));
    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return editMenu() == QStringList{"Undo Rename", "Redo"}; }));
    EXPECT_TRUE(QFile::exists(tree.path("left/summary.md")));
    left()->focus();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("left/report.md")); }));
    EXPECT_FALSE(QFile::exists(tree.path("left/summary.md")));
}

// The two passes run in one window, the cancelled one first: it must leave "sub" alone selected,
// and the second then starts from that same selection.
TEST_F(PLMMainRoadTest, SelectGroupPromptSelectsByPattern)
{
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        controller->window()->activateWindow();
        select(QStringLiteral("sub"));
        // The key is sent with its character and without a modifier, so the test doesn't depend on
        // a keyboard layout where "+" needs Shift.
        QTest::keyClick(keyTarget(), Qt::Key_Plus, Qt::NoModifier, '+');
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        QMessageBox *alert = PLMVisibleAlert();
        EXPECT_EQ(alert->text(), QStringLiteral("Select group"));
        auto *field = alert->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("*"));
        if (accept) {
            field->setFocus();
            // The field opens holding "*", which the typed pattern has to replace and not extend.
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("*.md"));
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QTest::keyClick(alert, Qt::Key_Escape);
        }
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
        // Matching items join the selection.
        EXPECT_EQ(selectedNames(left()), accept ? (QStringList{"sub", "report.md"}) : QStringList{"sub"});
    }
}

// Every command is registered by one feature of the composition list, and
// each of its menu places is that feature's own: a feature moved out of the
// window takes its items with it.
TEST(PLMCommandRegistryTest, EveryCommandsMenuPlaceComesFromTheFeatureThatOwnsIt)
{
    // Mismatches are gathered and compared with an empty list at the end, so one failure prints
    // all of them and not just the first.
    QStringList strays;
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        if (row.command != PLMCommand::None && row.feature == nullptr) {
            strays.append(QStringLiteral("%1 has no feature").arg(PLMCommandNumber(row.command)));
        }
    }
    for (const PLMMenuRun &run : PLMCommandRegistry::menuRuns()) {
        for (const PLMMenuEntry &entry : run.entries) {
            const PLMCommandRegistryRow *row = PLMCommandRegistry::row(entry.command);
            // Separators carry no feature, and a command without a row or left out has no menu
            // place to check. The null test must come before row is read.
            if (entry.command == kPLMMenuSeparator || row == nullptr
                || row->availability != PLMCommandAvailability::Built) {
                continue;
            }
            // Compares the text of the two names; equal names may still be stored at different
            // addresses.
            if (qstrcmp(row->feature, run.feature) != 0) {
                strays.append(QStringLiteral("%1 (%2) is registered by %3 but placed by %4")
                                  .arg(PLMCommandNumber(entry.command))
                                  .arg(PLMCommandRegistry::title(entry.command), QLatin1String(row->feature),
                                       QLatin1String(run.feature)));
            }
        }
    }
    EXPECT_EQ(strays, QStringList());
    // The loop above checks that registration and menu place agree, which would still hold if both
    // moved to the wrong feature together. This table pins the owner of chosen commands by name.
    const std::pair<PLMCommand, const char *> owners[] = {
        {PLMCommand::ShowFind, "find"},
        {PLMCommand::Copy, "copy and move"},
        {PLMCommand::Move, "copy and move"},
        {PLMCommand::Undo, "history"},
        {PLMCommand::Redo, "history"},
        {PLMCommand::Delete, "deletion"},
        {PLMCommand::ForceDelete, "deletion"},
        {PLMCommand::RestoreFromTrash, "deletion"},
        {PLMCommand::DuplicateSelection, "duplicate"},
        {PLMCommand::CopyToClipboard, "clipboard"},
        {PLMCommand::CutToClipboard, "clipboard"},
        {PLMCommand::PasteFromClipboard, "clipboard"},
        {PLMCommand::CopyPathToClipboard, "clipboard"},
        {PLMCommand::CopyShareLink, "clipboard"},
        {PLMCommand::CompressSelection, "archives"},
        {PLMCommand::ExtractSelection, "archives"},
        {PLMCommand::ToggleSidePreview, "window"},
        {PLMCommand::View, "viewing"},
        {PLMCommand::QuickView, "viewing"},
        {PLMCommand::QuickLook, "viewing"},
        {PLMCommand::TogglePreviewTextWordWrap, "side preview"},
        {PLMCommand::ZoomPreviewImageIn, "side preview"},
        {PLMCommand::TogglePreviewVideoFullScreen, "side preview"},
    };
    for (const auto &[command, feature] : owners) {
        EXPECT_STREQ(PLMCommandRegistry::row(command)->feature, feature) << PLMCommandNumber(command);
    }
}

// A command either runs a built operation or is left out as having no
// counterpart here, and the commands whose operations are built are all
// wired.
TEST(PLMCommandRegistryTest, EveryCommandIsWiredOrLeftOut)
{
    // The rows cover two number ranges: PLMCommandCount plain commands, and the named ones from
    // kPLMFirstNamedCommand up to but not including AfterLastNamed. If AfterLastNamed stood 3
    // above the first, that would add 3 rows.
    EXPECT_EQ(PLMCommandRegistry::rows().size(),
              size_t(PLMCommandCount + (PLMCommandNumber(PLMCommand::AfterLastNamed) - kPLMFirstNamedCommand)));
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        SCOPED_TRACE(PLMCommandNumber(row.command));
        // Compares addresses: looking a command up must lead back to this very row, so a second
        // row for the same command would fail here.
        EXPECT_EQ(PLMCommandRegistry::row(row.command), &row);
        EXPECT_FALSE(PLMCommandRegistry::title(row.command).isEmpty());
        switch (row.availability) {
        case PLMCommandAvailability::Built:
            EXPECT_NE(row.run, nullptr);
            break;
        case PLMCommandAvailability::LeftOut:
            break;
        }
    }
    // Operations the panes and the window have.
    const PLMCommand built[] = {
        PLMCommand::Rename,
        PLMCommand::GetInfo,
        PLMCommand::CalculateFolderSize,
        PLMCommand::OpenTerminal,
        PLMCommand::FocusCommandBar,
        PLMCommand::SelectGroup,
        PLMCommand::DeselectGroup,
        PLMCommand::InvertSelection,
        PLMCommand::RestoreSelection,
        PLMCommand::ShowHistory,
        PLMCommand::ShowFavorites,
        PLMCommand::FocusMainMenu,
        PLMCommand::ShowLeftResourcePopup,
        PLMCommand::ShowRightResourcePopup,
        PLMCommand::SortByName,
        PLMCommand::SortByKind,
        PLMCommand::SortBySize,
        PLMCommand::SortByModified,
        PLMCommand::OpenKeyboardContextMenu,
        PLMCommand::RestorePreviousSelection,
        PLMCommand::SortByExtension,
        PLMCommand::SortByCreated,
        PLMCommand::SortByAdded,
        PLMCommand::SortByOpened,
        PLMCommand::SortByPermissions,
        PLMCommand::SortAscending,
        PLMCommand::SortDescending,
        PLMCommand::ToggleExtensionColumn,
        PLMCommand::ToggleDescriptionColumn,
        PLMCommand::ToggleFlattenHierarchy,
        PLMCommand::ToggleResourceBar,
        PLMCommand::ToggleTabsBar,
        PLMCommand::ToggleBreadcrumbsBar,
        PLMCommand::ToggleColumnHeaders,
        PLMCommand::ToggleStatsBar,
        PLMCommand::ToggleAIBar,
        PLMCommand::ToggleStatusBar,
        PLMCommand::ToggleButtonsBar,
        PLMCommand::ToggleSidebar,
        PLMCommand::ToggleSidePreview,
        PLMCommand::ToggleCollectShelf,
        PLMCommand::ToggleFileTypeColors,
        PLMCommand::TogglePreviewTextWordWrap,
        PLMCommand::ToggleToolbarShown,
        PLMCommand::NextAppearanceTheme,
        PLMCommand::PreviousAppearanceTheme,
        PLMCommand::TogglePaneFilter,
        PLMCommand::GroupNone,
        PLMCommand::GroupByKind,
        PLMCommand::GroupByModified,
        PLMCommand::SelectAppearanceTheme,
        PLMCommand::CopyPathToClipboard,
        PLMCommand::ShowInFileManager,
        PLMCommand::CutToClipboard,
        PLMCommand::CopyToClipboard,
        PLMCommand::PasteFromClipboard,
        PLMCommand::CopyShareLink,
        PLMCommand::ShowConnections,
        PLMCommand::ShowGoTo,
        PLMCommand::ShowFind,
        PLMCommand::ShowFolderSync,
        PLMCommand::BatchRename,
        PLMCommand::ShowTextDiff,
        PLMCommand::ShowFileHashes,
        PLMCommand::VerifyFileByHash,
        PLMCommand::SplitFileToTarget,
        PLMCommand::JoinSplitFilesToTarget,
        PLMCommand::ResetSettingsToDefaults,
        PLMCommand::SaveCurrentViewStyle,
        PLMCommand::ShowViewStyles,
        PLMCommand::ManageNewFileTemplates,
        PLMCommand::RestartAsRoot,
    };
    for (const PLMCommand command : built) {
        EXPECT_EQ(PLMCommandRegistry::row(command)->availability, PLMCommandAvailability::Built)
            << PLMCommandNumber(command);
    }
    // Walks the numbers from the extension column's command to the description column's, both
    // included, so a command inserted between them is covered without being listed here.
    for (int number = PLMCommandNumber(PLMCommand::ToggleExtensionColumn);
         number <= PLMCommandNumber(PLMCommand::ToggleDescriptionColumn); ++number) {
        EXPECT_EQ(PLMCommandRegistry::row(PLMCommandFromNumber(number))->availability, PLMCommandAvailability::Built)
            << number;
    }
}

// No menu item and no status message shows a program identifier.
TEST_F(PLMMainRoadTest, MenusAndMessagesSpeakInWords)
{
    // Matches a word that starts in lower case and has a capital later on, such as "copyFile".
    // "Undo Copy" doesn't match, since each of its words has its capital at the start.
    static const QRegularExpression identifier(QStringLiteral("\\b[a-z]+[A-Z]\\w*\\b"));
    for (QAction *item : PLMAllMenuItems(delegate.commands()->menuBar()->menus())) {
        EXPECT_FALSE(identifier.match(item->text()).hasMatch()) << item->text().toStdString();
    }
    // Commands that aren't built are handed to the window to see what it says about them. Built
    // ones are left alone here, as running them would carry out their operations.
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        if (row.availability != PLMCommandAvailability::Built) {
            controller->handleCommand(row.command);
            const QString message = controller->statusMessage();
            EXPECT_FALSE(identifier.match(message).hasMatch()) << message.toStdString();
        }
    }
}

// A key reads the same wherever a command is offered: the menus, the context
// menu, the toolbar and the palette name its first key with PLMKeyText.
TEST_F(PLMMainRoadTest, EveryPlaceNamesAKeyTheSameWay)
{
    // value(0) gives an empty string for a command without keys, where first() on an empty list
    // would be an error.
    const auto keyText = [](PLMCommand command) { return PLMKeyText(PLMKeymap::keysForCommand(command).value(0)); };
    qsizetype withKey = 0;
    for (QAction *item : PLMAllMenuItems(delegate.commands()->menuBar()->menus())) {
        const PLMCommand command = PLMMenuBar::commandOfItem(item);
        if (command == PLMCommand::None || item->data().isValid()) {
            continue;
        }
        // A menu item carries its key in one of two ways: as the action's shortcut, or as text
        // after a tab. "Copy\tCtrl+C" gives "Ctrl+C", and a title without a tab gives an empty
        // string.
        const QString shown = item->shortcut().isEmpty() ? item->text().section(u'\t', 1)
                                                         : item->shortcut().toString(QKeySequence::NativeText);
        SCOPED_TRACE(item->text().toStdString());
        // Keys menus leave to the key routing show no key there.
        if (!shown.isEmpty()) {
            ++withKey;
            EXPECT_EQ(shown, keyText(command));
        }
    }
    // Items without a key are passed over above, so this guards against a loop that compared next
    // to nothing and passed.
    EXPECT_GT(withKey, 50);

    select(QStringLiteral("report.md"));
    for (const PLMContextMenuEntry &entry : left()->contextMenu().entries()) {
        // An entry with a keyCommand set is passed over, so the comparison is made where the
        // entry's own command supplies the key.
        if (entry.kind == PLMContextMenuEntry::Kind::Item && entry.command != PLMCommand::None
            && entry.keyCommand == PLMCommand::None) {
            SCOPED_TRACE(entry.title.toStdString());
            EXPECT_EQ(entry.shortcutText(), keyText(entry.command));
        }
    }

    // The toolbar's buttons and the function-key row's show the window's
    // items under their short words.
    qsizetype toolbarItems = 0;
    for (const QString &identifier : controller->toolbar()->itemIdentifiers()) {
        const QAction *item = controller->toolbar()->actionForItem(identifier);
        const PLMCommand command = PLMMenuBar::commandOfItem(item);
        if (command != PLMCommand::None) {
            ++toolbarItems;
            SCOPED_TRACE(item->iconText().toStdString());
            EXPECT_EQ(item, PLMWindowActions::of(*controller)->action(command));
            const QString key = keyText(command);
            // The tooltip is the short word followed by the key in brackets, or the short word
            // alone for a command without a key.
            EXPECT_EQ(item->toolTip(),
                      key.isEmpty() ? item->iconText() : QStringLiteral("%1 (%2)").arg(item->iconText(), key));
        }
    }
    EXPECT_GT(toolbarItems, 0);
    for (PLMFunctionBarButton *button : controller->rows()->functionButtons()) {
        const PLMCommand command = PLMMenuBar::commandOfItem(button->action());
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->action(), PLMWindowActions::of(*controller)->action(command));
        EXPECT_EQ(button->text(), QStringLiteral("%1 - %2").arg(button->action()->iconText(), keyText(command)));
    }

    for (const PLMCommandPaletteItem &item : PLMCommandPaletteItems(*controller)) {
        if (item.identifier.startsWith(QLatin1String("command."))) {
            // "command." is 8 characters long, so what follows is the command's number:
            // "command.12" gives 12.
            const PLMCommand command = PLMCommandFromNumber(item.identifier.mid(8).toInt());
            SCOPED_TRACE(item.title.toStdString());
            const QString key = keyText(command);
            EXPECT_EQ(item.detail, key.isEmpty() ? QStringLiteral("Pelmar command") : key);
        }
    }
}

// A command's title, icon and key are written once: every menu, the context
// menu and the toolbar hold the window's one item of it, or, where a place
// calls it by another word ("Reload" for Refresh), an item with that item's
// icon and key; the palette names it by its row's title. The Collect Shelf's
// menus are the one exception: their items act on the shelf's own items under
// the shelf's own words, and run no window command.
TEST_F(PLMMainRoadTest, EveryPlaceShowsTheWindowsOneItemOfACommand)
{
    PLMWindowActions &actions = *PLMWindowActions::of(*controller);
    // Collects the titles of items that belong to a window command but aren't the window's own
    // item, in the order the menus list them.
    QStringList otherWords;
    const auto check = [&](const QList<QAction *> &items) {
        for (QAction *item : items) {
            const PLMCommand command = PLMMenuBar::commandOfItem(item);
            // A value's item (a theme, a template, a quick action) is its own.
            if (command == PLMCommand::None || item->data().isValid()) {
                continue;
            }
            SCOPED_TRACE(item->text().toStdString());
            const QAction *own = actions.action(command);
            ASSERT_NE(own, nullptr);
            // Being the same object settles title, icon and key at once. Just the separate items
            // go on to be compared piece by piece.
            if (item == own) {
                continue;
            }
            otherWords.append(item->text().section(u'\t', 0, 0));
            // Copies of one QIcon share a cache key, so equal keys mean the item took the window
            // item's icon and didn't load its own.
            EXPECT_EQ(item->icon().cacheKey(), own->icon().cacheKey());
            const QString shown = item->shortcut().isEmpty() ? item->text().section(u'\t', 1)
                                                             : item->shortcut().toString(QKeySequence::NativeText);
            EXPECT_EQ(shown, PLMKeyText(PLMKeymap::keysForCommand(command).value(0)));
        }
    };
    check(PLMAllMenuItems(delegate.commands()->menuBar()->menus()));
    // An exact list, order included: another item with wording of its own, or one moved within the
    // menus, fails here until it is added on purpose.
    EXPECT_EQ(otherWords,
              (QStringList{QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"),
                           QStringLiteral("Reload"), QStringLiteral("Settings"), QStringLiteral("Manage Templates…")}));

    select(QStringLiteral("report.md"));
    // The menu is built for the caller, who owns it, hence the unique_ptr.
    std::unique_ptr<QMenu> context(left()->contextMenu().menu(controller->window()));
    otherWords.clear();
    check(PLMAllMenuItems({context.get()}));
    for (const QString &identifier : controller->toolbar()->itemIdentifiers()) {
        const QAction *item = controller->toolbar()->actionForItem(identifier);
        if (const PLMCommand command = PLMMenuBar::commandOfItem(item); command != PLMCommand::None) {
            EXPECT_EQ(item, actions.action(command)) << identifier.toStdString();
        }
    }
    for (const PLMCommandPaletteItem &item : PLMCommandPaletteItems(*controller)) {
        if (item.identifier.startsWith(QLatin1String("command."))) {
            EXPECT_EQ(item.title, PLMCommandRegistry::title(PLMCommandFromNumber(item.identifier.mid(8).toInt())));
        }
    }

    // The shelf's items: its own words and target, no window command.
    PLMCollectShelfViewController *shelf = PLMMainWindowCollectShelf::of(*controller)->panel();
    ASSERT_NE(shelf, nullptr);
    std::unique_ptr<QMenu> shelfContext(shelf->contextMenu(nullptr));
    std::unique_ptr<QMenu> shelfActions(shelf->shelfActionsMenu(nullptr));
    for (QAction *item : PLMAllMenuItems({shelfContext.get(), shelfActions.get()})) {
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_EQ(PLMMenuBar::commandOfItem(item), PLMCommand::None);
    }
}

// The window's menus and the context menu hold the window's one item of a
// command: its state comes from the window's snapshot, and the context menu's
// item acts on the pane the menu was opened in.
TEST_F(PLMMainRoadTest, MenusAndContextMenuShareTheWindowsItems)
{
    PLMWindowActions &actions = *PLMWindowActions::of(*controller);
    QAction *copy = actions.action(PLMCommand::CopyToClipboard);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(delegate.commands()->menuBar()->actionForCommand(PLMCommand::CopyToClipboard), copy);
    QList<QKeySequence> keys;
    for (const QString &key : PLMKeymap::keysForCommand(PLMCommand::CopyToClipboard)) {
        keys.append(PLMKeySequenceForShortcutString(key));
    }
    // All keys of the command are compared, in the keymap's order, and not just the first one that
    // menus show.
    EXPECT_EQ(copy->shortcuts(), keys);

    PLMTestDeselectAll(*left());
    // Brings the item states up to date at once, so the checks below need no wait.
    actions.refresh();
    EXPECT_FALSE(copy->isEnabled());
    // The toolbar's and the function-key row's buttons are those items: they
    // grey out with them.
    const auto *info
        = qobject_cast<QToolButton *>(controller->toolbar()->widgetForItem(QLatin1String(PLMMainToolbar::kInfo)));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->defaultAction(), actions.action(PLMCommand::GetInfo));
    EXPECT_EQ(info->isEnabled(), actions.action(PLMCommand::GetInfo)->isEnabled());
    // Index 2 is the third button of the row; value() gives null if there are fewer. The check
    // below makes sure that it is the one for Copy.
    PLMFunctionBarButton *copyButton = controller->rows()->functionButtons().value(2);
    ASSERT_NE(copyButton, nullptr);
    EXPECT_EQ(copyButton->action(), actions.action(PLMCommand::Copy));
    EXPECT_FALSE(copyButton->isEnabled());

    select(QStringLiteral("notes.txt"));
    // The right pane is made active on purpose: opening the left pane's menu then has to switch
    // the active pane, or the copy would act on the wrong side.
    controller->rightPane()->focus();
    ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == controller->rightPane(); }));
    std::unique_ptr<QMenu> menu(left()->contextMenu().menu(controller->window()));
    EXPECT_TRUE(menu->actions().contains(copy));
    EXPECT_EQ(controller->activePane(), left());
    // The item was disabled while nothing was selected, and its state follows the window's
    // snapshot, which may be renewed a moment after the switch of panes.
    ASSERT_TRUE(PLMWaitFor([&] { return copy->isEnabled(); }));
    // Emptied first, so that URLs found afterwards can come from this trigger and not from earlier
    // content.
    PLMClipboardWriter::shared().clear();
    copy->trigger();
    ASSERT_TRUE(PLMWaitFor([] { return !PLMClipboardWriter::shared().fileURLs().isEmpty(); }));
    EXPECT_EQ(PLMClipboardWriter::shared().fileURLs(), QList<QUrl>{QUrl::fromLocalFile(tree.path("left/notes.txt"))});
}

TEST_F(PLMMainRoadTest, ThemePresetsApplyFromTheMenu)
{
    const QStringList names = PLMSettingsStore::appearancePresetNames();
    // The test uses indexes 0 and 1, so it needs two presets.
    ASSERT_GE(names.size(), 2);
    PLMMenuBar &bar = *delegate.commands()->menuBar();
    bar.trigger(PLMCommand::SelectAppearanceTheme, names.at(1));
    EXPECT_EQ(PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingColorPreset)), names.at(1));
    bar.trigger(PLMCommand::NextAppearanceTheme, {});
    // "Next" starts from index 1 and wraps around: with two presets 2 % 2 leads back to index 0,
    // with three or more it is index 2.
    EXPECT_EQ(PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingColorPreset)),
              names.at(2 % names.size()));
    // The settings store is shared, so the choice made here is replaced by the first preset before
    // the test ends.
    bar.trigger(PLMCommand::SelectAppearanceTheme, names.at(0));
}

TEST_F(PLMMainRoadTest, F8TrashesCtrlZPutsBackAndBackspaceOpensTheParent)
{
    select(QStringLiteral("report.md"));
    key(Qt::Key_F8);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Move 1 item(s) to Trash?"));
    // Return answers the sheet's first button and opens nothing.
    QTest::keyClick(PLMVisibleAlert(), Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return !QFile::exists(tree.path("left/report.md")); }));
    EXPECT_EQ(left()->currentURL(), folder("left"));

    // The file can be gone from the folder before the history has its entry, so Ctrl+Z waits until
    // the window offers Undo.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    left()->focus();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("left/report.md")); }));
    // The name alone could belong to a new empty file; the content shows that it is the one
    // trashed.
    EXPECT_EQ(tree.read("left/report.md"), "r");

    left()->focus();
    key(Qt::Key_Backspace);
    ASSERT_TRUE(PLMWaitFor([&] { return left()->currentURL() == QUrl::fromLocalFile(tree.root() + u'/'); }));
    // Backspace must have gone up a folder without deleting the file restored just before.
    EXPECT_TRUE(QFile::exists(tree.path("left/report.md")));
}
