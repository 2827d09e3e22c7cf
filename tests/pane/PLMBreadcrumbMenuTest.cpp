// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"
#include "pane/chrome/PLMBreadcrumbMenus.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace {
// Checks the breadcrumb menus in two layers. The first tests call the functions that turn listed
// items or resources into menu entries, without a pane. The later ones ask a pane for the menu of
// a segment, answer its folder request by hand through a scripted provider, and look at the
// finished QMenu or at where the pane went. The title helpers reduce entries and menus to string
// lists, with "-" for a separator, so order and grouping are compared in one step.
QStringList titlesOf(const QList<PLMBreadcrumbMenuEntry> &entries)
{
    QStringList titles;
    for (const PLMBreadcrumbMenuEntry &entry : entries) {
        titles << (entry.separator ? QStringLiteral("-") : entry.title);
    }
    return titles;
}

// Looks at the top level only; a submenu appears as its own title, which is why the peer folders
// are read from their submenu separately.
QStringList titlesOf(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return titles;
}

// The kind decides whether the result is a folder, file, link or parent entry; the type text stays
// "folder" in each case.
PLMItemRef folderItem(const QString &parent, const QString &name, PLMItemKind kind = PLMItemKindFolder)
{
    return PLMItem::itemWithName(name, fileURL(parent + u'/' + name), kind, 0, {}, {}, QStringLiteral("folder"));
}
} // namespace

TEST(PLMBreadcrumbMenus, PeerFoldersAreCappedSortedAndMarked)
{
    // 150 folders listed backwards, files, the parent entry and a link that
    // resolves to a folder.
    PLMItemList items;
    items.append(folderItem("/data", "..", PLMItemKindParent));
    // Counting down makes sure that the ascending order expected below comes from sorting and not
    // from the listing.
    for (int number = 150; number >= 1; --number) {
        items.append(folderItem("/data", QStringLiteral("f%1").arg(number)));
        items.append(folderItem("/data", QStringLiteral("file%1.txt").arg(number), PLMItemKindFile));
    }
    // The item is copied out of its shared reference so that its target can be set, then wrapped
    // again for the list.
    PLMItem link = *folderItem("/data", "a-link", PLMItemKindLink);
    link.resolvedDirectoryURL = fileURL("/elsewhere");
    items.append(std::make_shared<PLMItem>(link));

    const QList<PLMBreadcrumbMenuEntry> entries
        = PLMBreadcrumbPeerFolderEntries(items, std::nullopt, fileURL("/data/f10/"));
    ASSERT_EQ(entries.size(), kPLMBreadcrumbPeerFolderLimit);
    // Name order: the link first, digit runs by value.
    EXPECT_EQ(titlesOf(entries).mid(0, 4), (QStringList{"a-link", "f1", "f2", "f3"}));
    // The link and f1 to f99 make 100 entries, so the limit cuts f100 to f150. Sorting by
    // characters would have put f10 and f100 before f2.
    EXPECT_EQ(entries.last().title, "f99");
    int checked = 0;
    for (const PLMBreadcrumbMenuEntry &entry : entries) {
        checked += entry.checked ? 1 : 0;
        EXPECT_EQ(entry.action, PLMBreadcrumbMenuAction::OpenPeer);
    }
    EXPECT_EQ(checked, 1);
    // The link takes index 0, so f10 is at index 10. The current folder is given with a trailing
    // slash and still matches.
    EXPECT_TRUE(entries.at(10).checked) << entries.at(10).title.toStdString();

    // An error replaces the whole list with one disabled row, and its message moves to the tool
    // tip.
    const QList<PLMBreadcrumbMenuEntry> failed
        = PLMBreadcrumbPeerFolderEntries({}, PLMError(5, QStringLiteral("No access")), fileURL("/data/x"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().title, "Could not load folders");
    EXPECT_EQ(failed.first().toolTip, "No access");
    EXPECT_FALSE(failed.first().enabled);

    // The parent entry and plain files do not count as folders, so this listing is as good as
    // empty and gives a disabled placeholder.
    const QList<PLMBreadcrumbMenuEntry> none = PLMBreadcrumbPeerFolderEntries(
        {folderItem("/data", "..", PLMItemKindParent), folderItem("/data", "a.txt", PLMItemKindFile)}, std::nullopt,
        fileURL("/data/x"));
    EXPECT_EQ(titlesOf(none), QStringList{"No folders at this level"});
    EXPECT_FALSE(none.first().enabled);
}

TEST(PLMBreadcrumbMenus, ResourcesKeepSeparatorsAndMarkTheSelectedOne)
{
    const QList<PLMResourceMenuEntry> resources{
        {"Macintosh", fileURL("/")}, {"", QUrl()}, {"USB", fileURL("/media/u/USB")}, {"Trash", QUrl("plmtrash:///")}};
    // The selected index counts the separator too: 2 is USB, not Trash.
    const QList<PLMBreadcrumbMenuEntry> entries = PLMBreadcrumbResourceEntries(resources, 2);
    EXPECT_EQ(titlesOf(entries), (QStringList{"Macintosh", "-", "USB", "Trash"}));
    EXPECT_FALSE(entries.at(0).checked);
    EXPECT_TRUE(entries.at(2).checked);
    EXPECT_EQ(titlesOf(PLMBreadcrumbResourceEntries({}, std::nullopt)), QStringList{"No resources available"});

    // Local locations become plain paths with the blank kept, others keep their whole URL.
    EXPECT_EQ(PLMBreadcrumbPathText(fileURL("/data/a b")), "/data/a b");
    EXPECT_EQ(PLMBreadcrumbPathText(QUrl("plm-connection://srv/docs")), "plm-connection://srv/docs");
    // The parent ends in a slash, whether or not the child did.
    EXPECT_EQ(PLMBreadcrumbPeerParentURL(fileURL("/data/a/")), fileURL("/data/"));
    EXPECT_EQ(PLMBreadcrumbPeerParentURL(QUrl("plm-archive://x/a.zip/in/b")), QUrl("plm-archive://x/a.zip/in/"));
}

TEST(PLMFilePaneBreadcrumbMenus, MenusOfTheSegments)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    // The caller owns the menu it gets. The first segment offers the resources where the later
    // ones offer their peer folders.
    std::unique_ptr<QMenu> first(pane.breadcrumbs()->menuForSegment(0, fileURL("/")));
    ASSERT_TRUE(first);
    EXPECT_EQ(titlesOf(first.get()), (QStringList{"Open Here", "Open in New Tab", "Copy Path", "-", "Resources"}));

    // The count before opening shows that the menu itself starts exactly one listing, and that it
    // is of the parent, not of the segment's own folder.
    const size_t requests = harness.local().requests.size();
    std::unique_ptr<QMenu> menu(pane.breadcrumbs()->menuForSegment(2, fileURL("/data/start/")));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Breadcrumb");
    QMenu *peers = menu->actions().last()->menu();
    ASSERT_NE(peers, nullptr);
    EXPECT_EQ(peers->title(), "Folders at This Level");
    // Until the provider answers, the submenu holds only this placeholder; the answer then fills
    // the same open menu.
    EXPECT_EQ(titlesOf(peers), QStringList{"Loading…"});
    ASSERT_EQ(harness.local().requests.size(), requests + 1);
    EXPECT_EQ(harness.local().requests.back().url, fileURL("/data/"));

    PLMItemList listed{folderItem("/data", "start"), folderItem("/data", "other")};
    harness.local().answerLast(listed);
    // The answer lists "start" first, so this order also shows that the entries were sorted.
    ASSERT_TRUE(PLMWaitFor([&] { return titlesOf(peers) == QStringList{"other", "start"}; }));
    // The segment's own folder is the checked one; triggering its neighbour takes the pane there.
    EXPECT_TRUE(peers->actions().at(1)->isChecked());
    peers->actions().at(0)->trigger();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/other"));

    // A listing that answers after its menu went changes nothing.
    std::unique_ptr<QMenu> late(pane.breadcrumbs()->menuForSegment(1, fileURL("/data/")));
    // The menu has already asked for its listing here, so the answer below arrives for a menu that
    // is gone.
    late.reset();
    harness.local().answerLast(listed);
    // A second menu of the same segment still gets its own answer, here an error.
    std::unique_ptr<QMenu> probe(pane.breadcrumbs()->menuForSegment(1, fileURL("/data/")));
    harness.local().answerLast({}, PLMError(5, QStringLiteral("gone")));
    EXPECT_TRUE(
        PLMWaitFor([&] { return titlesOf(probe->actions().last()->menu()) == QStringList{"Could not load folders"}; }));
}

TEST(PLMFilePaneBreadcrumbMenus, OpenNewTabAndCopyPath)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    // The new tab is selected at once, so the pane's current location is that of the new tab.
    pane.breadcrumbs()->performMenuAction(PLMBreadcrumbMenuAction::OpenInNewTab, fileURL("/data"));
    EXPECT_EQ(pane.tabs().count(), 2);
    EXPECT_EQ(pane.currentURL(), fileURL("/data"));
    // Open stays in the selected tab and only changes its location.
    pane.breadcrumbs()->performMenuAction(PLMBreadcrumbMenuAction::Open, fileURL("/data/start"));
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));
    pane.breadcrumbs()->performMenuAction(PLMBreadcrumbMenuAction::Open, QUrl()); // nothing
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));

    // The clipboard gets the same text as PLMBreadcrumbPathText gives: a path for a local folder,
    // the full URL for a connection.
    pane.breadcrumbs()->performMenuAction(PLMBreadcrumbMenuAction::CopyPath, fileURL("/data/a b"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/data/a b");
    pane.breadcrumbs()->performMenuAction(PLMBreadcrumbMenuAction::CopyPath, QUrl("plm-connection://srv/docs"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "plm-connection://srv/docs");
}
