// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"
#include "core/PLMKeymap.h"
#include "features/clipboard/PLMMainWindowClipboard.h"
#include "features/copymove/PLMCopyMove.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMTransferFollowUp.h"
#include "host/PLMCollectShelfSource.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuItemValidation.h"
#include "host/PLMWindowServices.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/widgets/PLMFileCellDelegate.h"
#include "pane/widgets/PLMTableView.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestStoredTabs.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "ui/PLMAlert.h"
#include "ui/PLMClipboardWriter.h"
#include "window/PLMMainWindowController.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Controller = PLMMainWindowController;

// The titles come out in the order in which PLMAlertButtons gives the buttons, so an index into
// this list is also an index into that one. answerAlert relies on it. The ampersands that mark
// keyboard mnemonics are stripped, so tests compare plain words such as "Skip All".
QStringList buttonTitles(const QMessageBox *alert)
{
    QStringList titles;
    for (const QAbstractButton *button : PLMAlertButtons(alert)) {
        titles.append(button->text().remove(u'&'));
    }
    return titles;
}

// Waits for an alert and presses the button with that title.
void answerAlert(const QString &title)
{
    // A failed ASSERT returns from this helper and not from the calling test, which goes on with
    // its next statement.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    const QStringList titles = buttonTitles(alert);
    ASSERT_TRUE(titles.contains(title)) << titles.join(u',').toStdString();
    PLMAlertButtons(alert).at(titles.indexOf(title))->click();
    // Waits until the alert is gone, so that a test that next waits for another alert can't take
    // the one just answered for it.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
}

// A file that can't be opened gives "<missing>", which differs from the empty array of an empty
// file. Tests can therefore poll for the expected bytes before the file exists, with no separate
// check for it.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A shelf held in plain fields that tests set and read directly. The selection is a list of its
// own: nothing here keeps it a subset of the shelf's URLs when either of them changes.
class FakeShelf : public PLMCollectShelfSource
{
public:
    QList<QUrl> selectedURLs() const override { return selected; }
    QList<QUrl> URLs() const override { return all; }
    bool hasKeyboardFocus() const override { return focused; }
    // Kinds other than 1 are refused whatever the URLs, and kind 1 is refused for an empty list.
    bool canPerformAction(int kind, const QList<QUrl> &urls) const override { return kind == 1 && !urls.isEmpty(); }
    void selectAll() override { selected = all; }
    void deselectAll() override { selected.clear(); }
    // Pairs the two lists by index, so `to` must be at least as long as `from`, and each old URL
    // must be on the shelf, because indexOf gives -1 for an absent one and replace needs a valid
    // index. Positions are kept: [x, y] with y renamed to z becomes [x, z]. The selection is left
    // as it was.
    void replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to) override
    {
        for (qsizetype index = 0; index < from.size(); ++index) {
            all.replace(all.indexOf(from.at(index)), to.at(index));
        }
    }
    void collectExternalURLs(const QList<QUrl> &urls) override { all += urls; }

    QList<QUrl> selected;
    QList<QUrl> all;
    bool focused = false;
};

class PLMMainWindowTransferTest : public ::testing::Test
{
protected:
    // Hotkeys and stored tabs live outside the fixture, so they are reset before a window is made;
    // the key presses in the tests count on the default bindings. Each source file holds its own
    // letter, which lets a test tell from the contents alone which file arrived.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMForgetStoredTabs();
        tree.file("src/a.txt", "a").file("src/b.txt", "b").file("src/c.log", "c").folder("dst");
    }

    // Left pane in src (active), right pane in dst.
    std::unique_ptr<Controller> makeWindow()
    {
        auto controller = std::make_unique<Controller>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(folder("src"));
        controller->rightPane()->goToURL(folder("dst"));
        controller->showWindow();
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // The window is returned even when the listings are late, with the failure recorded.
        EXPECT_TRUE(PLMWaitFor(
            [&] { return listedAt(controller->leftPane(), "src") && listedAt(controller->rightPane(), "dst"); }));
        return controller;
    }

    // Folder URLs end in a slash and file URLs don't. QUrl compares the paths as they are written,
    // so a comparison with a pane's folder needs this form, and one with a selected item needs
    // that of file().
    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    QUrl file(const QString &name) const { return QUrl::fromLocalFile(tree.path(name)); }

    // Both parts are needed: a pane that names the right folder while its listing still runs
    // doesn't promise its rows yet.
    bool listedAt(const PLMPane *pane, const QString &name) const
    {
        return pane->currentURL() == folder(name) && !pane->isListingInProgress();
    }

    // Waits for rows first, since a pattern tried on an empty listing would select nothing. The
    // last check stops a pattern that matches no item from turning the test into one about an
    // empty selection. An earlier selection isn't cleared here; tests that select twice deselect
    // in between.
    void select(PLMPane *pane, const QString &pattern)
    {
        ASSERT_TRUE(PLMWaitFor([&] { return !pane->items().isEmpty(); }));
        PLMTestSelectMatching(*pane, pattern);
        ASSERT_FALSE(pane->selectedURLs().isEmpty());
    }

    // What the list's cells draw for the row of `name`, as the view asks.
    struct CellLooks {
        // The defaults are the neutral look: no highlight and full opacity. looks() returns them
        // when it finds no delegate or no row, so a missing row reads the same as an undecorated
        // one, and a wait for `highlight > 0` goes on until the row is there.
        double highlight = 0;
        double opacity = 1;
    };
    static CellLooks looks(PLMPane *pane, const QString &name)
    {
        auto *root = qobject_cast<PLMFilePaneRootView *>(pane->view());
        const PLMFileCellDelegate *cells = root ? root->cellDelegate() : nullptr;
        // The name is appended to the folder's path with no separator, so this needs the trailing
        // slash that the pane's URL has when it was opened through folder().
        const qsizetype row = PLMTestRowForURL(*pane, QUrl::fromLocalFile(pane->currentURL().toLocalFile() + name));
        if (cells == nullptr || row < 0) {
            return {};
        }
        // Both callbacks of the delegate are optional. One that isn't set counts as the neutral
        // value, where calling an empty std::function would throw.
        return {cells->createdItemFeedbackIntensity ? cells->createdItemFeedbackIntensity(int(row)) : 0.0,
                cells->cutDimmingAlpha ? cells->cutDimmingAlpha(int(row)) : 1.0};
    }

    // Belongs to the fixture, so it is destroyed after the window, which is a local of the test
    // body.
    PLMTestTree tree;
};

} // namespace

// The pattern takes a.txt and b.txt but not c.log, so the absence of dst/c.log shows that the
// selection, and not the whole folder, was copied. The target starts empty, which is why no
// question may appear.
TEST_F(PLMMainWindowTransferTest, F5CopiesTheSelectionIntoTheTargetFolderAndF6MovesIt)
{
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("*.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    EXPECT_TRUE(
        PLMWaitFor([&] { return contents(tree.path("dst/a.txt")) == "a" && contents(tree.path("dst/b.txt")) == "b"; }));
    EXPECT_TRUE(QFile::exists(tree.path("src/a.txt")));
    EXPECT_FALSE(QFile::exists(tree.path("dst/c.log")));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);

    // With a.txt and b.txt still selected, F6 would meet the names that F5 has just put into dst
    // and ask about them.
    PLMTestDeselectAll(*controller->leftPane());
    select(controller->leftPane(), QStringLiteral("*.log"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F6));
    // Waits for both halves of the move, since the new file may be seen before the old one is
    // gone.
    EXPECT_TRUE(
        PLMWaitFor([&] { return QFile::exists(tree.path("dst/c.log")) && !QFile::exists(tree.path("src/c.log")); }));
}

// F5 and a paste reach the engine with no trip through the main thread: the
// copy lands on disk while the main thread handles no event at all. Once something
// stands at the destination, the question comes back to the main thread.
TEST_F(PLMMainWindowTransferTest, F5ReachesTheEngineWithoutWaitingForTheMainThread)
{
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("a.txt"));
    ASSERT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    // Blocks the main thread on purpose; the bound only ends a failing run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reading the disk and sleeping run no event loop, so a step of the copy that was posted to
    // the main thread would stay undone for the whole loop, and the file would never come.
    while (contents(tree.path("dst/a.txt")) != "a" && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked again because the loop also ends when its time is up.
    EXPECT_EQ(contents(tree.path("dst/a.txt")), "a");

    // Once a name stands there, the question comes first.
    ASSERT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Items already exist at the destination"));
    // The canceled copy changes nothing, so the Undo below is about the first one.
    answerAlert(QStringLiteral("Cancel"));

    // The window heard of the tasks queued without it: Undo takes the copy back.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    EXPECT_EQ(controller->validateCommand(PLMCommand::Undo).title, QStringLiteral("Undo Copy"));
    controller->handleCommand(PLMCommand::Undo);
    EXPECT_TRUE(PLMWaitFor([&] { return !QFile::exists(tree.path("dst/a.txt")); }));
    EXPECT_EQ(contents(tree.path("src/a.txt")), "a");

    // A paste too: its copy under a free name lands with the main thread held.
    PLMTestDeselectAll(*controller->leftPane());
    select(controller->leftPane(), QStringLiteral("b.txt"));
    // Cmd+C and Cmd+V belong to the text fields first: their commands run here.
    controller->handleCommand(PLMCommand::CopyToClipboard);
    // Counts by contents and not by name, so the test doesn't depend on the name the paste picks.
    // The original b.txt counts as one; a result of 2 means that the pasted copy is there and
    // whole.
    const auto copiesOfB = [&] {
        int count = 0;
        for (const QString &name : QDir(tree.path("src")).entryList(QDir::Files)) {
            count += contents(tree.path(QStringLiteral("src/") + name)) == "b" ? 1 : 0;
        }
        return count;
    };
    // The left pane is active and still shows src, the folder the file was copied from. The name
    // b.txt is taken there, so the copy needs another one.
    controller->handleCommand(PLMCommand::PasteFromClipboard);
    const auto pasteGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (copiesOfB() < 2 && std::chrono::steady_clock::now() < pasteGiveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(copiesOfB(), 2);
}

// As nobody: F5 of a folder that holds a subfolder nobody may read fails
// with Skip and Skip All beside Retry; Skip, chosen by its keys, copies the
// rest and leaves the unreadable folder out.
TEST_F(PLMMainWindowTransferTest, F5OfAFolderWithAnUnreadableSubfolderOffersSkip)
{
    // Permission bits don't stop root from reading a folder, so the error would not occur. Root
    // starts this one test again without privileges, expects exit code 0 and returns. A rerun that
    // is still root skips, which also keeps it from starting itself again and again.
    if (::geteuid() == 0) {
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        EXPECT_EQ(PLMRunTestUnprivileged(
                      QStringLiteral("PLMMainWindowTransferTest.F5OfAFolderWithAnUnreadableSubfolderOffersSkip")),
                  0);
        return;
    }
    tree.file("src/Folder/inner.txt", "inner").file("src/Folder/locked/x.txt", "x");
    // Must come after x.txt is written, because nobody but root could create a file in the folder
    // once it is closed.
    tree.folder("src/Folder/locked", {0, {}});
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("Folder"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, std::chrono::seconds(20)));
    QMessageBox *alert = PLMVisibleAlert();
    // The order matters as well as the titles: the keys below reach Skip by its place, one step to
    // the right of Retry.
    EXPECT_EQ(buttonTitles(alert),
              (QStringList{QStringLiteral("Retry"), QStringLiteral("Skip"), QStringLiteral("Skip All"),
                           QStringLiteral("Dismiss")}));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Skip leaves out “locked”")))
        << alert->informativeText().toStdString();
    // The focus widget is looked up anew for each key. Right moves the focus from Retry to Skip,
    // and Return must then go to the button that has it now. Without a focus widget the alert
    // itself gets the key.
    for (const int key : {int(Qt::Key_Right), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(alert->focusWidget() ? alert->focusWidget() : alert, &press);
    }
    ASSERT_TRUE(
        PLMWaitFor([&] { return contents(tree.path("dst/Folder/inner.txt")) == "inner"; }, std::chrono::seconds(20)));
    EXPECT_FALSE(QFile::exists(tree.path("dst/Folder/locked")));
    ::chmod(QFile::encodeName(tree.path("src/Folder/locked")).constData(), 0755);
}

TEST_F(PLMMainWindowTransferTest, TheListDrawsCopiedItemsHighlightedAndCutItemsDimmed)
{
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    PLMPane *right = controller->rightPane();
    select(left, QStringLiteral("a.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    // The highlight shows once the target pane lists the new file, so it is waited for. The left
    // pane has an a.txt too, and its lack of a highlight shows that the mark goes to the created
    // item and not to each row of that name.
    EXPECT_TRUE(PLMWaitFor([&] { return looks(right, QStringLiteral("a.txt")).highlight > 0; }));
    EXPECT_EQ(looks(left, QStringLiteral("a.txt")).highlight, 0.0);

    // Ctrl+X fades the cut items, no others, in either pane.
    EXPECT_EQ(looks(left, QStringLiteral("a.txt")).opacity, 1.0);
    auto *root = qobject_cast<PLMFilePaneRootView *>(left->view());
    ASSERT_NE(root, nullptr);
    // The key goes to the table view itself, not through the window helper that the F5 press uses.
    // The root view was checked above because its table is needed here.
    QTest::keyClick(root->tableView(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(PLMWaitFor([&] { return looks(left, QStringLiteral("a.txt")).opacity < 1.0; }));
    // Two near misses: b.txt lies in the same folder but wasn't cut, and the right pane's a.txt
    // has the same name in another folder. Dimming must go by the item's full location.
    EXPECT_EQ(looks(left, QStringLiteral("b.txt")).opacity, 1.0);
    EXPECT_EQ(looks(right, QStringLiteral("a.txt")).opacity, 1.0);
}

TEST_F(PLMMainWindowTransferTest, CtrlDDuplicatesBesideTheItemUnderTheNextFreeName)
{
    // The first numbered name is occupied, so the duplicate has to go one further, to "a (2).txt".
    tree.file("src/a (1).txt", "taken");
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("a.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_D, Qt::ControlModifier));
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("src/a (2).txt")); }));
    EXPECT_EQ(contents(tree.path("src/a (2).txt")), "a");
    EXPECT_EQ(contents(tree.path("src/a (1).txt")), "taken");
    // The selection must be exactly the duplicate: the original, which was selected before, has to
    // drop out.
    ASSERT_TRUE(
        PLMWaitFor([&] { return controller->leftPane()->selectedURLs() == QList<QUrl>{file("src/a (2).txt")}; }));

    // A duplicate is a copy for the history.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    EXPECT_EQ(controller->validateCommand(PLMCommand::Undo).title, QStringLiteral("Undo Copy"));
    controller->handleCommand(PLMCommand::Undo);
    ASSERT_TRUE(PLMWaitFor([&] { return !QFile::exists(tree.path("src/a (2).txt")); }));
    EXPECT_EQ(contents(tree.path("src/a.txt")), "a");
}

// Another program takes the chosen name between choosing and copying: the
// copy moves on to the next free name, and gives up with an error after a
// bounded number of tries when every name it chooses goes; nothing of the
// other program's is ever replaced.
TEST_F(PLMMainWindowTransferTest, DuplicateNeverReplacesANameTakenMeanwhile)
{
    // In the first case "a (1).txt" is chosen, the hook takes it, and the copy lands on "a
    // (2).txt". In the second the hook goes on taking names until the attempts run out, so there
    // is no copy and an error alert appears.
    const struct {
        const char *what;
        int takenTimes;
        const char *copy; // where the copy lands; null: nowhere
    } cases[] = {
        {"the chosen name taken once", 1, "src/a (2).txt"},
        {"every chosen name taken", 1000, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Atomic so that the hook may count on another thread than the one that reads the result.
        std::atomic<int> taken = 0;
        // The hook gets each name after it is chosen and before the copy uses it, and plays the
        // other program by creating a file there. NewOnly fails if the file exists already, so the
        // counter goes up only for names that were really taken.
        PLMSetFreeNameChosenHookForTesting([&](const QUrl &chosen) {
            if (taken < c.takenTimes) {
                QFile theirs(chosen.toLocalFile());
                if (theirs.open(QIODevice::NewOnly)) {
                    theirs.write("theirs");
                    ++taken;
                }
            }
        });
        auto controller = makeWindow();
        select(controller->leftPane(), QStringLiteral("a.txt"));
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_D, Qt::ControlModifier));
        if (c.copy) {
            ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path(QLatin1String(c.copy))); }));
            EXPECT_EQ(contents(tree.path(QLatin1String(c.copy))), "a");
        } else {
            answerAlert(QStringLiteral("OK"));
        }
        // The hook refers to `c` and `taken`, locals of this loop round, so it has to be removed
        // before they go out of scope.
        PLMSetFreeNameChosenHookForTesting({});
        // One planted file for each lost try: 1 in the first case, and in the second exactly as
        // many as the attempts allowed.
        EXPECT_EQ(taken, std::min(c.takenTimes, kPLMFreeNameAttempts));
        // Each numbered file other than the copy must still hold the other program's bytes. They
        // are then deleted, so that the next case finds "a (1).txt" free again and its names start
        // from the same point.
        for (const QString &name : QDir(tree.path("src")).entryList({QStringLiteral("a (*")}, QDir::Files)) {
            if (!c.copy || name != QFileInfo(QLatin1String(c.copy)).fileName()) {
                EXPECT_EQ(contents(tree.path(QStringLiteral("src/") + name)), "theirs") << qPrintable(name);
                QFile::remove(tree.path(QStringLiteral("src/") + name));
            }
        }
        // With no copy to delete, "src/none" names a file that isn't there, and the removal does
        // nothing.
        QFile::remove(tree.path(QLatin1String(c.copy ? c.copy : "src/none")));
    }
}

TEST_F(PLMMainWindowTransferTest, CreatedItemsFlashInEveryPaneShowingTheirFolder)
{
    tree.link("via-link", "src");
    struct Case {
        const char *name;
        const char *rightFolder;
        const char *created;
        bool leftFlashes;
        bool rightFlashes;
    };
    // The first two cases cross the link in both directions: the pane shows via-link while the
    // item is named by its real path, then the item is named through the link while the left pane
    // shows src. Comparing the folder paths as text would miss one of the panes each time.
    const Case cases[] = {
        {"both panes show the folder, one through a link", "via-link", "src/a.txt", true, true},
        {"the created item's folder seen through the link", "via-link", "via-link/b.txt", true, true},
        {"the other pane shows another folder", "dst", "src/a.txt", true, false},
        {"an item of a folder nobody shows", "dst", "nowhere/x", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeWindow();
        controller->rightPane()->goToURL(folder(QLatin1String(c.rightFolder)));
        ASSERT_TRUE(PLMWaitFor([&] { return listedAt(controller->rightPane(), QLatin1String(c.rightFolder)); }));
        PLMPane *left = controller->leftPane();
        PLMPane *right = controller->rightPane();
        // The request goes to both panes each time; which of them flashes must follow from the
        // folder it shows.
        PLMFlashCreatedURLsInPanes({file(QLatin1String(c.created))}, {left, right});
        const auto flashing = [](PLMPane *pane) { return pane->reloadTriggers().createdItemFeedbackCount() > 0; };
        // The case without a flash can't be waited for in the same way. Both counts start at zero,
        // so the condition would hold at once, before the request had been handled.
        if (c.leftFlashes || c.rightFlashes) {
            EXPECT_TRUE(
                PLMWaitFor([&] { return flashing(left) == c.leftFlashes && flashing(right) == c.rightFlashes; }));
        } else {
            // Nothing arrives: a later request that does flash shows the first one ended.
            PLMFlashCreatedURLsInPanes({file("src/a.txt")}, {left});
            ASSERT_TRUE(PLMWaitFor([&] { return flashing(left); }));
            EXPECT_FALSE(flashing(right));
        }
    }
}

TEST_F(PLMMainWindowTransferTest, ExistingItemsAreNamedInTheQuestionAndCancelKeepsThem)
{
    // Both selected names exist in the target, which gives the count of 2 and the plural in the
    // question.
    tree.file("dst/a.txt", "old a").file("dst/b.txt", "old b");
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("*.txt"));

    PLMCopyMove::of(*controller)->copyMove().copy();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Items already exist at the destination"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("The destination already contains 2 selected names. Existing folders will merge. "
                             "Same-name files, including files inside merged folders, will be replaced during this "
                             "copy. Continue?"));
    EXPECT_EQ(buttonTitles(alert), (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
    answerAlert(QStringLiteral("Cancel"));
    EXPECT_EQ(contents(tree.path("dst/a.txt")), "old a");

    // One existing name, and Continue replaces it.
    QFile::remove(tree.path("dst/b.txt"));
    // After the removal just a.txt clashes, so the question must turn to the singular. The same
    // move then replaces one file and creates another, and the Undo below has to tell the two
    // apart.
    PLMCopyMove::of(*controller)->copyMove().move();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->informativeText().startsWith(
        QStringLiteral("The destination already contains 1 selected name. ")));
    EXPECT_TRUE(PLMVisibleAlert()->informativeText().contains(QStringLiteral("during this move.")));
    answerAlert(QStringLiteral("Continue"));
    // Checks b.txt as well, the name that was free, since agreeing to replace one item must carry
    // out the whole move.
    EXPECT_TRUE(PLMWaitFor([&] {
        return contents(tree.path("dst/a.txt")) == "a" && contents(tree.path("dst/b.txt")) == "b"
            && !QFile::exists(tree.path("src/a.txt"));
    }));

    // Undo takes back only what was new there: the replaced name is no one's
    // to take back.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    EXPECT_EQ(controller->validateCommand(PLMCommand::Undo).title, QStringLiteral("Undo Move"));
    controller->handleCommand(PLMCommand::Undo);
    // Waits for the status message because half of what follows is about files that must not
    // change, and such files give no sign that the undo is over.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Undo move complete"); }));
    // b.txt was new in dst, so it goes back to src. a.txt replaced an older file, so it stays in
    // dst with its new contents and doesn't return to src.
    EXPECT_EQ(contents(tree.path("src/b.txt")), "b");
    EXPECT_FALSE(QFile::exists(tree.path("dst/b.txt")));
    EXPECT_EQ(contents(tree.path("dst/a.txt")), "a");
    EXPECT_FALSE(QFile::exists(tree.path("src/a.txt")));
}

// Folders large enough for the engine to copy their files on several
// threads at once: the existing name is asked about once, in one question,
// every file arrives whole, and Undo takes back each item the copy made.
TEST_F(PLMMainWindowTransferTest, ACopyOnSeveralThreadsAsksOnceAndUndoesPerItem)
{
    // Length and letter together identify a file: f0 and f26 both consist of "a" but are 20000 and
    // 20026 bytes long, and folder B uses capitals. A truncated file, or one mixed up with another
    // by parallel threads, fails the comparison.
    for (int i = 0; i < 160; ++i) {
        tree.file(QStringLiteral("src/A/f%1").arg(i), QByteArray(20000 + i, char('a' + i % 26)));
        tree.file(QStringLiteral("src/B/g%1").arg(i), QByteArray(20000 + i, char('A' + i % 26)));
    }
    // A exists at the destination and B doesn't, so one of the two selected names clashes. f7 lies
    // inside the merged folder: it isn't counted in the question but is replaced. "mine" has no
    // counterpart in the source and must survive.
    tree.file("dst/A/f7", "old").file("dst/A/mine", "mine");
    auto controller = makeWindow();
    // The pattern matches names of one character, which are the folders A and B and none of the
    // files beside them.
    select(controller->leftPane(), QStringLiteral("?"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->informativeText().startsWith(
        QStringLiteral("The destination already contains 1 selected name. ")));
    answerAlert(QStringLiteral("Continue"));
    // Compares each file in full, the replaced f7 included: its "old" must have become 20007 bytes
    // of "h".
    const auto allCopied = [&] {
        for (int i = 0; i < 160; ++i) {
            if (contents(tree.path(QStringLiteral("dst/A/f%1").arg(i))) != QByteArray(20000 + i, char('a' + i % 26))
                || contents(tree.path(QStringLiteral("dst/B/g%1").arg(i)))
                    != QByteArray(20000 + i, char('A' + i % 26))) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(PLMWaitFor(allCopied));
    EXPECT_EQ(PLMVisibleAlert(), nullptr) << "asked once";
    EXPECT_EQ(contents(tree.path("dst/A/mine")), "mine");
    // The names looked for start with a dot, so hidden entries have to be asked for, and the
    // search goes through the subfolders because files were written there too.
    QDirIterator below(tree.path("dst"), {QStringLiteral(".plm-*")}, QDir::AllEntries | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    EXPECT_FALSE(below.hasNext()) << "a temporary was left";

    // Undo removes the folder that was new; the merged one was there before.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    EXPECT_EQ(controller->validateCommand(PLMCommand::Undo).title, QStringLiteral("Undo Copy"));
    controller->handleCommand(PLMCommand::Undo);
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Undo copy complete"); }));
    // B was created by the copy and disappears with all its files. A stays because it was there
    // before, and so does the file in it that the copy never touched. The last check shows that
    // the undo left the source alone.
    EXPECT_FALSE(QFile::exists(tree.path("dst/B")));
    EXPECT_EQ(contents(tree.path("dst/A/mine")), "mine");
    EXPECT_EQ(contents(tree.path("src/B/g3")), QByteArray(20003, char('A' + 3)));
}

TEST_F(PLMMainWindowTransferTest, ACheckThatCannotSucceedOffersOnlyDismiss)
{
    auto controller = makeWindow();
    // Both panes now show src, so the move would put the file into the folder it is already in.
    // Trying again can't change that, which is why the alert has no Retry here.
    controller->rightPane()->goToURL(folder("src"));
    ASSERT_TRUE(PLMWaitFor([&] { return listedAt(controller->rightPane(), "src"); }));
    select(controller->leftPane(), QStringLiteral("a.txt"));
    PLMCopyMove::of(*controller)->copyMove().move();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Could not prepare the move"));
    EXPECT_EQ(buttonTitles(PLMVisibleAlert()), QStringList{QStringLiteral("Dismiss")});
    answerAlert(QStringLiteral("Dismiss"));
    EXPECT_TRUE(QFile::exists(tree.path("src/a.txt")));
}

TEST_F(PLMMainWindowTransferTest, RetryRunsTheCheckAgain)
{
    auto controller = makeWindow();
    // Shared with the checker, so the counter lives as long as any copy of that function. It is
    // atomic because the check runs off the main thread.
    auto calls = std::make_shared<std::atomic<int>>(0);
    PLMCopyMove::of(*controller)
        ->followUp()
        .setCheckerForTesting([calls](const QList<QUrl> &urls, const QUrl &, PLMCopyMoveOperation) {
            PLMLocalTransferPlan check;
            check.sources = urls;
            if (++*calls == 1) {
                check.error = PLMError(4, QStringLiteral("“a.txt” no longer exists."));
            }
            return check;
        });
    select(controller->leftPane(), QStringLiteral("a.txt"));
    PLMCopyMove::of(*controller)->copyMove().copy();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Could not prepare the copy"));
    EXPECT_EQ(PLMVisibleAlert()->informativeText(), QStringLiteral("“a.txt” no longer exists."));
    answerAlert(QStringLiteral("Retry"));
    EXPECT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("dst/a.txt")); }));
    // Exactly two calls: the failed one and the one from Retry. The copy that followed didn't run
    // the check again.
    EXPECT_EQ(calls->load(), 2);
}

// The check stats every source; a hung mount must not hold the window, and
// an answer that comes after the window closed is dropped.
TEST_F(PLMMainWindowTransferTest, TheCheckRunsOffTheGuiThreadAndOutlivesNoWindow)
{
    // Lets the test hold a worker inside the check and release it later. `release` must be
    // declared before `released`, because members are initialized in that order and the second
    // takes its future from the first. It can be released once, so each check gets a gate of its
    // own.
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<bool> entered{false};
        std::atomic<bool> onMainThread{false};
    };
    // Builds a checker that stops at the gate. The closure also owns the sentinel, so when that
    // expires, the last copy of the checker has been destroyed. The first round has no use for it
    // and passes null.
    const auto blockingChecker = [](std::shared_ptr<Gate> gate, std::shared_ptr<int> sentinel) {
        return [gate, sentinel](const QList<QUrl> &urls, const QUrl &, PLMCopyMoveOperation) {
            // Stored before `entered`, so a test that has seen `entered` reads the final value
            // here.
            gate->onMainThread = PLMDispatch::isMainThread();
            gate->entered = true;
            gate->released.wait();
            PLMLocalTransferPlan check;
            check.sources = urls;
            return check;
        };
    };

    auto controller = makeWindow();
    auto gate = std::make_shared<Gate>();
    PLMCopyMove::of(*controller)->followUp().setCheckerForTesting(blockingChecker(gate, nullptr));
    select(controller->leftPane(), QStringLiteral("b.txt"));
    PLMCopyMove::of(*controller)->copyMove().copy();
    ASSERT_TRUE(PLMWaitFor([&] { return gate->entered.load(); }));
    EXPECT_FALSE(gate->onMainThread.load());
    // The check is still held at the gate. Five timer ticks in that time show that the event loop
    // keeps running, and the status message that the window still takes changes.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    EXPECT_TRUE(PLMWaitFor([&] { return ticks >= 5; }));
    controller->setStatusMessage(QStringLiteral("still here"));
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("still here"));
    gate->release.set_value();
    EXPECT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("dst/b.txt")); }));

    // The window closes while its check hangs.
    auto lateGate = std::make_shared<Gate>();
    auto sentinel = std::make_shared<int>(0);
    // The test keeps just this weak pointer and moves the owning one into the checker. An owner
    // left here would keep the sentinel from ever expiring.
    std::weak_ptr<int> workerDone = sentinel;
    PLMCopyMove::of(*controller)->followUp().setCheckerForTesting(blockingChecker(lateGate, std::move(sentinel)));
    bool answered = false;
    PLMCopyMove::of(*controller)
        ->followUp()
        .confirmLocalTransferOverwriteForURLs({file("src/a.txt")}, folder("dst"), QStringLiteral("Copy"),
                                              PLMCopyMoveOperation::Copy,
                                              [&](const QList<QUrl> &, bool) { answered = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return lateGate->entered.load(); }));
    // The window goes while the worker still waits at the gate. The gate stays valid through the
    // shared pointer in the checker, so the worker can be released afterwards.
    controller.reset();
    lateGate->release.set_value();
    // The worker has posted its answer once it let go of the checker.
    ASSERT_TRUE(PLMWaitFor([&] { return workerDone.expired(); }));
    // An answer that wrongly got through would be waiting on the main thread. This call is queued
    // after it, so once it has run, the answer would have run too, and `answered` being false
    // means something.
    bool drained = false;
    PLMDispatch::async([&] { drained = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return drained; }));
    EXPECT_FALSE(answered);
}

TEST_F(PLMMainWindowTransferTest, TargetsFollowTheShelfFocusAndRefusalsNameTheAction)
{
    auto controller = makeWindow();
    auto shelf = std::make_shared<FakeShelf>();
    const QList<QUrl> shelved{QUrl::fromLocalFile(QStringLiteral("/tmp/x")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/y"))};
    shelf->all = shelved;
    controller->targets()->setCollectShelfSource(shelf);

    // The pane has no selection; the focused shelf decides.
    shelf->focused = true;
    EXPECT_TRUE(controller->targets()->collectShelfHasKeyboardFocus());
    // A focused shelf with no selection offers all its items, and a selection in it narrows them
    // to the selected ones.
    EXPECT_EQ(controller->targets()->fileActionURLs(), shelved);
    shelf->selected = {shelved.at(1)};
    EXPECT_EQ(controller->targets()->fileActionURLs(), QList<QUrl>{shelved.at(1)});
    // For shelf items the destination is the active pane's own folder, src, and not the other
    // pane. Without the focus it is dst again, as checked below.
    EXPECT_EQ(controller->targets()->fileActionDestinationURL(), folder("src"));
    EXPECT_TRUE(controller->validateCommand(PLMCommand::DuplicateSelection).enabled);
    EXPECT_FALSE(controller->validateCommand(PLMCommand::Copy).enabled);

    shelf->focused = false;
    EXPECT_TRUE(controller->targets()->fileActionURLs().isEmpty());
    EXPECT_EQ(controller->targets()->fileActionDestinationURL(), folder("dst"));
    // With the focus gone the shelf's items no longer count, and the pane has nothing selected, so
    // there is nothing to duplicate.
    EXPECT_FALSE(controller->validateCommand(PLMCommand::DuplicateSelection).enabled);
    select(controller->leftPane(), QStringLiteral("a.txt"));
    EXPECT_EQ(controller->targets()->fileActionURLs(), QList<QUrl>{file("src/a.txt")});
    EXPECT_TRUE(controller->validateCommand(PLMCommand::Copy).enabled);

    // An override takes the place of the pane's selection and target, both of which are set at
    // this point. It is cleared afterwards so that the copy below works with the panes again.
    controller->targets()->setFileActionOverride(shelved, folder("src"));
    EXPECT_EQ(controller->targets()->fileActionURLs(), shelved);
    EXPECT_EQ(controller->targets()->fileActionDestinationURL(), folder("src"));
    controller->targets()->clearFileActionOverride();

    // A flattened target refuses the copy.
    controller->rightPane()->listing().setFlattenHierarchy(true);
    EXPECT_FALSE(controller->validateCommand(PLMCommand::Copy).enabled);
    // Calls the action directly although the command is disabled. The action makes its own check
    // and explains the refusal in an alert.
    PLMCopyMove::of(*controller)->copyMove().copy();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(),
              QStringLiteral("Copy needs a normal target folder. Turn off Flatten File "
                             "Hierarchy in the target pane first."));
    answerAlert(QStringLiteral("OK"));
    EXPECT_FALSE(QFile::exists(tree.path("dst/a.txt")));
}

TEST_F(PLMMainWindowTransferTest, PaneRequestsActOnTheSendingPane)
{
    tree.file("dst/d.txt", "d");
    auto controller = makeWindow();
    PLMPane *right = controller->rightPane();
    select(right, QStringLiteral("d.txt"));
    // Sent by the inactive pane: it becomes active, the other the target.
    controller->paneDelegate()->filePaneRunCommand(right, PLMCommand::Copy, {});
    // The left pane was active until now. With the right one active the target is src, which is
    // where d.txt has to arrive.
    EXPECT_EQ(controller->activePane(), right);
    EXPECT_TRUE(PLMWaitFor([&] { return contents(tree.path("src/d.txt")) == "d"; }));

    // A drop names its folder; a copy asks nothing.
    controller->paneDelegate()->filePaneAcceptDroppedURLs(right, {file("src/c.log")}, folder("dst"), false);
    EXPECT_TRUE(PLMWaitFor([&] { return contents(tree.path("dst/c.log")) == "c"; }));
    // A move asks first.
    controller->paneDelegate()->filePaneAcceptDroppedURLs(right, {file("src/a.txt")}, folder("dst"), true);
    // The question has to come before the file is touched, and the move is carried out once it is
    // answered.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Move \"a.txt\"?"));
    answerAlert(QStringLiteral("Move"));
    EXPECT_TRUE(
        PLMWaitFor([&] { return QFile::exists(tree.path("dst/a.txt")) && !QFile::exists(tree.path("src/a.txt")); }));
}

// A paste into an archive that would replace an entry asks first; Cancel
// leaves the archive as it was.
TEST_F(PLMMainWindowTransferTest, ArchivePasteAsksBeforeReplacingEntries)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        GTEST_SKIP() << "unzip is not installed";
    }
    const QString zip = tree.path("box.zip");
    // Builds an archive whose single entry has the name of the file to be pasted but other
    // contents, "old" against "a", so the entry shows whether it was replaced.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a.txt', 'old')"),
                           zip}),
        0);
    // Reads the archive from disk with an outside program, so the result doesn't depend on what
    // the window believes it wrote. A timeout gives a text that matches neither expected content.
    const auto entry = [&zip] {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("a.txt")});
        return unzip.waitForFinished(10000) ? unzip.readAllStandardOutput() : QByteArray("<timeout>");
    };
    auto controller = makeWindow();
    const QUrl root = PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(zip));
    controller->leftPane()->goToURL(root);
    // Compares the scheme and not the whole URL, and also waits for the entry to be listed, so the
    // paste starts from a loaded archive.
    ASSERT_TRUE(PLMWaitFor([&] {
        return controller->leftPane()->currentURL().scheme() == root.scheme()
            && !controller->leftPane()->isListingInProgress() && !controller->leftPane()->items().isEmpty();
    }));
    int finished = 0;
    QObject::connect(PLMMainWindowClipboard::of(*controller), &PLMMainWindowClipboard::pasteFinished,
                     [&finished] { ++finished; });
    // Marked as a copy, so the source file must still exist at the end. It is written once and
    // serves both rounds.
    PLMClipboardWriter::shared().writeFileURLs({file("src/a.txt")}, PLMClipboardWriter::Transfer::Copy);

    // Cancel has to come first: after Continue the old contents would be gone, and a canceled
    // paste could no longer be told from a finished one.
    for (const auto &[answer, content] : {std::pair{"Cancel", "old"}, std::pair{"Continue", "a"}}) {
        SCOPED_TRACE(answer);
        // pasteFinished is expected after a canceled paste too. Waiting for the count to pass its
        // earlier value ties the check to this round, and the archive is read after the paste has
        // ended.
        const int before = finished;
        controller->handleCommand(PLMCommand::PasteFromClipboard);
        answerAlert(QLatin1String(answer));
        ASSERT_TRUE(PLMWaitFor([&] { return finished > before; }));
        EXPECT_EQ(entry(), QByteArray(content));
    }
    EXPECT_TRUE(QFile::exists(tree.path("src/a.txt")));
}

// The window reaches its shelf only through the shelf's interface: Select
// All and Deselect All while it has the focus, items from outside, and the
// names a batch rename gave.
TEST_F(PLMMainWindowTransferTest, TheWindowHandsItsShelfWhatBelongsToIt)
{
    auto controller = makeWindow();
    auto shelf = std::make_shared<FakeShelf>();
    const QUrl x = QUrl::fromLocalFile(QStringLiteral("/tmp/x"));
    const QUrl y = QUrl::fromLocalFile(QStringLiteral("/tmp/y"));
    shelf->all = {x};
    controller->targets()->setCollectShelfSource(shelf);

    controller->automation()->collectExternalURLs({y});
    EXPECT_EQ(shelf->all, (QList<QUrl>{x, y}));

    // Selected before the shelf gets the focus, so that the checks below can show that neither
    // command reached the pane.
    select(controller->leftPane(), QStringLiteral("a.txt"));
    shelf->focused = true;
    controller->handleCommand(PLMCommand::SelectAll);
    EXPECT_EQ(shelf->selected, (QList<QUrl>{x, y}));
    controller->handleCommand(PLMCommand::DeselectAll);
    EXPECT_TRUE(shelf->selected.isEmpty());
    // The pane's selection stayed as it was.
    EXPECT_EQ(controller->leftPane()->selectedURLs(), QList<QUrl>{file("src/a.txt")});
    // The same command without the focus must pass the shelf by: its selection, emptied just
    // before, stays empty.
    shelf->focused = false;
    controller->handleCommand(PLMCommand::SelectAll);
    EXPECT_TRUE(shelf->selected.isEmpty());

    const QUrl renamed = QUrl::fromLocalFile(QStringLiteral("/tmp/z"));
    // The rename goes through the window's file action service and not through the shelf. The new
    // name takes the place of the old one, and x, which wasn't renamed, keeps its position.
    controller->service<PLMFileActionService>()->recordBatchRename({y}, {renamed});
    EXPECT_EQ(shelf->all, (QList<QUrl>{x, renamed}));
}
