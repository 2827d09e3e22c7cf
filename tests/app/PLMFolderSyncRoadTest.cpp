// SPDX-License-Identifier: GPL-3.0-or-later
// Compare & Sync folders through a real main window: command 98 by its key
// (stored "Ctrl+Opt+S", Super+Alt+S here) through the application's key
// routing, and by its Files menu item; a sync by keys changes the disk.
#include "app/PLMMenuBar.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/foldersync/PLMFolderSyncWindowController.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/support/PLMTestAlerts.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// Opens the folder comparison from the main window, first by shortcut and then by menu item, and
// runs a left-to-right mirror in between using only keys inside the tool window. The mirror is
// checked on disk, and the second window is checked for the two pane folders. Setup changes the
// shared settings store and teardown puts it back, so the tests that follow are not affected.
class PLMFolderSyncRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        // The test relies on the default shortcut, so any hotkeys changed earlier are reset before
        // the window opens.
        PLMKeymap::resetDefaultHotkeys();
        // With the trash turned off, extras are removed directly and the test puts nothing into
        // the user's trash.
        PLMSettingsStore::sharedStore().setBool(false, QLatin1String(PLMSettingMoveToTrash));
        tree.file("left/a.txt", "a").file("left/b.tmp", "b").file("right/extra.txt", "e");
        openWindow(QUrl::fromLocalFile(tree.path("left") + u'/'), QUrl::fromLocalFile(tree.path("right") + u'/'));
    }
    void TearDown() override
    {
        PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingMoveToTrash));
        PLMAppWindowTest::TearDown();
    }

    // Lists the comparison windows still kept, whether visible or not; destroyed ones are null and
    // drop out in the cast.
    QList<PLMFolderSyncWindowController *> syncWindows() const
    {
        QList<PLMFolderSyncWindowController *> windows;
        for (const QPointer<PLMWindowController> &kept : controller->utilityWindows()) {
            if (auto *sync = qobject_cast<PLMFolderSyncWindowController *>(kept.data())) {
                windows.append(sync);
            }
        }
        return windows;
    }

    // Checks an item's own label before going into its submenu, and returns null if no level has
    // the title.
    static QAction *menuItem(QMenu *menu, const QString &title)
    {
        for (QAction *item : menu->actions()) {
            if (item->text().section(u'\t', 0, 0) == title) {
                return item;
            }
            if (QAction *found = item->menu() ? menuItem(item->menu(), title) : nullptr) {
                return found;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_F(PLMFolderSyncRoadTest, KeyAndMenuOpenTheWindowAndKeysRunAMirror)
{
    key(Qt::Key_S, Qt::MetaModifier | Qt::AltModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return syncWindows().size() == 1; }));
    PLMFolderSyncWindowController *sync = syncWindows().first();
    // Both are needed: before the first comparison has run there may be no result, even though
    // nothing is being compared.
    ASSERT_TRUE(PLMWaitFor([sync] { return !sync->isComparing() && sync->result(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(sync->window()));

    // Every step by keys inside the window.
    sync->includeField()->setFocus();
    QTest::keyClick(sync->includeField(), Qt::Key_Tab); // on to the exclude field
    ASSERT_EQ(QApplication::focusWidget(), sync->excludeField());
    // Moves the cursor to the end, so the new pattern is added to the existing ones and does not
    // replace them.
    QTest::keyClick(sync->excludeField(), Qt::Key_End);
    QTest::keyClicks(sync->excludeField(), QStringLiteral("; *.tmp"));
    ASSERT_TRUE(PLMWaitFor([sync] {
        // The folders hold a.txt, b.tmp and extra.txt. Excluding *.tmp leaves two entries, so the
        // count shows that the comparison was run again with the new pattern.
        return !sync->isComparing() && sync->options().excludePatterns.contains(QStringLiteral("*.tmp"))
            && sync->result() && sync->result()->entries.size() == 2;
    }));
    sync->modeButton(PLMFolderSyncModeLeftToRight)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    sync->deleteExtrasCheckbox()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    sync->syncButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The sync asks for confirmation first, and Return accepts the alert's default button.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QTest::keyClick(PLMVisibleAlert(), Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([sync] { return sync->statusText().startsWith(QStringLiteral("Sync finished")); },
                           std::chrono::seconds(20)));
    // The three outcomes of the mirror: a.txt is copied, extra.txt is deleted because the left
    // side lacks it, and b.tmp is not copied because it is excluded.
    EXPECT_EQ(tree.read("right/a.txt"), QByteArray("a"));
    EXPECT_FALSE(tree.exists("right/extra.txt"));
    EXPECT_FALSE(tree.exists("right/b.tmp"));

    // The Files menu item opens another window on the panes' folders.
    sync->window()->close();
    QAction *item = nullptr;
    for (QMenu *menu : delegate.commands()->menuBar()->menus()) {
        if (menu->title() == QStringLiteral("Files")) {
            // In Qt menu text a doubled ampersand stands for a literal one, so the search uses the
            // raw form.
            item = menuItem(menu, QStringLiteral("Compare && Sync folders"));
        }
    }
    ASSERT_NE(item, nullptr);
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    item->trigger();
    // Requires exactly one window and that it is visible, so the wait goes on while the closed
    // window is still in the list.
    ASSERT_TRUE(
        PLMWaitFor([this] { return syncWindows().size() == 1 && syncWindows().first()->window()->isVisible(); }));
    PLMFolderSyncWindowController *again = syncWindows().first();
    ASSERT_TRUE(PLMWaitFor([again] { return !again->isComparing() && again->result(); }));
    // cleanPath drops a trailing slash, so the URLs compare equal to the plain tree paths.
    EXPECT_EQ(QDir::cleanPath(again->result()->leftURL.toLocalFile()), tree.path("left"));
    EXPECT_EQ(QDir::cleanPath(again->result()->rightURL.toLocalFile()), tree.path("right"));
}
