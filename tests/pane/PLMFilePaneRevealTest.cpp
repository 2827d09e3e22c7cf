// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMScriptedProvider.h"

#include <gtest/gtest.h>

// Checks where a pane goes, and what it selects, when it moves up, reveals a URL or opens an item.
// Listings come from a scripted provider, so the address can be checked as soon as a move is made
// and the selection once the test has answered the request. The order matters: answerLast serves
// the latest request, so the move has to come before its listing. What to select after a move is
// kept as a pending reveal URL, which must belong to the folder being listed.
TEST(PLMFilePaneReveal, GoingUpSelectsTheFolderJustLeft)
{
    PLMPaneHarness harness(fileURL("/data/a/b"));
    auto &pane = *harness.pane;
    pane.reveal().goToParentFolder();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/a/"));
    harness.local().answerLast(PLMFolderListing("/data/a", {"b", "c"}));
    EXPECT_EQ(selectedNames(pane), QStringList{"b"});

    // Entered through a link: up returns to the folder holding the link,
    // until another navigation of the tab clears that.
    PLMItem link = *PLMItem::itemWithName("l", fileURL("/data/links/l"), PLMItemKindLink, 0, {}, {}, {});
    link.resolvedDirectoryURL = fileURL("/real/target");
    pane.goToURL(fileURL("/data/links"));
    pane.reveal().goToDirectoryItem(link);
    pane.reveal().goToParentFolder();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/links"));
    pane.reveal().goToDirectoryItem(link);
    pane.goToURL(fileURL("/data/links/l"), {}); // same location, no override
    pane.reveal().goToParentFolder();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/links/"));

    // At the root nothing happens; the flattened view is only left.
    pane.reveal().goToRootFolder();
    const QUrl root = pane.currentURL();
    pane.reveal().goToParentFolder();
    EXPECT_EQ(pane.currentURL(), root);
    pane.goToURL(fileURL("/data/x"));
    pane.listing().setFlattenHierarchy(true);
    pane.reveal().goToParentFolder();
    EXPECT_FALSE(pane.isFlattened());
    EXPECT_EQ(pane.currentURL(), fileURL("/data/x"));
}

TEST(PLMFilePaneReveal, ArchivesAndRevealing)
{
    // Going up inside an archive drops the last entry and reveals it in the same archive. From the
    // archive's root it leaves for the folder holding the archive file and reveals that file.
    const struct {
        const char *name;
        QUrl from;
        QUrl expected;
        QUrl reveal;
    } cases[] = {
        {"inside an archive", QUrl("plm-archive://browse/docs/old?archive=/data/z.zip"),
         QUrl("plm-archive://browse/docs?archive=/data/z.zip"),
         QUrl("plm-archive://browse/docs/old?archive=/data/z.zip")},
        {"the archive root", QUrl("plm-archive://browse/?archive=/data/z.zip"), fileURL("/data/"),
         fileURL("/data/z.zip")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A new harness for each row keeps a pending reveal from the previous case out of this
        // one.
        PLMPaneHarness harness;
        auto &pane = *harness.pane;
        pane.goToURL(row.from);
        pane.reveal().goToParentFolder();
        EXPECT_EQ(PLMPaneReveal::pendingRevealURLBelongsToURL(row.reveal, pane.currentURL()), true);
        EXPECT_EQ(pane.listing().pendingRevealURL(), row.reveal);
        // Compares paths only. The archive's own location sits in the query, so the belongs check
        // above is the one that sees whole URLs.
        EXPECT_EQ(pane.currentURL().path(), row.expected.path());
    }
    // Cuts the last component from an entry path. A single component has no parent entry, so "a"
    // gives an empty string.
    EXPECT_EQ(PLMPaneReveal::parentArchiveEntryPathForEntryPath("a/b/c"), QStringLiteral("a/b"));
    EXPECT_EQ(PLMPaneReveal::parentArchiveEntryPathForEntryPath("a"), QString());
    // Entry "x" would sit directly in an archive root, but the two URLs name different archives,
    // so the reveal must not carry over.
    EXPECT_FALSE(PLMPaneReveal::pendingRevealURLBelongsToURL(QUrl("plm-archive://browse/x?archive=/data/y.zip"),
                                                             QUrl("plm-archive://browse/?archive=/data/z.zip")));
    // Agent locations: the root shows projects, a project shows chats.
    const QUrl codexRoot("plm-codex://codex/");
    const QUrl project("plm-codex://codex/project/L3dvcmsvYXBw");
    const QUrl chat("plm-codex-chat://thread/t1");
    // Belonging means being a direct child: a chat belongs to its project but not to the root two
    // levels up. A location does not belong to itself, nor a parent to its child.
    const struct {
        QUrl reveal, listed;
        bool belongs;
    } agentRows[] = {
        {project, codexRoot, true}, {chat, project, true},       {chat, codexRoot, false},
        {project, project, false},  {codexRoot, project, false},
    };
    for (const auto &row : agentRows) {
        EXPECT_EQ(PLMPaneReveal::pendingRevealURLBelongsToURL(row.reveal, row.listed), row.belongs)
            << row.reveal.toString().toStdString() << " in " << row.listed.toString().toStdString();
    }

    // Revealing in the folder shown selects at once and focuses; elsewhere
    // it goes there and selects when the listing arrives.
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    pane.reloadSelectingDefault({.selectDefault = true});
    harness.local().answerLast(PLMFolderListing("/data/start", {"a", "b"}));
    // Note the request count and clear the recorded calls, so that the checks below see just what
    // the reveal itself causes.
    const size_t requests = harness.local().requests.size();
    harness.delegate.calls.clear();
    pane.reveal().revealURL(fileURL("/data/start/b"));
    EXPECT_EQ(selectedNames(pane), QStringList{"b"});
    EXPECT_EQ(harness.local().requests.size(), requests) << "no reload";
    EXPECT_TRUE(harness.delegate.calls.contains("active"));
    // The target lies in another folder, so the reveal navigates there and "c" can be selected
    // only after the listing is answered.
    pane.reveal().revealURL(fileURL("/data/other/c"));
    harness.local().answerLast(PLMFolderListing("/data/other", {"a", "c"}));
    EXPECT_EQ(selectedNames(pane), QStringList{"c"});
    // A connection URL is not followed here: the pane stays in the folder it was showing.
    pane.reveal().revealURL(QUrl("plm-connection://srv/x"));
    EXPECT_EQ(pane.currentURL().path(), QStringLiteral("/data/other/"));
}

TEST(PLMFilePaneReveal, DoubleClick)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    pane.reloadSelectingDefault({.selectDefault = true});
    // The folder is added separately with an explicit kind, because opening an item depends on
    // what it is: a plain file, an archive or a folder.
    PLMItemList items = PLMFolderListing("/data/start", {"photo.jpg", "pack.zip"});
    items.append(PLMItem::itemWithName("sub", fileURL("/data/start/sub"), PLMItemKindFolder, 0, {}, {}, {}));
    harness.local().answerLast(items);

    // Stands in for a double click by selecting the item without scrolling and then opening the
    // primary item, so the named row must already be listed.
    const auto doubleClick = [&](const QString &name) {
        pane.selection().restoreForURLs({name == ".." ? fileURL("/data") : fileURL("/data/start/" + name)},
                                        PLMPaneSelectionModel::Scroll::No);
        pane.reveal().openPrimaryItem();
    };
    // Opening an ordinary file leaves the pane where it is, whereas the archive below is entered
    // like a folder.
    doubleClick("photo.jpg");
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));
    doubleClick("pack.zip");
    EXPECT_EQ(pane.currentURL().scheme(), QStringLiteral("plm-archive"));
    pane.goToURL(fileURL("/data/start"));
    // Coming back makes a new request, which needs its own answer before "sub" can be selected.
    harness.local().answerLast(items);
    doubleClick("sub");
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start/sub"));
    // The folder is empty, so going up must work with no ordinary items in the list.
    harness.local().answerLast(PLMFolderListing("/data/start/sub", {}));
    doubleClick("..");
    EXPECT_EQ(pane.currentURL().path(), QStringLiteral("/data/start/"));

    pane.goToURL(QUrl("plm-process://processes"));
    // Read the address back from the pane, so the comparison does not depend on how it writes the
    // URL. Opening the primary item here must not navigate.
    const QUrl processes = pane.currentURL();
    pane.reveal().openPrimaryItem();
    EXPECT_EQ(pane.currentURL(), processes);
}
