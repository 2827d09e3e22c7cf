// SPDX-License-Identifier: GPL-3.0-or-later
// What a main window keeps between windows and runs: its tabs, named
// workspaces, and the command palette that runs anything by name.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMWorkspaceStore.h"
#include "features/palette/PLMCommandPaletteWindow.h"
#include "features/palette/PLMMainWindowPalette.h"
#include "features/workspaces/PLMMainWindowWorkspaces.h"
#include "features/workspaces/PLMWorkspaceSidebar.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/tabs/PLMTabSessions.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowHooks.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMStableSplitView.h"

#include <QAbstractButton>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Drives real main windows through key presses, clicks and automation calls, and checks the
// outcome in pane URLs, status messages and the shared settings store. Windows hand their tabs to
// later windows through that store, so the order in which windows are made and navigated is part
// of what is tested. The fixture clears the stored records and hotkeys first, then makeWindow()
// builds a window and waits until it has settled. Navigation and alerts finish later than the call
// that starts them, so tests wait for a visible result before going on. The sidebar places test
// needs no window and calls its rule directly.
QUrl folderURL(const QString &path)
{
    // The trailing slash matters because QUrl equality is exact: the same path without it is a
    // different URL, and the comparisons with currentURL() would fail.
    return QUrl::fromLocalFile(path + u'/');
}

bool listed(const PLMPane *pane)
{
    return !pane->isListingInProgress();
}

// Decodes the stored record itself instead of asking a live pane, so a test sees what the next
// window will be given.
QList<QUrl> storedTabs(const char *key)
{
    return PLMTabSessionRecordFromValue(PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(key))).urls;
}

// GoogleTest builds a new fixture object for each test, so every test has its own folder tree and
// may delete from it. The keymap and the settings store are shared by the whole process and have
// to be reset by hand.
class PLMMainWindowSessionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One test rebinds Swap Panes; without this reset its binding would leak into tests that
        // expect the default Ctrl+U.
        PLMKeymap::resetDefaultHotkeys();
        // Tab records left by an earlier test would open in the next window in place of the home
        // folder, and saved workspaces would upset the checks on names and row counts.
        for (const char *key : {PLMLeftPaneTabSessionKey, PLMRightPaneTabSessionKey, PLMWorkspacesSavedKey}) {
            PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(key));
        }
        tree.folder("alpha/inner").folder("beta").file("gamma.txt", "g");
    }

    // A shown window, its panes at `left` and `right` when given.
    std::unique_ptr<PLMMainWindowController> makeWindow(const QString &left = {}, const QString &right = {})
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        // A pane without a path is not navigated, so it shows what the controller itself gave it:
        // the recorded tabs, or home. The restore tests depend on this.
        if (!left.isEmpty()) {
            controller->leftPane()->goToURL(folderURL(left));
        }
        if (!right.isEmpty()) {
            controller->rightPane()->goToURL(folderURL(right));
        }
        controller->showWindow();
        // EXPECT is used because ASSERT returns without a value and cannot compile in a function
        // that returns one. After a timeout the failure is recorded and the window is still
        // returned.
        EXPECT_TRUE(PLMWaitFor([&] {
            return listed(controller->leftPane()) && listed(controller->rightPane())
                && controller->splits()->isPaneSplitReady();
        }));
        return controller;
    }

    PLMTestTree tree;
};

} // namespace

TEST_F(PLMMainWindowSessionsTest, TheLastWindowThatNavigatedGivesTheNextWindowItsTabs)
{
    const QUrl home = folderURL(QDir::homePath());
    {
        // The inner scope destroys this window before the others are made. With no records stored
        // yet, both panes must start at home.
        auto fresh = makeWindow();
        EXPECT_EQ(fresh->leftPane()->currentURL(), home);
        EXPECT_EQ(fresh->rightPane()->currentURL(), home);
    }

    auto first = makeWindow(tree.path("alpha"), tree.path("beta"));
    // Both windows stay open, and the second navigates last, so its tabs must replace the ones the
    // first recorded.
    auto second = makeWindow(tree.root(), tree.path("alpha/inner"));
    second->leftPane()->tabs().newTabWithURL(folderURL(tree.path("beta")));
    ASSERT_TRUE(PLMWaitFor([&] { return second->leftPane()->currentURL() == folderURL(tree.path("beta")); }));
    // The record is waited for separately, since the pane's URL may change before the tabs are
    // stored.
    EXPECT_TRUE(PLMWaitFor([&] { return storedTabs(PLMLeftPaneTabSessionKey).size() == 2; }));
    EXPECT_EQ(storedTabs(PLMLeftPaneTabSessionKey),
              (QList<QUrl>{folderURL(tree.root()), folderURL(tree.path("beta"))}));
    EXPECT_EQ(storedTabs(PLMRightPaneTabSessionKey), QList<QUrl>{folderURL(tree.path("alpha/inner"))});

    // A third window, and one after a restart, which reads the same records.
    auto third = makeWindow();
    EXPECT_EQ(third->leftPane()->tabs().count(), 2);
    // The second tab is current, so the selected tab is restored along with the list.
    EXPECT_EQ(third->leftPane()->currentURL(), folderURL(tree.path("beta")));
    EXPECT_EQ(third->rightPane()->currentURL(), folderURL(tree.path("alpha/inner")));
    // The first window's panes are as they were.
    EXPECT_EQ(first->leftPane()->currentURL(), folderURL(tree.path("alpha")));
}

TEST_F(PLMMainWindowSessionsTest, DamagedTabRecordsLeaveTheHomeTab)
{
    const QUrl home = folderURL(QDir::homePath());
    // Three kinds of damage: no map at all, a map whose "urls" is text instead of a list, and a
    // list whose entries are not URLs.
    const QVariant records[] = {
        QStringLiteral("not a record"),
        QVariantMap{{QStringLiteral("urls"), QStringLiteral("file:///tmp/")}},
        QVariantMap{{QStringLiteral("urls"), QVariantList{1, 2}}, {QStringLiteral("selectedIndex"), 0}},
    };
    for (const QVariant &record : records) {
        SCOPED_TRACE(record.toString().toStdString());
        // The record has to be in place before the window is made, because that is when the tabs
        // are restored.
        PLMSettingsStore::sharedStore().setLayoutValue(record, QLatin1String(PLMLeftPaneTabSessionKey));
        auto window = makeWindow();
        // A damaged record must still leave one usable tab, not an empty pane.
        EXPECT_EQ(window->leftPane()->tabs().count(), 1);
        EXPECT_EQ(window->leftPane()->currentURL(), home);
    }
}

TEST_F(PLMMainWindowSessionsTest, CommandPaletteFiltersAndRunsFromItsKey)
{
    auto window = makeWindow(tree.path("alpha"), tree.path("beta"));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier));
    PLMCommandPaletteWindow *palette = PLMCommandPaletteWindowOf(*window);
    ASSERT_TRUE(palette);
    EXPECT_TRUE(palette->isVisible());
    const QList<PLMCommandPaletteItem> all = palette->shownItems();
    ASSERT_FALSE(all.isEmpty());
    // With nothing typed the list starts with the commands in keymap order. An identifier is
    // "command." followed by the command's numeric value.
    EXPECT_EQ(all.first().identifier, QStringLiteral("command.%1").arg(qint64(PLMKeymap::editableCommands().first())));

    // Lower case and an unfinished word must still find "Swap Panes", and as the first row, since
    // Return below is expected to run it.
    QTest::keyClicks(palette->searchField(), QStringLiteral("swap pan"));
    ASSERT_FALSE(palette->shownItems().isEmpty());
    EXPECT_EQ(palette->shownItems().first().title, QStringLiteral("Swap Panes"));
    EXPECT_EQ(palette->shownItems().first().detail, QStringLiteral("Ctrl+U"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_FALSE(palette->isVisible());
    // alpha and beta have changed sides, which shows that the command ran and the palette did not
    // merely close.
    EXPECT_TRUE(PLMWaitFor([&] { return window->leftPane()->currentURL() == folderURL(tree.path("beta")); }));
    EXPECT_EQ(window->rightPane()->currentURL(), folderURL(tree.path("alpha")));

    // Escape closes without running anything.
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier));
    // The palette pointer from the first opening is used again: closing hides the window and does
    // not destroy it.
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(palette->isVisible());
    // Running the swap a second time would have brought alpha back to the left.
    EXPECT_EQ(window->leftPane()->currentURL(), folderURL(tree.path("beta")));
}

TEST_F(PLMMainWindowSessionsTest, PaletteDetailsFollowTheKeyBindings)
{
    auto window = makeWindow();
    // Looks a command up by identifier, so a changed title does not matter. "(missing)" keeps an
    // absent command apart from one with an empty detail.
    const auto detailOf = [&](PLMCommand command) {
        for (const PLMCommandPaletteItem &item : PLMCommandPaletteWindowOf(*window)->shownItems()) {
            if (item.identifier == QStringLiteral("command.%1").arg(qint64(command))) {
                return item.detail;
            }
        }
        return QStringLiteral("(missing)");
    };
    // An empty list unbinds the command, and the detail then falls back to a general text instead
    // of a key.
    PLMKeymap::setHotkeys(QStringList{}, PLMCommand::SwapPanes);
    PLMShowCommandPalette(*window);
    PLMCommandPaletteWindow *palette = PLMCommandPaletteWindowOf(*window);
    EXPECT_EQ(detailOf(PLMCommand::SwapPanes), QStringLiteral("Pelmar command"));

    // The binding is written with Mac modifier names and shown with the others: Cmd becomes Ctrl
    // and Opt becomes Alt, with Ctrl first.
    PLMKeymap::setHotkeys(QStringList{QStringLiteral("Opt+Cmd+J")}, PLMCommand::SwapPanes);
    PLMShowCommandPalette(*window);
    // The second call reuses the same palette window but must refresh its rows, or the detail
    // would still be the fallback text.
    EXPECT_EQ(PLMCommandPaletteWindowOf(*window), palette);
    EXPECT_EQ(detailOf(PLMCommand::SwapPanes), QStringLiteral("Ctrl+Alt+J"));
}

TEST_F(PLMMainWindowSessionsTest, AWorkspaceSavedFromItsKeyOpensByName)
{
    auto window = makeWindow(tree.path("alpha"), tree.path("beta"));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier));
    // The key press returns while the alert is still open, so the test can fill in the name field
    // itself.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *sheet = PLMVisibleAlert();
    EXPECT_EQ(sheet->text(), QStringLiteral("Save Dual-Pane Workspace"));
    auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("PLMWorkspaceNameField"));
    ASSERT_TRUE(field);
    // The suggested name is built from the two folder names, left pane first.
    EXPECT_EQ(field->text(), QStringLiteral("alpha - beta"));
    // The blanks around the name must be gone from both the status message and the stored name.
    field->setText(QStringLiteral("  Review  "));
    PLMAlertButtons(sheet).first()->click();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Workspace saved: Review"));
    EXPECT_EQ(window->automation()->workspaceNames(), QStringList{QStringLiteral("Review")});

    // Elsewhere, with the right pane's folder gone meanwhile.
    window->leftPane()->goToURL(folderURL(tree.root()));
    window->rightPane()->goToURL(folderURL(tree.path("alpha/inner")));
    // Folders and active pane now all differ from the saved state, so each check after opening
    // proves that something was restored.
    window->setActivePane(window->rightPane());
    ASSERT_TRUE(QDir(tree.path("beta")).removeRecursively());

    // A name must match in full, so "Reviews" does not open "Review". The overlong name is refused
    // too.
    EXPECT_FALSE(window->automation()->openWorkspaceNamedOrIdentifier(QStringLiteral("Reviews")));
    EXPECT_FALSE(window->automation()->openWorkspaceNamedOrIdentifier(QString(257, u'r')));
    // Blanks at the ends and letter case are ignored when the name is looked up.
    ASSERT_TRUE(window->automation()->openWorkspaceNamedOrIdentifier(QStringLiteral("  rEVIEW ")));
    ASSERT_TRUE(PLMWaitFor([&] { return window->statusMessage() == QStringLiteral("Workspace opened: Review"); }));
    EXPECT_EQ(window->leftPane()->currentURL(), folderURL(tree.path("alpha")));
    // The saved folder beta no longer exists, so the right pane goes home while the left still
    // opens alpha.
    EXPECT_EQ(window->rightPane()->currentURL(), folderURL(QDir::homePath()));
    EXPECT_EQ(window->activePane(), window->leftPane());
    // Opening a workspace also updates the tab record, so a new window would start from alpha and
    // not from the folder visited in between.
    EXPECT_EQ(storedTabs(PLMLeftPaneTabSessionKey), QList<QUrl>{folderURL(tree.path("alpha"))});
}

TEST_F(PLMMainWindowSessionsTest, TheSidebarListsWorkspacesAndPlacesAndOpensThemByClick)
{
    auto window = makeWindow(tree.path("alpha"), tree.path("beta"));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_W, Qt::ControlModifier | Qt::MetaModifier));
    PLMWorkspaceSidebar *sidebar = PLMMainWindowWorkspaces::of(*window).sidebar();
    ASSERT_TRUE(sidebar && sidebar->isVisible() && sidebar->isActive());
    // The clicks below are aimed at row rectangles, which are only useful once the outline has
    // been laid out at a real width.
    ASSERT_TRUE(PLMWaitFor([&] { return sidebar->outlineView()->viewport()->width() > 100; }));
    // Saved while the sidebar shows, so that opening it keeps the sidebar.
    ASSERT_TRUE(PLMWorkspaceStore::sharedStore().saveWorkspaceNamed(
        QStringLiteral("Alpha Beta"), PLMMainWindowWorkspaces::of(*window).currentWorkspaceState()));
    // Moves the left pane away from alpha, so that the click on the workspace has a visible
    // effect.
    window->leftPane()->goToURL(folderURL(tree.root()));
    const QStandardItemModel *model = sidebar->model();
    // The rows follow the store's notice; opening a workspace builds them
    // again, so the sections are looked up afresh each time.
    const auto section = [&](int row) { return model->index(row, 0); };
    ASSERT_TRUE(PLMWaitFor([&] { return model->rowCount(section(0)) == 1; }));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(section(0).data().toString(), QStringLiteral("WORKSPACES"));
    EXPECT_EQ(section(1).data().toString(), QStringLiteral("PLACES"));
    EXPECT_EQ(model->index(0, 0, section(0)).data().toString(), QStringLiteral("Alpha Beta"));

    QTreeView *outline = sidebar->outlineView();
    const auto click = [&](const QModelIndex &index) {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the tree view itself.
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(index).center());
    };
    click(model->index(0, 0, section(0)));
    ASSERT_TRUE(PLMWaitFor([&] { return window->statusMessage() == QStringLiteral("Workspace opened: Alpha Beta"); }));
    EXPECT_EQ(window->leftPane()->currentURL(), folderURL(tree.path("alpha")));
    // The saved state includes the sidebar's visibility; it was shown when the workspace was saved
    // and so stays.
    EXPECT_TRUE(sidebar->isVisible());

    // "Home", the first place, shows in the active pane.
    click(model->index(0, 0, section(1)));
    EXPECT_TRUE(PLMWaitFor([&] { return window->activePane()->currentURL() == folderURL(QDir::homePath()); }));

    // Deleting asks first; the list follows the store.
    sidebar->deleteWorkspaceAt(model->index(0, 0, section(0)));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Delete workspace \"Alpha Beta\"?"));
    // The first button is the one that confirms. Only then do the row and the stored workspace go.
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    EXPECT_TRUE(PLMWaitFor([&] { return model->rowCount(section(0)) == 0; }));
    EXPECT_TRUE(PLMWorkspaceStore::sharedStore().workspaces().isEmpty());
}

TEST(PLMSidebarPlacesTest, FavouritesFollowTheFixedPlacesOnceEach)
{
    const QString home = QDir::homePath();
    const QHash<QString, QString> userFolders{{QStringLiteral("DOWNLOAD"), QStringLiteral("/data/dl")}};
    // Of six entries only music and films survive: home and /data/dl repeat fixed places, 4 is not
    // text, and /srv/music/ is /srv/music with a slash.
    const QVariantList favorites{
        QStringLiteral("/srv/music"), home, 4, QStringLiteral("/data/dl"), QStringLiteral("/srv/music/"),
        QStringLiteral("/srv/films")};
    QStringList titles;
    QStringList paths;
    for (const PLMSidebarPlace &place : PLMSidebarPlaces(userFolders, favorites)) {
        titles.append(place.title);
        // The trash has no local path, so its scheme stands in and the list keeps one entry per
        // place.
        paths.append(place.url.isLocalFile() ? place.url.toLocalFile() : place.url.scheme());
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Home"), QStringLiteral("Desktop"), QStringLiteral("Documents"),
                           QStringLiteral("Downloads"), QStringLiteral("Applications"), QStringLiteral("Trash"),
                           QStringLiteral("music"), QStringLiteral("films")}));
    // Index 3 is Downloads, which must follow the user's folder setting and not a fixed path under
    // home.
    EXPECT_TRUE(paths.value(3).startsWith(QStringLiteral("/data/dl")));
    EXPECT_EQ(paths.value(6), QStringLiteral("/srv/music/"));
}

TEST_F(PLMMainWindowSessionsTest, ADetachedTabCarriesItsViewStyleIntoTheNewWindow)
{
    auto window = makeWindow(tree.path("alpha"), tree.path("beta"));
    // Declared outside the hook so that the new window outlives the call and can be examined
    // afterwards.
    std::unique_ptr<PLMMainWindowController> detached;
    PLMMainWindowController::ApplicationHooks hooks;
    // Plays the application's part: it receives the tab's state, builds a window from it and
    // returns true to report that the tab was taken over.
    hooks.openDetachedTabState = [&](const QVariantMap &state) {
        detached = std::make_unique<PLMMainWindowController>();
        detached->setFrameAutosaveName(QString());
        detached->restoreDetachedTabState(state);
        return true;
    };
    PLMMainWindowController::setApplicationHooks(hooks);

    PLMPane *right = window->rightPane();
    // Mode and bar are changed from their defaults before the new tab is opened, so finding them
    // in the other window shows that they travelled with the tab.
    right->viewModes().setMode(PLMViewMode::Icons);
    right->viewStyle().setBarVisible(PLMPaneBar::Stats, false);
    right->tabs().newTabWithURL(folderURL(tree.path("alpha/inner")));
    ASSERT_TRUE(PLMWaitFor([&] { return right->currentURL() == folderURL(tree.path("alpha/inner")); }));
    // Dropped on the pane area's edge: the split names the pane and the tab.
    Q_EMIT window->splits()->paneSplitView()->tabDroppedOnEdge(QStringLiteral("right"), 1, QPointF(400, 300));
    // The hooks are shared by all controllers, and this one refers to a local variable, so it must
    // be removed before the test ends. The drop is handled during the emit, which is why the hook
    // can go right after it.
    PLMMainWindowController::setApplicationHooks({});

    ASSERT_TRUE(detached);
    EXPECT_EQ(right->tabs().count(), 1);
    // The tab came from the right pane but lands in the new window's left one, which is also the
    // active pane.
    EXPECT_EQ(detached->leftPane()->currentURL(), folderURL(tree.path("alpha/inner")));
    EXPECT_EQ(detached->leftPane()->viewModes().mode(), PLMViewMode::Icons);
    EXPECT_FALSE(detached->leftPane()->viewStyle().isBarVisible(PLMPaneBar::Stats));
    EXPECT_EQ(detached->activePane(), detached->leftPane());
}
