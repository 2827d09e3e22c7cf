// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "features/deletion/PLMDeletion.h"
#include "features/settings/PLMSettingsWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMPane.h"
#include "pane/submenus/PLMApplicationChooser.h"
#include "pane/tabs/PLMPaneTabState.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/widgets/PLMTableView.h"
#include "providers/PLMProcessProvider.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestStoredTabs.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowHooks.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/layout/PLMStableSplitView.h"
#include "window/status/PLMStatusRow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Drives the main window end to end with Google Test: synthetic keys and clicks go in, and the
// tests check what the panes, status row, tabs and dialogs show. The fixture builds a small folder
// tree and a shown window on it, then most fixture tests push keys through the command window's
// handler chain or call a command by number. Listing, navigation and opening finish later in the
// event loop, so the tests poll for the result before checking it. Key bindings, layout values,
// templates and quick actions sit in state shared between tests, so they are reset beforehand or
// put back afterwards.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// Needs at least one row as well as a finished listing, so a pane that has not begun to load does
// not pass as ready. An otherwise empty folder still qualifies, because its ".." entry counts as a
// row.
bool listed(const PLMPane *pane)
{
    return !pane->isListingInProgress() && !pane->items().isEmpty();
}

// Keeps the list's order, so comparing the result also checks how the pane sorts.
QStringList namesOf(const PLMItemList &items)
{
    QStringList names;
    for (const PLMItemRef &item : items) {
        names.append(item->name);
    }
    return names;
}

// The trailing slash must go first: QUrl::fileName() returns an empty string for a path such as
// "/x/alpha/", and "alpha" once the slash is stripped.
QString folderName(const PLMPane *pane)
{
    return pane->currentURL().adjusted(QUrl::StripTrailingSlash).fileName();
}

// Gives an empty string when nothing is selected, so it can be polled while a listing is still
// settling.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

// Google Test builds a new fixture object for each test, so no test sees files or links another
// one added to the tree.
class PLMMainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Key bindings and stored tabs outlive a single window. Without these two resets a window
        // could start with tabs or keys left by an earlier test, and the tab counts and key cases
        // below would no longer hold.
        PLMKeymap::resetDefaultHotkeys();
        PLMForgetStoredTabs();
        tree.folder("alpha/inner").folder("beta").file("gamma.txt", "g").file("delta.txt", "d");
    }

    // A window whose panes show the tree, shown and listed.
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        // The left pane shows the tree's root and the right pane its "alpha" folder, so a test can
        // tell from the path label alone which pane is active.
        const QUrl root = QUrl::fromLocalFile(tree.root() + u'/');
        controller->leftPane()->goToURL(root);
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("alpha") + u'/'));
        controller->showWindow();
        // Waits for both listings and for the pane split, because selection keys need rows and
        // size checks need a finished layout. This is EXPECT and not ASSERT because a fatal
        // assertion cannot be used in a function that returns a value; after a timeout the test
        // therefore carries on with the window as it is.
        EXPECT_TRUE(PLMWaitFor([&] {
            return listed(controller->leftPane()) && listed(controller->rightPane())
                && controller->splits()->isPaneSplitReady();
        }));
        return controller;
    }

    // Hands the event straight to the command window's chain instead of posting it through Qt, so
    // the result is ready on return. True means the chain claimed the key; false means it is left
    // to Qt.
    bool keyDown(PLMMainWindowController &controller, int key, Qt::KeyboardModifiers modifiers = {},
                 const QString &text = {})
    {
        QKeyEvent event = press(key, modifiers, text);
        return controller.commandWindow()->keyDown(&event);
    }

    // As a fixture member it is destroyed after the local variables of the test body, so the
    // window is gone before the tree it shows.
    PLMTestTree tree;
};

} // namespace

// Checks the nesting from the inside out: the two panes share one split, which sits between the
// sidebar and the side preview in a second, which in turn sits beside the collect shelf in a
// third.
TEST_F(PLMMainWindowTest, BuildsTwoPanesInThreeSplitsAboveTheRows)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    ASSERT_TRUE(c.splits()->paneSplitView() && c.splits()->workspacePanelSplitView()
                && c.splits()->mainShelfSplitView());
    EXPECT_EQ(c.splits()->paneSplitView()->widget(0), c.leftPane()->view());
    EXPECT_EQ(c.splits()->paneSplitView()->widget(1), c.rightPane()->view());
    EXPECT_EQ(c.splits()->workspacePanelSplitView()->widget(0), c.splits()->sidebarView());
    EXPECT_EQ(c.splits()->workspacePanelSplitView()->widget(1), c.splits()->paneSplitView());
    EXPECT_EQ(c.splits()->workspacePanelSplitView()->widget(2), c.splits()->sidePreviewView());
    EXPECT_EQ(c.splits()->mainShelfSplitView()->widget(0), c.splits()->workspacePanelSplitView());
    EXPECT_EQ(c.splits()->mainShelfSplitView()->widget(1), c.splits()->collectShelfView());
    // The optional panels are hidden but still occupy their places in the splits, which is why the
    // pane split is at index 1 above even though no sidebar shows.
    EXPECT_FALSE(c.splits()->isSidebarVisible());
    EXPECT_FALSE(c.splits()->isSidePreviewVisible());
    EXPECT_FALSE(c.splits()->isCollectShelfVisible());
    EXPECT_EQ(c.leftPane()->paneIdentifier(), QStringLiteral("left"));
    EXPECT_EQ(c.rightPane()->paneIdentifier(), QStringLiteral("right"));
    EXPECT_EQ(c.activePane(), c.leftPane());

    EXPECT_TRUE(c.statusRow()->view()->isVisible());
    EXPECT_TRUE(c.rows()->functionRow()->isVisible());
    EXPECT_FALSE(c.rows()->commandOutputBar()->isVisible());
    EXPECT_TRUE(c.rows()->commandField()->isEnabled());
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Ready"));
    QStringList titles;
    for (PLMFunctionBarButton *button : c.rows()->functionButtons()) {
        titles.append(button->text());
        // A separator belongs between two buttons, so the last button is the one that must not
        // draw it.
        EXPECT_EQ(button->plmDrawsTrailingSeparator(), button != c.rows()->functionButtons().last());
    }
    EXPECT_EQ(titles,
              (QStringList{"View - F3", "Edit - F4", "Copy - F5", "Move - F6", "New Folder - F7", "Delete - F8"}));
    // The rows keep their heights; the split area takes the rest.
    EXPECT_GE(c.statusRow()->view()->height(), 24);
    EXPECT_GE(c.rows()->functionRow()->height(), 28);
    EXPECT_GE(c.splits()->mainShelfSplitView()->height(), 420);
    // The title carries a "[Root]" mark when the effective user is 0, so the expected text is
    // built from the same condition and the test passes under either account.
    EXPECT_EQ(c.window()->windowTitle(),
              (geteuid() == 0 ? QStringLiteral("PelmarFileManager [Root] - ") : QStringLiteral("PelmarFileManager - "))
                  + tree.root());
    EXPECT_EQ(c.rows()->selectedPathToolTip(), tree.root());
}

// Covers both reading and laying out the stored values: what the splits report must be the
// corrected number, and the left pane's real width must follow from it.
TEST_F(PLMMainWindowTest, SavedSizesAreRestoredAfterTheFirstLayout)
{
    struct Case {
        QVariant stored;
        double expectedFraction;
    };
    // A usable fraction is kept, while one too close to the edge (0.97) and one stored as text
    // ("0.3") both fall back to 0.5. The type matters, not just the number the text would convert
    // to.
    const Case cases[] = {{0.3, 0.3}, {0.97, 0.5}, {QStringLiteral("0.3"), 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The values must be in the store before the window is made, since the window picks them
        // up during its first layout.
        PLMSettingsStore::sharedStore().setLayoutValue(c.stored, QLatin1String(PLMMainPaneSplitFractionKey));
        PLMSettingsStore::sharedStore().setLayoutValue(1000, QLatin1String(PLMWorkspaceSidebarWidthKey));
        auto controller = makeWindow();
        EXPECT_DOUBLE_EQ(controller->splits()->paneSplitFraction(), c.expectedFraction);
        // The stored 1000 comes back as 420, so an oversized sidebar width is limited rather than
        // discarded.
        EXPECT_DOUBLE_EQ(controller->splits()->workspaceSidebarWidth(), 420);
        const double available = controller->splits()->availablePaneSplitWidth();
        // 520 is twice the 260 minimum used below. With less room the two panes could not both
        // have their minimum, and the expected width would mean nothing.
        ASSERT_GT(available, 520);
        const int left = controller->splits()->paneSplitView()->sizes().at(0);
        // The fraction applies to the available width, but a pane never gets less than 260. With
        // 800 available, 0.3 gives 240 and so 260 is expected, while 0.5 gives 400. The tolerance
        // of 2 allows for rounding to whole pixels.
        EXPECT_NEAR(left, std::max(260.0, available * c.expectedFraction), 2);
    }
    // The store is shared, so the test values are replaced with an invalid QVariant instead of
    // being left for the windows of later tests.
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMMainPaneSplitFractionKey));
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMWorkspaceSidebarWidthKey));
}

TEST_F(PLMMainWindowTest, ResetLayoutReturnsTheSplitToOneHalf)
{
    // Starts from an uneven split, so that the even one at the end can only come from the reset.
    PLMSettingsStore::sharedStore().setLayoutValue(0.3, QLatin1String(PLMMainPaneSplitFractionKey));
    auto controller = makeWindow();
    controller->resetWindowLayoutToDefaults();
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Window position, size, and pane splitter reset"));
    EXPECT_DOUBLE_EQ(PLMSettingsStore::sharedStore().mainPaneSplitFraction(), 0.5);
    // The stored fraction changes at once, but the widgets may be resized later, so the sizes are
    // polled. A difference of one is accepted because an odd width cannot be halved exactly.
    ASSERT_TRUE(PLMWaitFor([&] {
        const QList<int> sizes = controller->splits()->paneSplitView()->sizes();
        return std::abs(sizes.at(0) - sizes.at(1)) <= 1;
    }));
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMMainPaneSplitFractionKey));
}

// The window's chain decides who claims a key; the handlers record it.
TEST(PLMCommandWindowChain, KeyEventToClaimingHandler)
{
    PLMKeymap::resetDefaultHotkeys();
    // A bare command window without a controller: the handlers set below are the only ones it has,
    // so the log shows the chain's own order and nothing else.
    PLMCommandWindow window;
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    auto *list = new QListWidget;
    auto *field = new QLineEdit;
    layout->addWidget(list);
    layout->addWidget(field);
    window.setCentralWidget(central);
    window.show();
    // The cases move the keyboard focus between the list and the field, and the chain's choice
    // depends on it, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QStringList log;
    // The handlers read these by reference, so each case chooses which key they claim without
    // installing them again. Zero matches none of the keys pressed here and so switches a handler
    // off.
    int previewKey = 0;
    int renameKey = 0;
    // The && stops at a key that does not match, so nothing is logged and the handler returns
    // false. On a match the comma expression logs the name and then yields true, which claims the
    // key.
    window.setPreviewFindKeyHandler(
        [&](QKeyEvent *event) { return event->key() == previewKey && (log.append(QStringLiteral("preview")), true); });
    window.setRenameKeyHandler(
        [&](QKeyEvent *event) { return event->key() == renameKey && (log.append(QStringLiteral("rename")), true); });
    window.setPanePriorityKeyHandler([&](QKeyEvent *event) {
        return event->key() == Qt::Key_Home && (log.append(QStringLiteral("pane priority")), true);
    });
    // Unlike the other handlers this one returns nothing: once the key map has found a command,
    // the key counts as claimed.
    window.setCommandHandler([&](PLMCommand command, QKeyEvent *) {
        log.append(QStringLiteral("command:%1").arg(PLMCommandNumber(command)));
    });
    window.setPaneKeyHandler([&](QKeyEvent *event) {
        return event->key() == Qt::Key_Down && (log.append(QStringLiteral("pane move")), true);
    });

    struct Case {
        const char *name;
        bool inField;
        int preview;
        int rename;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool claimed;
        QStringList expected;
    };
    // The order that comes out is preview find, rename, the focused text field, pane priority, the
    // key map, and last the pane's own movement keys. F5 shows the effect of focus: it runs
    // command 5 from the list, but goes unclaimed while the field has the focus.
    const Case cases[] = {
        {"bound key in a text field goes to the field", true, 0, 0, Qt::Key_F5, {}, {}, false, {}},
        {"preview find before the text field",
         true,
         Qt::Key_F,
         0,
         Qt::Key_F,
         Qt::ControlModifier,
         "f",
         true,
         {"preview"}},
        {"rename before the text field", true, 0, Qt::Key_A, Qt::Key_A, {}, "a", true, {"rename"}},
        {"pane priority before the key map", false, 0, 0, Qt::Key_Home, {}, {}, true, {"pane priority"}},
        {"key map", false, 0, 0, Qt::Key_F5, {}, {}, true, {"command:5"}},
        {"Tab switches panes", false, 0, 0, Qt::Key_Tab, {}, "\t", true, {"command:17"}},
        {"Return opens", false, 0, 0, Qt::Key_Return, {}, "\r", true, {"command:1"}},
        {"Ctrl+Up goes up", false, 0, 0, Qt::Key_Up, Qt::ControlModifier, {}, true, {"command:45"}},
        {"the pane moves the selection", false, 0, 0, Qt::Key_Down, {}, {}, true, {"pane move"}},
        {"unbound key goes to Qt", false, 0, 0, Qt::Key_K, Qt::AltModifier, "k", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        previewKey = c.preview;
        renameKey = c.rename;
        (c.inField ? static_cast<QWidget *>(field) : list)->setFocus();
        QKeyEvent event = press(c.key, c.modifiers, c.text);
        // Both results matter: the log names the handler that ran, and the return value tells
        // whether Qt still gets the key. An unclaimed key must leave the log empty.
        EXPECT_EQ(window.keyDown(&event), c.claimed);
        EXPECT_EQ(log, c.expected);
    }
}

// After a sheet ends, Return is swallowed for 450 milliseconds, so that a key press meant for the
// sheet does not also open the selected item.
TEST(PLMCommandWindowChain, OpenIsHeldBackBrieflyAfterASheet)
{
    PLMKeymap::resetDefaultHotkeys();
    PLMCommandWindow window;
    // The window reads this variable through the test clock, so time moves only when the test
    // assigns it and the limits can be checked to the millisecond without waiting.
    qint64 now = 1000;
    window.setClockForTesting([&] { return now; });
    // std::vector: comparing empty QLists trips the undefined-behaviour check.
    std::vector<int> commands;
    window.setCommandHandler([&](PLMCommand command, QKeyEvent *) { commands.push_back(PLMCommandNumber(command)); });
    // Ending the sheet at 1000 starts the hold, which therefore lasts up to but not including
    // 1450.
    window.endSheet(nullptr, 0);
    struct Case {
        qint64 at;
        int key;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1300, Qt::Key_Return, {}},  // dropped, and nothing else runs
        {1300, Qt::Key_F5, {5}},     // other commands run
        {1449, Qt::Key_Return, {}},  // still inside the window
        {1450, Qt::Key_Return, {1}}, // at its end Open runs again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        commands.clear();
        now = c.at;
        QKeyEvent event = press(c.key, {}, c.key == Qt::Key_Return ? QStringLiteral("\r") : QString());
        // A dropped Return is still claimed. If it were not, Qt would pass it on and the focused
        // widget could act on it.
        EXPECT_TRUE(window.keyDown(&event));
        EXPECT_EQ(commands, c.expected);
    }
    // A later suppression moves the end.
    now = 2000;
    window.suppressOpenCommandsBriefly();
    now = 2449;
    EXPECT_TRUE(window.openCommandsSuppressed());
}

// Shift alone is not enough, and neither is a delete key alone: only Delete or F8 together with
// Shift counts among these cases.
TEST(PLMMainWindowCommands, ShiftDeleteDetection)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool expected;
    };
    const Case cases[] = {
        // Backspace is no delete key: it never forces a delete.
        {Qt::Key_Backspace, Qt::ShiftModifier, "\b", false},
        {Qt::Key_Delete, Qt::ShiftModifier, {}, true},
        {Qt::Key_F8, Qt::ShiftModifier, {}, true},
        {Qt::Key_Backspace, {}, "\b", false},
        {Qt::Key_Delete, {}, {}, false},
        {Qt::Key_F8, {}, {}, false},
        {Qt::Key_A, Qt::ShiftModifier, "A", false},
        {Qt::Key_Shift, Qt::ShiftModifier, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QKeyEvent event = press(c.key, c.modifiers, c.text);
        EXPECT_EQ(PLMEventIsShiftDelete(&event), c.expected);
    }
    // A command can arrive without a key event, for instance from a direct call, so a null event
    // must simply answer no.
    EXPECT_FALSE(PLMEventIsShiftDelete(nullptr));
}

// Ties the command handler to the registry: a command that is not built still has to give a
// visible answer carrying its registered title.
TEST_F(PLMMainWindowTest, EveryCommandNumberHasItsRow)
{
    auto controller = makeWindow();
    QList<PLMCommand> performed;
    QObject::connect(controller.get(), &PLMMainWindowController::commandPerformed,
                     [&](PLMCommand command) { performed.append(command); });
    // None and numbers that name no command must be ignored without a signal, so whoever listens
    // to commandPerformed never hears of them.
    for (const PLMCommand command : {PLMCommand::None, PLMCommand(-1), PLMCommand(137)}) {
        controller->handleCommand(command);
    }
    EXPECT_TRUE(performed.isEmpty());
    // Commands left out say so, by their title.
    qsizetype leftOut = 0;
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        // Built commands are skipped because running them here would really carry them out.
        if (row.availability == PLMCommandAvailability::Built) {
            continue;
        }
        ++leftOut;
        controller->handleCommand(row.command);
        EXPECT_TRUE(controller->statusMessage().contains(PLMCommandRegistry::title(row.command)))
            << PLMCommandNumber(row.command);
    }
    // The list was empty before the loop, so equal sizes mean one signal for each command left
    // out. The check has to come before the calls below, which add signals of their own.
    EXPECT_EQ(performed.size(), leftOut);
    controller->handleCommand(PLMCommand(115));
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("“Share via AirDrop” is not available on this system"));
    // The settings controller is looked up among the main window controller's children, so this
    // also checks who its parent is.
    controller->handleCommand(PLMCommand::ShowSettings);
    EXPECT_NE(controller->findChild<PLMSettingsWindowController *>(), nullptr);
}

// One running sequence in which each step depends on the tab count and selection left by the one
// before. The left pane goes from 1 tab to 2, 3, back to 2 after the close, then 3 and 4.
TEST_F(PLMMainWindowTest, TabCommandsActOnTheActivePane)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    PLMPane *left = c.leftPane();
    const auto tabCount = [left] { return left->tabs().count(); };
    const auto selectedTab = [left] { return left->tabs().selectedIndex(); };

    EXPECT_TRUE(keyDown(c, Qt::Key_T, Qt::ControlModifier, QStringLiteral("t")));
    EXPECT_EQ(tabCount(), 2);
    c.handleCommand(PLMCommand(13));
    EXPECT_EQ(tabCount(), 3);
    EXPECT_EQ(selectedTab(), 2);
    // With three tabs and the last one (index 2) selected, next goes to 0 and previous returns to
    // 2, so both ends of the row are covered.
    c.handleCommand(PLMCommand(51)); // next, wrapping
    EXPECT_EQ(selectedTab(), 0);
    c.handleCommand(PLMCommand(52)); // previous, wrapping
    EXPECT_EQ(selectedTab(), 2);
    c.handleCommand(PLMCommand(124)); // pinned: Close Tab refuses
    EXPECT_TRUE(left->tabs().isCurrentTabPinned());
    c.handleCommand(PLMCommand(50));
    EXPECT_EQ(tabCount(), 3);
    // The same command toggles the pin, so this second call releases the tab and the close that
    // follows succeeds.
    c.handleCommand(PLMCommand(124));
    c.handleCommand(PLMCommand(50));
    EXPECT_EQ(tabCount(), 2);
    c.handleCommand(PLMCommand(125));
    EXPECT_EQ(tabCount(), 3);
    c.handleCommand(PLMCommand(14));
    EXPECT_EQ(tabCount(), 4);
    // This command works across panes: the right one gains a second tab, placed last, at the
    // folder the left one is showing.
    c.handleCommand(PLMCommand(15));
    EXPECT_EQ(c.rightPane()->tabs().count(), 2);
    EXPECT_EQ(c.rightPane()->tabs().state().tabURLs.last(), left->currentURL());
    // Commands left out report themselves in the status, so this makes sure that none of the
    // numbers used above was merely turned down.
    EXPECT_FALSE(c.statusMessage().contains(QStringLiteral("not available"))) << c.statusMessage().toStdString();
}

// Detaching is a handover: the pane gives up its tab only when the hook accepts the state, so a
// tab cannot vanish without a window to hold it.
TEST_F(PLMMainWindowTest, ADetachedTabOpensInANewWindow)
{
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    const QUrl alpha = QUrl::fromLocalFile(tree.path("alpha") + u'/');
    left->tabs().newTabWithURL(alpha);
    // Makes the first tab current, so the tab detached below is one in the background.
    left->tabs().activateTabAtIndex(0);

    // The application side opens the window; here it records the state.
    QVariantMap sent;
    PLMMainWindowController::ApplicationHooks hooks;
    hooks.openDetachedTabState = [&](const QVariantMap &state) {
        sent = state;
        return true;
    };
    // The hooks are static and serve every main window, not just this one.
    PLMMainWindowController::setApplicationHooks(std::move(hooks));
    left->tabs().detachTabAtIndex(1, QPoint(40, 50));
    // Must be cleared before the test ends, because the hook refers to the local variable "sent"
    // and would otherwise outlive it. It also sets up the last step, which needs no hook.
    PLMMainWindowController::setApplicationHooks({});
    EXPECT_EQ(left->tabs().count(), 1);
    ASSERT_EQ(QUrl(sent.value("url").toString()), alpha);

    PLMMainWindowController second;
    second.setFrameAutosaveName(QString());
    // The state alone is enough to rebuild the tab: the second window gets nothing else from the
    // first, and ends with exactly one tab at the detached folder.
    second.restoreDetachedTabState(sent);
    EXPECT_TRUE(PLMWaitFor([&] { return listed(second.leftPane()); }));
    EXPECT_EQ(folderName(second.leftPane()), QStringLiteral("alpha"));
    EXPECT_EQ(second.leftPane()->tabs().count(), 1);

    // Nobody to open a window: the tab stays.
    left->tabs().newTabWithURL(alpha);
    left->tabs().detachTabAtIndex(1, QPoint());
    EXPECT_EQ(left->tabs().count(), 2);
}

// Follows one user path through the keyboard, so the order of the steps matters: each press starts
// from the row and folder the previous one left.
TEST_F(PLMMainWindowTest, KeysMoveEnterGoUpAndSwitchPanes)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    PLMPane *left = c.leftPane();
    // The parent entry comes first, then the folders, then the files by name. The row numbers
    // below rely on this: 0 is "..", 1 is "alpha" and 2 is "beta".
    EXPECT_EQ(namesOf(left->items()), (QStringList{"..", "alpha", "beta", "delta.txt", "gamma.txt"}));
    EXPECT_EQ(selectedName(left), QStringLiteral(".."));

    EXPECT_TRUE(keyDown(c, Qt::Key_Down));
    EXPECT_EQ(selectedName(left), QStringLiteral("alpha"));
    EXPECT_TRUE(keyDown(c, Qt::Key_End));
    EXPECT_EQ(selectedName(left), QStringLiteral("gamma.txt"));
    EXPECT_TRUE(keyDown(c, Qt::Key_Home));
    EXPECT_EQ(selectedName(left), QStringLiteral("alpha"));
    EXPECT_TRUE(keyDown(c, Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(PLMTestSelectedRows(*left), (QList<qsizetype>{1, 2}));
    // A plain Up drops the extended selection of rows 1 and 2 and goes to row 0, just above it.
    // The Down that follows returns to "alpha" for Return to enter.
    EXPECT_TRUE(keyDown(c, Qt::Key_Up));
    EXPECT_EQ(PLMTestSelectedRows(*left), QList<qsizetype>{0});
    EXPECT_TRUE(keyDown(c, Qt::Key_Down));

    // Return enters the folder; the path label and title follow.
    EXPECT_TRUE(keyDown(c, Qt::Key_Return, {}, QStringLiteral("\r")));
    // The folder name is checked along with the listing, since the old listing would still count
    // as listed before the move has begun.
    ASSERT_TRUE(PLMWaitFor([&] { return folderName(left) == QLatin1String("alpha") && listed(left); }));
    EXPECT_EQ(namesOf(left->items()), (QStringList{"..", "inner"}));
    EXPECT_EQ(c.rows()->selectedPathText(), QStringLiteral("alpha/"));
    EXPECT_TRUE(c.window()->windowTitle().endsWith(u"/alpha")) << c.window()->windowTitle().toStdString();

    // Ctrl+Up (the map's Cmd+Up) goes up and selects the folder it left.
    EXPECT_TRUE(keyDown(c, Qt::Key_Up, Qt::ControlModifier));
    ASSERT_TRUE(PLMWaitFor([&] { return folderName(left) != QLatin1String("alpha") && listed(left); }));
    ASSERT_TRUE(PLMWaitFor([&] { return selectedName(left) == QLatin1String("alpha"); }));

    // Return on ".." goes up as well.
    EXPECT_TRUE(keyDown(c, Qt::Key_Home));
    EXPECT_TRUE(keyDown(c, Qt::Key_Up));
    ASSERT_EQ(selectedName(left), QStringLiteral(".."));
    EXPECT_TRUE(keyDown(c, Qt::Key_Return, {}, QStringLiteral("\r")));
    const QString treeName = QFileInfo(tree.root()).fileName();
    ASSERT_TRUE(PLMWaitFor([&] { return folderName(left) != treeName && listed(left); }));

    // Tab gives the focus and the activity to the other pane, and back.
    EXPECT_TRUE(keyDown(c, Qt::Key_Tab, {}, QStringLiteral("\t")));
    EXPECT_EQ(c.activePane(), c.rightPane());
    EXPECT_TRUE(c.rightPane()->viewModes().isActive());
    EXPECT_FALSE(left->viewModes().isActive());
    EXPECT_TRUE(c.rows()->selectedPathText() == QStringLiteral("alpha/"));
    EXPECT_TRUE(keyDown(c, Qt::Key_Tab, {}, QStringLiteral("\t")));
    EXPECT_EQ(c.activePane(), left);
}

// Each case begins in the folder where the one before it ended: into the link, back up, then into
// the real folder.
TEST_F(PLMMainWindowTest, DoubleClickInTheListFollowsTheFullOpeningRule)
{
    tree.link("gate", "alpha");
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    auto *root = qobject_cast<PLMFilePaneRootView *>(left->view());
    ASSERT_NE(root, nullptr);
    PLMTableView *table = root->tableView();
    const auto doubleClick = [&](const QString &name) {
        qsizetype row = -1;
        for (qsizetype i = 0; i < left->items().size(); ++i) {
            if (left->items().at(i)->name == name) {
                row = i;
            }
        }
        // A fatal assertion returns only from this lambda, which is allowed because the lambda
        // returns nothing.
        ASSERT_GE(row, 0) << name.toStdString();
        // The row has to be visible before its position is read, or the click could land outside
        // the viewport.
        table->scrollTo(table->model()->index(int(row), 0));
        const QPoint point(20, table->rowViewportPosition(int(row)) + table->rowHeight(int(row)) / 2);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
    };
    const QString treeName = QFileInfo(tree.root()).fileName();
    struct Case {
        const char *name;
        const char *clicked;
        QString folderAfter;
        const char *selectedAfter;
    };
    const Case cases[] = {
        // A link to a folder is entered as itself, so that up comes back here.
        {"link to a folder", "gate", QStringLiteral("gate"), ".."},
        {"parent entry selects the folder left", "..", treeName, "gate"},
        {"folder", "alpha", QStringLiteral("alpha"), ".."},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        doubleClick(QString::fromUtf8(row.clicked));
        ASSERT_TRUE(PLMWaitFor([&] { return folderName(left) == row.folderAfter && listed(left); }))
            << folderName(left).toStdString();
        EXPECT_TRUE(PLMWaitFor([&] { return selectedName(left) == QLatin1String(row.selectedAfter); }))
            << selectedName(left).toStdString();
    }
}

// Return takes the double click's rule, so a process row opens nothing, as a
// double click on it does.
TEST_F(PLMMainWindowTest, ReturnInTheProcessViewerOpensNothing)
{
    // Running sleep through a link with an unusual name gives the process a name that no other row
    // should match, so the selection finds just this one.
    tree.link("plmopenrow", QStringLiteral("/bin/sleep"));
    QProcess sleeper;
    sleeper.start(tree.path("plmopenrow"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted());
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    left->goToURL(PLMProcessProvider::processesURL());
    ASSERT_TRUE(PLMWaitFor([&] {
        if (!left->isProcessViewer() || !listed(left)) {
            return false;
        }
        // The process may not be in the first listing, so the selection is made afresh on each
        // poll until exactly one row matches.
        PLMTestDeselectAll(*left);
        PLMTestSelectMatching(*left, QStringLiteral("plmopenrow"));
        return left->selectedURLs().size() == 1;
    }));
    const QUrl shown = left->currentURL();
    const QString status = controller->statusRow()->message();
    EXPECT_TRUE(keyDown(*controller, Qt::Key_Return, {}, QStringLiteral("\r")));
    // Nothing should happen, so the wait is expected to run out: for 1.5 seconds neither an alert
    // nor a new status message may appear.
    EXPECT_FALSE(PLMWaitFor(
        [&] { return PLMVisibleAlert() != nullptr || controller->statusRow()->message() != status; }, 1500ms));
    EXPECT_EQ(left->currentURL(), shown);
    sleeper.kill();
    sleeper.waitForFinished();
}

TEST_F(PLMMainWindowTest, HomeAndEndThroughTheWindowSkipTheParentEntry)
{
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    ASSERT_EQ(namesOf(left->items()), (QStringList{"..", "alpha", "beta", "delta.txt", "gamma.txt"}));
    struct Case {
        const char *name;
        QList<qsizetype> before;
        int key;
        Qt::KeyboardModifiers modifiers;
        QList<qsizetype> after;
    };
    // Rows 1 to 4 are the real entries and row 0 is the parent. Shift extends from the primary
    // row, so Shift+Home from 3 gives 1, 2 and 3, while from the parent entry it gives only 1,
    // because ".." must not end up in an extended selection.
    const Case cases[] = {
        {"Home from the end", {4}, Qt::Key_Home, {}, {1}},
        {"Home from the parent entry", {0}, Qt::Key_Home, {}, {1}},
        {"Ctrl+Left is Home", {3}, Qt::Key_Left, Qt::ControlModifier, {1}},
        {"End", {0}, Qt::Key_End, {}, {4}},
        {"Ctrl+Right is End", {1}, Qt::Key_Right, Qt::ControlModifier, {4}},
        {"Shift+Home extends from the primary row", {3}, Qt::Key_Home, Qt::ShiftModifier, {1, 2, 3}},
        {"Shift+Home from the parent entry", {0}, Qt::Key_Home, Qt::ShiftModifier, {1}},
        {"Shift+End extends from the primary row", {2}, Qt::Key_End, Qt::ShiftModifier, {2, 3, 4}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        PLMTestUserSelectsRows(*left, row.before);
        // Confirms the starting rows, so that a failure afterwards points to the key and not to
        // the setup.
        ASSERT_EQ(PLMTestSelectedRows(*left), row.before);
        EXPECT_TRUE(keyDown(*controller, row.key, row.modifiers));
        EXPECT_EQ(PLMTestSelectedRows(*left), row.after);
    }

    // A folder holding nothing but the parent entry selects it.
    left->goToURL(QUrl::fromLocalFile(tree.path("alpha/inner") + u'/'));
    ASSERT_TRUE(PLMWaitFor([&] { return folderName(left) == QLatin1String("inner") && listed(left); }));
    ASSERT_EQ(namesOf(left->items()), QStringList{".."});
    EXPECT_TRUE(keyDown(*controller, Qt::Key_Home));
    EXPECT_EQ(PLMTestSelectedRows(*left), QList<qsizetype>{0});
}

// The pane's priority handler takes the delete and restore keys as commands and the boundary keys
// as movement, and leaves a plain letter unclaimed. It is called directly, so nothing earlier in
// the chain can answer in its place.
TEST_F(PLMMainWindowTest, PanePriorityCommandsComeBeforeBoundaryNavigation)
{
    auto controller = makeWindow();
    QList<PLMCommand> performed;
    QObject::connect(controller.get(), &PLMMainWindowController::commandPerformed,
                     [&](PLMCommand command) { performed.append(command); });
    QKeyEvent f8 = press(Qt::Key_F8);
    EXPECT_TRUE(controller->commandWindow()->handlePanePriorityKeyEvent(&f8));
    QKeyEvent shiftF8 = press(Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_TRUE(controller->commandWindow()->handlePanePriorityKeyEvent(&shiftF8));
    QKeyEvent restore = press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(controller->commandWindow()->handlePanePriorityKeyEvent(&restore));
    // The three events must arrive in the order pressed, with Shift turning Delete into
    // ForceDelete.
    EXPECT_EQ(performed,
              (QList<PLMCommand>{PLMCommand::Delete, PLMCommand::ForceDelete, PLMCommand::RestoreFromTrash}));
    QKeyEvent end = press(Qt::Key_End);
    EXPECT_TRUE(controller->commandWindow()->handlePanePriorityKeyEvent(&end));
    EXPECT_EQ(selectedName(controller->leftPane()), QStringLiteral("gamma.txt"));
    QKeyEvent letter = press(Qt::Key_Q, {}, QStringLiteral("q"));
    EXPECT_FALSE(controller->commandWindow()->handlePanePriorityKeyEvent(&letter));
}

// A quick action and a template share one shortcut, written as "Opt+K" and "opt+k" to show that
// case makes no difference. The quick action wins while it exists, and the template gets the key
// once the action is removed.
TEST_F(PLMMainWindowTest, QuickActionBeforeTemplate)
{
    auto controller = makeWindow();
    QList<PLMCommand> commands;
    QObject::connect(controller.get(), &PLMMainWindowController::commandPerformed,
                     [&](PLMCommand command) { commands.append(command); });
    PLMNewFileTemplateStore::sharedStore().replaceTemplates(
        {{QStringLiteral("Note"), QStringLiteral("t1"), {}, QStringLiteral("opt+k"), false}});
    PLMQuickAction zip;
    zip.identifier = QStringLiteral("q1");
    zip.name = QStringLiteral("Zip");
    zip.target = QStringLiteral("zip");
    zip.shortcut = QStringLiteral("Opt+K");
    PLMQuickActionStore::sharedStore().replaceActions({zip});
    // Their keys are the window's shortcuts.
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_K, Qt::AltModifier, QStringLiteral("k")));
    EXPECT_EQ(commands, QList<PLMCommand>{PLMCommand::RunQuickAction});

    PLMQuickActionStore::sharedStore().replaceActions({});
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_K, Qt::AltModifier, QStringLiteral("k")));
    EXPECT_EQ(commands.last(), PLMCommand::NewFileFromTemplate);
    // The template's name sheet.
    const auto sheet = [&]() -> QMessageBox * {
        for (QMessageBox *alert : controller->window()->findChildren<QMessageBox *>()) {
            if (alert->isVisible()) {
                return alert;
            }
        }
        return nullptr;
    };
    // The sheet may appear after the key call has returned. The helper returns null until then,
    // and again once the sheet is dismissed, so it serves for both waits.
    ASSERT_TRUE(PLMWaitFor([&] { return sheet() != nullptr; }));
    EXPECT_EQ(sheet()->text(), QStringLiteral("New Note"));
    PLMAlertButtons(sheet()).last()->click();
    ASSERT_TRUE(PLMWaitFor([&] { return sheet() == nullptr; }));
    // Empties the shared store, as was done for the quick actions above, so that Alt+K is free for
    // the tests that follow.
    PLMNewFileTemplateStore::sharedStore().replaceTemplates({});
    EXPECT_FALSE(keyDown(*controller, Qt::Key_K, Qt::AltModifier, QStringLiteral("k")));
}

namespace {

// A desktop entry of the temporary XDG_DATA_HOME, the default for text
// files, whose handler writes the arguments it gets to a record file.
class RecordingHandler
{
public:
    RecordingHandler()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        m_record = m_tree.path(QStringLiteral("record"));
        const QString handler = m_tree.path(QStringLiteral("handler.sh"));
        // The script writes one argument per line to a ".part" file and then renames it. A rename
        // within one folder happens in a single step, so a polling reader finds either no record
        // or a complete one, never half a line.
        m_tree.file(QStringLiteral("handler.sh"),
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(m_record) + ".part'\nmv '"
                        + QFile::encodeName(m_record) + ".part' '" + QFile::encodeName(m_record) + "'\n",
                    {.mode = 0700});
        // The %F field makes the launcher pass local paths rather than URLs, which is why the test
        // can compare the record with a plain path.
        write(data + QStringLiteral("/applications/plm-window-test-handler.desktop"),
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(handler)
                  + " %F\nMimeType=text/plain;\n");
        write(config + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=plm-window-test-handler.desktop\n");
    }

    // Empty until the handler has run, so a caller can poll it. Trimming removes the line break
    // the script puts after the argument.
    QString recorded() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

private:
    // A separate function returning void, because a fatal assertion cannot be used in the
    // constructor that calls it.
    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    PLMTestTree m_tree;
    QString m_record;
};

} // namespace

TEST_F(PLMMainWindowTest, EnterOnALocalFileOpensItThroughTheHelper)
{
    // The handler has to be registered before the file is opened, as it is what makes this script
    // the default for text files.
    RecordingHandler handler;
    auto controller = makeWindow();
    EXPECT_TRUE(keyDown(*controller, Qt::Key_End));
    ASSERT_EQ(selectedName(controller->leftPane()), QStringLiteral("gamma.txt"));
    EXPECT_TRUE(keyDown(*controller, Qt::Key_Return, {}, QStringLiteral("\r")));
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Opening gamma.txt"));
    // The handler runs in another process, so the wait is long. The status above is checked
    // without waiting because it is set during the key press itself.
    ASSERT_TRUE(PLMWaitFor([&] { return !handler.recorded().isEmpty(); }, 20s));
    EXPECT_EQ(handler.recorded(), tree.path(QStringLiteral("gamma.txt")));
    // The status returns to "Ready" once the helper is done.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Ready"); }, 20s));
}

TEST_F(PLMMainWindowTest, AFileWithNoApplicationOffersOpenWith)
{
    auto controller = makeWindow();
    PLMNoApplicationsEnvironment noApplications;
    EXPECT_TRUE(keyDown(*controller, Qt::Key_End));
    ASSERT_EQ(selectedName(controller->leftPane()), QStringLiteral("gamma.txt"));
    EXPECT_TRUE(keyDown(*controller, Qt::Key_Return, {}, QStringLiteral("\r")));
    const auto visibleAlert = [&]() -> QMessageBox * {
        for (QMessageBox *alert : controller->window()->findChildren<QMessageBox *>()) {
            if (alert->isVisible()) {
                return alert;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(PLMWaitFor([&] { return visibleAlert() != nullptr; }, 20s));
    QMessageBox *alert = visibleAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("No application is set to open “gamma.txt”."));
    QStringList titles;
    for (const QAbstractButton *button : PLMAlertButtons(alert)) {
        titles.append(button->text());
    }
    // Fatal, since the click below picks the first button by position and must be sure that it is
    // "Open With…".
    ASSERT_EQ(titles, (QStringList{QStringLiteral("Open With…"), QStringLiteral("Cancel")}));
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Ready"));

    PLMAlertButtons(alert).first()->click();
    // Searches the top-level widgets because the chooser is a window of its own, unlike the alert,
    // which is found among the main window's children. The cast on null gives both return
    // statements the same type, which the lambda needs.
    const auto chooser = [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<PLMApplicationChooser *>(widget); found && found->isVisible()) {
                return found;
            }
        }
        return static_cast<PLMApplicationChooser *>(nullptr);
    };
    ASSERT_TRUE(PLMWaitFor([&] { return chooser() != nullptr; }));
    chooser()->close();
}

TEST_F(PLMMainWindowTest, FeedbackButtonOnlyWithAConfiguredPage)
{
    auto controller = makeWindow();
    // The button exists whether or not there is a page, and only its visibility differs, so the
    // check holds for either configuration.
    ASSERT_NE(controller->statusRow()->feedbackButton(), nullptr);
    // The test build configures no page; a placeholder address must not show.
    EXPECT_EQ(controller->statusRow()->feedbackButton()->isVisible(), !PLMFeedbackPageURL().isEmpty());
}

TEST_F(PLMMainWindowTest, StatusFlashesAndNewerFlashesTakeOver)
{
    auto controller = makeWindow();
    const quint64 before = controller->statusRow()->flashGeneration();
    controller->setStatusMessage(QStringLiteral("one"));
    controller->setStatusMessage(QStringLiteral("two"));
    // Each flashing message raises the generation by one, even when it replaces a flash still in
    // progress. The quiet message below changes the text and leaves the number alone.
    EXPECT_EQ(controller->statusRow()->flashGeneration(), before + 2);
    controller->statusRow()->setMessage(QStringLiteral("quiet"), PLMStatusRow::Flash::No);
    EXPECT_EQ(controller->statusRow()->flashGeneration(), before + 2);
    // Read before the event loop runs again, while the text still has its resting colour. The two
    // waits then need it to change and to come back.
    const QColor rest = controller->statusRow()->textColor();
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusRow()->textColor() != rest; }, 2s));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusRow()->textColor() == rest; }, 3s));
    // Long messages are cut: 100 characters go in and 80 remain.
    controller->setStatusMessage(QString(100, u'x'));
    EXPECT_EQ(controller->statusMessage().size(), 80);
}

TEST_F(PLMMainWindowTest, ToolWindowsStayUntilTheyClose)
{
    auto controller = makeWindow();
    // QPointer turns null when its object is deleted, so the test can watch the lifetime of the
    // controllers without owning them.
    QPointer<PLMWindowController> first(new PLMWindowController(new QWidget));
    QPointer<PLMWindowController> second(new PLMWindowController(new QWidget));
    controller->keepUtilityWindow(first);
    controller->keepUtilityWindow(second);
    ASSERT_EQ(controller->utilityWindows().size(), 2);
    EXPECT_TRUE(first->window()->isVisible());

    first->window()->close();
    // The closed window leaves the list at once, while its controller may be deleted later by the
    // event loop, hence the wait on the next line.
    EXPECT_EQ(controller->utilityWindows(), QList<QPointer<PLMWindowController>>{second});
    ASSERT_TRUE(PLMWaitFor([&first] { return first.isNull(); }));
    EXPECT_FALSE(second.isNull());
    controller.reset();
    EXPECT_TRUE(second.isNull()) << "the main window owns what it keeps";
}
