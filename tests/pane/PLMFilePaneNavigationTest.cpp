// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMRemovalNotice.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMDirectoryHistory.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/tabs/PLMPaneTabState.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMLocalPath.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

// Checks how a pane decides where it may go and what it remembers on the way. The first tests
// cover the plain functions underneath: when two URLs are the same place, which volume or service
// a URL belongs to, and where to go once something is removed. The pane tests build on them, since
// history, remembered places and removals are all compared through those identities. The harness
// supplies the pane, a scripted provider that counts listing requests and a delegate that records
// calls.
TEST(PLMLocationIdentity, HistoryIdentity)
{
    // Only /private/var folds into its short form, and only as a whole path component:
    // /private/variable stays apart, as does /private/tmp. Dots and a trailing slash do not
    // matter. Names are compared by bytes, so the byte ff differs from the replacement character
    // that decoding would turn it into.
    const struct {
        QUrl a;
        QUrl b;
        bool same;
    } cases[] = {
        {fileURL("/private/var/folders/x"), fileURL("/var/folders/x"), true},
        {fileURL("/private/var"), fileURL("/var"), true},
        {fileURL("/private/tmp"), fileURL("/tmp"), false},
        {fileURL("/private/variable"), fileURL("/variable"), false},
        {fileURL("/data/a/./b/../c/"), fileURL("/data/a/c"), true},
        {QUrl("plm-connection://srv/a"), QUrl("plm-connection://srv/b"), false},
        {QUrl("plmtrash://root/"), QUrl("plmtrash://root/"), true},
        {PLMFileURLFromBytes("/data/a\xff"), PLMFileURLFromBytes("/data/a\xef\xbf\xbd"), false},
        {PLMFileURLFromBytes("/data/a\xff/./b"), PLMFileURLFromBytes("/data/a\xff/b/", PLMLocalURLKind::Folder), true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.a.toString().toStdString() + " vs " + row.b.toString().toStdString());
        // Only equality of the two identities is checked, so their exact form may change without
        // breaking a row.
        EXPECT_EQ(PLMHistoryIdentityForURL(row.a) == PLMHistoryIdentityForURL(row.b), row.same);
    }
    // An empty URL has an empty identity.
    EXPECT_EQ(PLMHistoryIdentityForURL(QUrl()), QString());

    // The stored history gives back the bytes of a folder that is not UTF-8.
    const QUrl notUtf8 = PLMFileURLFromBytes("/data/a\xff", PLMLocalURLKind::Folder);
    PLMDirectoryHistory history = PLMDirectoryHistory::fromStoredStrings({}, notUtf8);
    // The invalid current location adds nothing, so the single entry can come only from the stored
    // strings.
    const PLMDirectoryHistory restored = PLMDirectoryHistory::fromStoredStrings(history.storedStrings(), QUrl());
    ASSERT_EQ(restored.urls.size(), 1);
    // Comparing the bytes shows that the name did not pass through a lossy text form on its way.
    EXPECT_EQ(PLMCleanLocalPathBytes(restored.urls.first()), QByteArray("/data/a\xff"));
}

TEST(PLMLocationIdentity, ResourceIdentity)
{
    // The volumes lie inside one another and are not sorted by length. The deepest one that
    // contains the path has to win, wherever it stands in the list.
    const QList<QUrl> volumes{fileURL("/"), fileURL("/media/u/USB"), fileURL("/media/u")};
    // USB_old begins like USB but is another folder, so it belongs to /media/u. A connection or a
    // device is told apart by its host, an archive by its file, and the trash is one resource as a
    // whole.
    const struct {
        QUrl url;
        QString identity;
    } cases[] = {
        {fileURL("/media/u/USB/docs"), "file:/media/u/USB"},
        {fileURL("/media/u/USB"), "file:/media/u/USB"},
        {fileURL("/media/u/USB_old/docs"), "file:/media/u"},
        {fileURL("/home/u"), "file:/"},
        {QUrl("plmtrash://root/"), "trash"},
        {QUrl("plm-applications://installed/"), "applications"},
        {QUrl("plm-process://processes"), "process"},
        {QUrl("plm-codex-chat://codex/t"), "codex"},
        {QUrl("plm-connection://srv/a/b"), "connection:srv"},
        {QUrl("plm-device://devices/"), "devices"},
        {QUrl("plm-device://phone/DCIM"), "device:phone"},
        {QUrl("plm-archive://browse/x?archive=/data/a.zip"), "archive:/data/a.zip"},
        {QUrl("plm-archive://browse/"), "archive"},
        {QUrl("https://example.com/"), "https"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url.toString().toStdString());
        EXPECT_EQ(PLMResourceIdentityForURL(row.url, volumes), row.identity);
    }
    EXPECT_TRUE(PLMResourceIdentityForURL(QUrl(), volumes).isEmpty());
}

TEST(PLMLocationIdentity, FlattenScanReachesLocalFoldersOnly)
{
    // Of these only the file URL may be scanned, and an archive is refused even though its file is
    // local.
    const struct {
        const char *url;
        bool scans;
    } cases[] = {
        {"file:///data/b", true},           {"plm-connection://srv/", false},
        {"plmtrash://root/", false},        {"plm-archive://browse/?archive=/a.zip", false},
        {"plm-process://processes", false}, {"plm-device://devices/", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(PLMURLAllowsFlattenScan(QUrl(QString::fromLatin1(row.url))), row.scans);
    }
}

TEST(PLMLocationIdentity, LocationAfterRemoval)
{
    // No expected value means the pane can stay where it is. With /data/a/b and /data/a both
    // removed, the shorter one counts and its parent /data is the answer. /data/a/bc only shares a
    // beginning with the shown folder. An archive is judged by the path of its file, so removing
    // that file or a folder above it counts.
    const struct {
        const char *name;
        QUrl shown;
        QList<QUrl> removed;
        std::optional<QUrl> expected;
    } cases[] = {
        {"shown folder", fileURL("/data/a/b"), {fileURL("/data/a/b")}, fileURL("/data/a")},
        {"the shortest removed ancestor wins",
         fileURL("/data/a/b"),
         {fileURL("/data/a/b"), fileURL("/data/x"), fileURL("/data/a")},
         fileURL("/data")},
        {"other item", fileURL("/data/a/b"), {fileURL("/data/a/c"), fileURL("/data/a/bc")}, std::nullopt},
        {"archive file",
         QUrl("plm-archive://browse/in?archive=/data/z.zip"),
         {fileURL("/data/z.zip")},
         fileURL("/data")},
        {"archive's folder",
         QUrl("plm-archive://browse/in?archive=/data/s/z.zip"),
         {fileURL("/data/s")},
         fileURL("/data")},
        {"archive kept", QUrl("plm-archive://browse/in?archive=/data/z.zip"), {fileURL("/data/y.zip")}, std::nullopt},
        {"nothing removed", fileURL("/data/a"), {}, std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<QUrl> destination = PLMLocationAfterRemovingURLs(row.shown, row.removed);
        // This has to stop the test on a mismatch, because the expected value is read below
        // without another check.
        ASSERT_EQ(destination.has_value(), row.expected.has_value());
        if (destination) {
            // The identity is compared so that a trailing slash on the result does not count as a
            // difference.
            EXPECT_EQ(PLMHistoryIdentityForURL(*destination), PLMHistoryIdentityForURL(*row.expected));
        }
    }
}

TEST(PLMFilePaneNavigation, GateOutcomes)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    // URLs the pane does not show, and the empty one, are turned away before the delegate hears of
    // them.
    EXPECT_EQ(pane.goToURL(QUrl("https://example.com/")), PLMNavigationOutcome::Ignored);
    EXPECT_EQ(pane.goToURL(QUrl("plm-codex://codex/")), PLMNavigationOutcome::Ignored);
    EXPECT_EQ(pane.goToURL(QUrl()), PLMNavigationOutcome::Ignored);
    EXPECT_TRUE(harness.delegate.calls.isEmpty());

    EXPECT_EQ(pane.goToURL(fileURL("/data/a")), PLMNavigationOutcome::Navigated);
    EXPECT_EQ(harness.delegate.calls, QStringList{"navigate"});
    EXPECT_EQ(pane.tabs().state().tabURLs, QList<QUrl>{fileURL("/data/a")});
    // The two entries are the starting folder and the new one.
    EXPECT_EQ(pane.history().urls().size(), 2);
    // On leaving, the old folder is remembered under the resource it belongs to, here the root
    // volume.
    EXPECT_EQ(pane.history().rememberedLocation("file:/", {}), fileURL("/data/start"));

    // Same location: no listing, no history, the override replaced.
    harness.delegate.calls.clear();
    // The number of requests so far is kept, since a visit to the same place must not list it
    // again.
    const size_t requests = harness.local().requests.size();
    // The second argument replaces the parent that the tab leads up to. The final slash does not
    // make this another location.
    EXPECT_EQ(pane.goToURL(fileURL("/data/a/"), fileURL("/data/links")), PLMNavigationOutcome::SameLocation);
    EXPECT_EQ(harness.delegate.calls, (QStringList{"navigate", "active"}));
    EXPECT_EQ(harness.local().requests.size(), requests);
    EXPECT_EQ(pane.history().urls().size(), 2);
    EXPECT_EQ(pane.tabs().state().tabParentOverrideURLs.value(0), fileURL("/data/links"));
    // Going to the same place without an override removes the old one.
    pane.goToURL(fileURL("/data/a"));
    EXPECT_FALSE(pane.tabs().state().tabParentOverrideURLs.contains(0));

    pane.goBack();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));
    EXPECT_TRUE(pane.history().canGoForward());
}

TEST(PLMFilePaneNavigation, LockedTabs)
{
    {
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        // A plain lock keeps the tab at its folder, so the new location opens in a second tab,
        // which is selected.
        pane.tabs().setTabLocked(0, PLMTabLock::Locked);
        EXPECT_EQ(pane.goToURL(fileURL("/data/b")), PLMNavigationOutcome::OpenedInNewTab);
        EXPECT_EQ(pane.tabs().state().tabURLs, (QList<QUrl>{fileURL("/data/start"), fileURL("/data/b")}));
        EXPECT_EQ(pane.tabs().selectedIndex(), 1);
        EXPECT_EQ(pane.currentURL(), fileURL("/data/b"));
    }
    {
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        // This lock lets the pane move within the tab, but the URL stored for the tab stays the
        // one it was locked at.
        pane.tabs().setTabLocked(0, PLMTabLock::LockedAllowingDirectoryChanges);
        EXPECT_EQ(pane.goToURL(fileURL("/data/b")), PLMNavigationOutcome::Navigated);
        EXPECT_EQ(pane.currentURL(), fileURL("/data/b"));
        EXPECT_EQ(pane.tabs().state().tabURLs, QList<QUrl>{fileURL("/data/start")});
    }
}

TEST(PLMFilePaneNavigation, FlatteningIsSwitchedOffWhereItCannotApply)
{
    // A connection keeps the flattened view although PLMURLAllowsFlattenScan refuses it, so the
    // two rules must not be merged.
    const struct {
        const char *url;
        bool keeps;
    } cases[] = {{"file:///data/b", true},
                 {"plm-connection://srv/", true},
                 {"plmtrash://root/", false},
                 {"plm-archive://browse/?archive=/a.zip", false},
                 {"plm-device://devices/", false}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url);
        PLMPaneHarness harness;
        // Flattening is turned on in the starting folder, before the move, and each row gets a new
        // pane so that no setting carries over.
        harness.pane->listing().setFlattenHierarchy(true);
        harness.pane->goToURL(QUrl(QString::fromLatin1(row.url)));
        EXPECT_EQ(harness.pane->isFlattened(), row.keeps);
    }
}

// Following removals: the pane leaves a removed folder for the nearest
// surviving parent, locked or not.
TEST(PLMFilePaneNavigation, FollowsRemovals)
{
    // Each row shows a folder, reports removals and names the folder expected afterwards. In the
    // third row only a neighbour is removed, so the pane has to stay.
    const struct {
        const char *name;
        QUrl shown;
        QList<QUrl> removed;
        bool locked;
        QUrl expected;
    } cases[] = {
        {"shown folder", fileURL("/data/a/b"), {fileURL("/data/a/b")}, false, fileURL("/data/a")},
        {"ancestor", fileURL("/data/a/b"), {fileURL("/data/x"), fileURL("/data/a")}, false, fileURL("/data")},
        {"other item", fileURL("/data/a/b"), {fileURL("/data/a/c")}, false, fileURL("/data/a/b")},
        {"archive file",
         QUrl("plm-archive://browse/in?archive=/data/z.zip"),
         {fileURL("/data/z.zip")},
         false,
         fileURL("/data")},
        {"locked tab", fileURL("/data/a/b"), {fileURL("/data/a/b")}, true, fileURL("/data/a")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        pane.goToURL(row.shown);
        // The tab's start URL is set to the shown folder as well, so that it is affected by the
        // same removal.
        pane.tabs().setTabStartURL(0, row.shown);
        // The lock comes after the move; set earlier, it would have sent the shown folder to a
        // second tab.
        pane.tabs().setTabLocked(0, row.locked ? PLMTabLock::Locked : PLMTabLock::None);
        // Calls from the setup are dropped, so the count below covers only what the removal
        // causes.
        harness.delegate.calls.clear();
        PLMNotifyRemovedURLs(row.removed);
        const QString expected = PLMHistoryIdentityForURL(row.expected);
        // The pane hears of the removal by notice and may react later, hence the wait. Where
        // nothing should change, this is true at once.
        ASSERT_TRUE(PLMWaitFor([&] { return PLMHistoryIdentityForURL(pane.currentURL()) == expected; }));
        // The move stays in the first tab and the lock survives it, unlike an ordinary visit from
        // a locked tab.
        EXPECT_EQ(pane.tabs().selectedIndex(), 0);
        EXPECT_EQ(pane.tabs().state().lockedTabIndexes.contains(0), row.locked);
        if (row.expected != row.shown) {
            EXPECT_EQ(PLMHistoryIdentityForURL(pane.tabs().state().tabStartURLs.value(0)), expected)
                << "a removed start URL follows";
            // In a locked tab the delegate sees two navigate calls, otherwise one.
            EXPECT_EQ(harness.delegate.calls.count("navigate"), row.locked ? 2 : 1);
        }
    }
}

TEST(PLMFilePaneNavigation, ResourceSwitchReturnsToTheLastPlaceVisited)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    // This leaves /data/start for another volume, so that folder is remembered for the root
    // volume.
    pane.goToURL(fileURL("/media/u/USB/photos"));
    // Choosing the root volume leads back to the remembered folder and not to "/" itself. The move
    // also stores the photos folder for the USB volume, which the next choice relies on.
    pane.volumes()->choose(fileURL("/"));
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));
    pane.volumes()->choose(fileURL("/media/u/USB"));
    EXPECT_EQ(pane.currentURL(), fileURL("/media/u/USB/photos"));
}
