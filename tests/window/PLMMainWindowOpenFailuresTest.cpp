// SPDX-License-Identifier: GPL-3.0-or-later
// Enter on an item the helper cannot open: the window's alert says why.
#include "pane/PLMPane.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestStoredTabs.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"

#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives an empty name when the pane has no selection, so a check against an expected name fails as
// a plain mismatch and no null reference is followed.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

// The search covers the window's descendants at every depth. Boxes that exist but are hidden are
// left out, so an empty list means that no alert is on screen.
QStringList visibleAlertTexts(const PLMMainWindowController &controller)
{
    QStringList texts;
    for (QMessageBox *alert : controller.window()->findChildren<QMessageBox *>()) {
        if (alert->isVisible()) {
            texts.append(alert->text());
        }
    }
    return texts;
}

TEST(PLMMainWindowOpenFailures, EnterOnAnItemThatCannotBeOpenedSaysWhy)
{
    PLMNoApplicationsEnvironment noApplications;
    PLMForgetStoredTabs();
    PLMTestTree tree;
    tree.folder("links").link("links/gone", tree.path("links/missing.txt"));
    // QFile::link() takes the target first and the link's name second: this makes loop-a point to
    // loop-b before loop-b exists, and the next line closes the circle.
    ASSERT_TRUE(QFile::link(tree.path("links/loop-b"), tree.path("links/loop-a")));
    ASSERT_TRUE(QFile::link(tree.path("links/loop-a"), tree.path("links/loop-b")));
    // Listed after the parent entry: gone, loop-a, loop-b.
    const struct {
        int key;
        const char *item;
        QString alert;
    } cases[] = {
        {Qt::Key_Home, "gone", "“gone” could not be opened because it no longer exists."},
        {Qt::Key_End, "loop-b", "“loop-b” could not be opened because its symbolic links lead in a loop."},
    };
    // Each case gets its own controller, so an alert left open by the first cannot be counted in
    // the second.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        PLMMainWindowController controller;
        controller.setFrameAutosaveName(QString());
        controller.leftPane()->goToURL(QUrl::fromLocalFile(tree.path("links") + u'/'));
        controller.showWindow();
        PLMPane *pane = controller.leftPane();
        // Four rows are the parent entry and the three links. Both conditions matter: a key sent
        // during the listing would act on an incomplete list.
        ASSERT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && pane->items().size() == 4; }));
        // Home is expected to land on “gone”, not on the parent entry listed before it.
        ASSERT_TRUE(PLMTestWindowKeyDown(controller, c.key));
        ASSERT_EQ(selectedName(pane), QLatin1String(c.item));
        EXPECT_TRUE(PLMTestWindowKeyDown(controller, Qt::Key_Return, {}, QStringLiteral("\r")));
        ASSERT_TRUE(PLMWaitFor([&] { return !visibleAlertTexts(controller).isEmpty(); }, 20s));
        // Comparing the whole list also checks that exactly one alert is visible.
        EXPECT_EQ(visibleAlertTexts(controller), QStringList{c.alert});
    }
}

} // namespace
