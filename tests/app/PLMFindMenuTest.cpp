// SPDX-License-Identifier: GPL-3.0-or-later
// The Edit menu's "Find Files…" opens the Find window on the frontmost main
// window's active pane folder, as its key and toolbar button do.
#include "app/AppDelegate.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMMenuBar.h"
#include "features/find/PLMFindWindowController.h"
#include "pane/PLMPane.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"

#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Sets up a delegate with its menus and one main window, moves the active pane to a test folder,
// triggers the Edit menu's item and checks the root folder in the window that opens. The item is
// found by a depth-first search that compares only the text before the tab, so the shortcut does
// not matter, and gives null if nothing matches; an entry with a submenu is searched but never
// returned itself.
QAction *findItem(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            if (QAction *found = findItem(action->menu(), title)) {
                return found;
            }
        } else if (action->text().section(u'\t', 0, 0) == title) {
            return action;
        }
    }
    return nullptr;
}

TEST(PLMFindMenuTest, TheEditMenuOpensFind)
{
    PLMTestTree tree;
    tree.file("root/a.txt", "a");
    AppDelegate delegate;
    PLMTestApplication::instance()->setDelegate(&delegate);
    delegate.commands()->installMenu();
    PLMMainWindowController *controller
        = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    controller->showWindow();
    controller->activePane()->goToURL(QUrl::fromLocalFile(tree.path("root") + u'/'));
    // The folder has to be fully listed before the item is triggered, since the pane's location is
    // what the Find window should take over.
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->activePane()->isListingInProgress(); }));
    QAction *item = nullptr;
    for (QMenu *menu : delegate.commands()->menuBar()->menus()) {
        if (menu->title() == QStringLiteral("Edit")) {
            item = findItem(menu, QStringLiteral("Find Files…"));
        }
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    PLMFindWindowController *find = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        for (const QPointer<PLMWindowController> &window : controller->utilityWindows()) {
            // Keeps the first match and skips windows of other types, for which the cast gives
            // null.
            find = find ? find : qobject_cast<PLMFindWindowController *>(window.data());
        }
        return find != nullptr;
    }));
    // The pane was sent to the path with a trailing slash, while the field shows it without one.
    EXPECT_EQ(find->controls().rootField->text(), tree.path("root"));
    find->close();
    controller->window()->hide();
    // The delegate is a local of this test and the application object outlives it, so the pointer
    // is cleared before the delegate is destroyed.
    PLMTestApplication::instance()->setDelegate(nullptr);
}

} // namespace
