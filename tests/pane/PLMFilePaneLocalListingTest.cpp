// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

// The real local provider lists a real folder through the pane.
TEST(PLMFilePaneLocalListing, ListsARealFolder)
{
    PLMTestTree tree;
    // The files are created out of order. Expected are the parent entry, then folders, then files
    // by name, without the hidden one.
    tree.file("b.txt", "b").file("a.txt", "a").folder("sub").file(".hidden", "h");
    PLMFilePaneViewController pane(QUrl::fromLocalFile(tree.root()));
    PLMRecordingView view;
    pane.setView(&view);
    pane.reloadSelectingDefault({.selectDefault = true});
    // The listing arrives later through the event loop, so the items may be read only after this
    // wait.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "sub", "a.txt", "b.txt"}));
    // The default selection is the first row, here the parent entry.
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{0});
    EXPECT_EQ(pane.model()->data(pane.model()->index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("a.txt"));

    pane.goToURL(QUrl::fromLocalFile(tree.path("sub")));
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    // An empty folder still offers the way up.
    EXPECT_EQ(PLMNamesOf(pane.items()), QStringList{".."});
    // The view is destroyed before the pane, so the pane must let go of it first.
    pane.setView(nullptr);
}
