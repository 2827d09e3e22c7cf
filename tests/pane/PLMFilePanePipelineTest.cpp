// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/tabs/PLMPaneTabState.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cerrno>

namespace {
// A harness built without a URL starts in this folder: the cancel test below leaves it once and
// expects to come back here. The scripted listings reuse the path so that their row URLs match the
// ones the tests build from it.
const QString kStart = QStringLiteral("/data/start");
const QString kOther = QStringLiteral("/data/other");

} // namespace

// A start URL that is not a local file gives way to the home folder, and the rest of the fresh
// state is read before any listing has been asked for or answered.
TEST(PLMFilePaneState, FreshPaneStartsAtHomeForNonFileURLsWithOneTab)
{
    PLMPaneHarness harness(QUrl(QStringLiteral("plmtrash://root/")));
    const auto &pane = harness.controller();
    EXPECT_TRUE(pane.currentURL().isLocalFile());
    // Both sides must be in the same form to compare equal as text. cleanPath drops a trailing
    // slash, which a folder URL may carry and QDir::homePath() does not.
    EXPECT_EQ(QDir::cleanPath(pane.currentURL().toLocalFile()), QDir::homePath());
    EXPECT_EQ(pane.tabs().count(), 1);
    EXPECT_EQ(pane.tabs().state().tabActivationOrder, QList<qsizetype>{0});
    // Row numbers start at 0, so -1 stands for no anchor.
    EXPECT_EQ(pane.selection().anchorRow(), -1);
    EXPECT_EQ(pane.viewStyle().iconScale(), 1.0);
    EXPECT_EQ(pane.listing().groupingMode(), QStringLiteral("none"));
    EXPECT_EQ(pane.paneIdentifier(), QStringLiteral("pane"));
    EXPECT_EQ(pane.columns().availableIdentifiers().size(), 14);
    // The index is compared with the end of the list, not with a fixed number, so the check says
    // that nothing lies ahead in the history. It would also hold for an empty list, where both
    // sides are -1.
    EXPECT_EQ(pane.history().index(), pane.history().urls().size() - 1);
}

// The result is compared by pointer with the harness's own provider for that kind, so a second
// instance of the right kind would fail. The process and chat schemes give the local provider
// here, although listing a process location goes elsewhere, as the end of the test shows.
TEST(PLMFilePaneState, ProviderChoiceByScheme)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    const struct {
        const char *url;
        PLMProviderKind kind;
    } cases[] = {
        {"file:///data/x", PLMProviderKind::Local},
        {"plmtrash://root/", PLMProviderKind::Trash},
        {"plm-applications://installed/", PLMProviderKind::Applications},
        {"plm-archive://browse/?archive=/a.zip", PLMProviderKind::Archive},
        {"plm-connection://id/", PLMProviderKind::Connection},
        {"plm-device://devices/", PLMProviderKind::Device},
        {"plm-process://processes", PLMProviderKind::Local},
        {"plm-codex-chat://codex/t1", PLMProviderKind::Local},
        {"plm-codex://codex/", PLMProviderKind::Codex},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url);
        PLMProvider *chosen = pane.providerForURL(QUrl(QString::fromLatin1(row.url)));
        EXPECT_EQ(chosen, harness.providers.at(row.kind));
    }
    // The table has already asked for this provider once. Asking again must hand back the same
    // one, so the count of providers made stays at 1.
    pane.providerForURL(QUrl(QStringLiteral("plm-codex://codex/")));
    EXPECT_EQ(harness.providersMade.at(PLMProviderKind::Codex), 1);

    // Only the location is listed by the process viewer's provider.
    EXPECT_EQ(pane.goToURL(QUrl(QStringLiteral("plm-process://processes"))), PLMNavigationOutcome::Navigated);
    // providerForURL gave the local provider for this same URL above, so the request count of the
    // process provider is what proves where the listing went.
    EXPECT_EQ(harness.providers.at(PLMProviderKind::Process)->requests.size(), 1u);
}

// Two reloads leave two open requests, 0 for the older and 1 for the newer. They are answered in
// both orders, because a check that merely lets the last arrival win would pass for one order and
// fail for the other.
TEST(PLMFilePaneListing, OnlyTheNewestAnswerIsApplied)
{
    for (const bool firstAnswersLast : {false, true}) {
        SCOPED_TRACE(firstAnswersLast);
        PLMPaneHarness harness;
        harness.pane->reload();
        harness.pane->reload();
        auto &provider = harness.local();
        ASSERT_EQ(provider.requests.size(), 2u);
        // The newer answer comes first and is applied. The older one then arrives when nothing is
        // awaited any more and must not replace the rows.
        if (firstAnswersLast) {
            provider.answer(1, PLMFolderListing(kStart, {"new"}));
            provider.answer(0, PLMFolderListing(kStart, {"old"}));
        } else {
            provider.answer(0, PLMFolderListing(kStart, {"old"}));
            // The older answer comes while the newer request is still open. It must be dropped,
            // not shown for the time being, so the pane stays empty until request 1 is answered.
            EXPECT_TRUE(harness.pane->items().isEmpty());
            provider.answer(1, PLMFolderListing(kStart, {"new"}));
        }
        // The parent row is part of what PLMFolderListing builds, so one name gives two rows, in
        // the items as well as in the model.
        EXPECT_EQ(PLMNamesOf(harness.pane->items()), (QStringList{"..", "new"}));
        EXPECT_FALSE(harness.pane->isListingInProgress());
        EXPECT_EQ(harness.pane->model()->rowCount(), 2);
    }
}

// The connection and the local folder have separate scripted providers, so the listing that was
// left can still be answered after the new one has begun. Neither its rows nor its delayed loading
// panel may reach the pane.
TEST(PLMFilePaneListing, NavigatingAwayDropsTheFirstAnswerAndItsLoadingPanel)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    pane.goToURL(QUrl(QStringLiteral("plm-connection://server/")));
    pane.goToURL(fileURL(kOther));
    // One second is well past the delay of the loading panel, which the next test places between
    // 200 and 400 ms. A panel left scheduled by the first navigation would have appeared by now.
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(harness.view.overlaysShown.isEmpty());
    harness.providers.at(PLMProviderKind::Connection)->answerLast(PLMFolderListing(kStart, {"remote"}));
    EXPECT_TRUE(pane.items().isEmpty());
    harness.local().answerLast(PLMFolderListing(kOther, {"here"}));
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "here"}));
}

// The two rows for the device list bracket the delay: an answer after 200 ms comes before any
// panel, one after 400 ms comes too late to prevent it. The trash row waits just as long as the
// slow ones and still shows nothing, so the location matters as well as the time.
TEST(PLMFilePaneListing, LoadingPanelOnlyForSlowDeviceAndConnectionListings)
{
    const struct {
        const char *url;
        std::chrono::milliseconds answerAfter;
        QStringList shown;
    } cases[] = {
        {"plm-device://devices/", std::chrono::milliseconds(400), {"Scanning devices..."}},
        {"plm-device://devices/", std::chrono::milliseconds(200), {}},
        {"plm-device://phone/", std::chrono::milliseconds(400), {"Loading device..."}},
        {"plm-connection://server/", std::chrono::milliseconds(400), {"Loading connection..."}},
        {"plmtrash://root/", std::chrono::milliseconds(400), {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url);
        PLMPaneHarness harness;
        const QUrl url(QString::fromLatin1(row.url));
        harness.pane->goToURL(url);
        harness.clock.advance(row.answerAfter);
        EXPECT_EQ(harness.view.overlaysShown, row.shown);
        // The cast holds because the harness hands out scripted providers. Asking the pane for the
        // provider returns the one that already has the open request, so no kind has to be listed
        // in the table.
        auto *provider = static_cast<PLMScriptedProvider *>(harness.pane->providerForURL(url));
        provider->answerLast({});
        // overlaysShown records what has been shown over time, while overlay is what is on screen
        // now. An empty listing is an answer too and must take the panel away.
        EXPECT_TRUE(harness.view.overlay.isEmpty());
    }
}

TEST(PLMFilePaneListing, CancelOnTheLoadingPanelGoesBackOrHome)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    pane.goToURL(QUrl(QStringLiteral("plm-connection://server/")));
    harness.clock.advance(std::chrono::milliseconds(400));
    // The cancel comes at 400 ms, when the panel is up. It must both return to the previous
    // location and remove the panel, without waiting for the provider.
    pane.cancelCurrentLoading();
    EXPECT_EQ(pane.currentURL(), fileURL(kStart));
    EXPECT_TRUE(harness.view.overlay.isEmpty());
    // Cancelling does not stop the scripted provider from answering, so the pane has to recognise
    // the answer as belonging to a location it has left.
    harness.providers.at(PLMProviderKind::Connection)->answerLast(PLMFolderListing(kStart, {"late"}));
    EXPECT_FALSE(PLMNamesOf(pane.items()).contains("late"));

    // This pane has made no navigation before the cancel, so there is no earlier folder to return
    // to and it must end in the home folder.
    PLMPaneHarness fresh(QUrl(QStringLiteral("plm-connection://server/")));
    fresh.controller().cancelCurrentLoading();
    EXPECT_EQ(QDir::cleanPath(fresh.pane->currentURL().toLocalFile()), QDir::homePath());
}

// Which selection a listing ends with: reveal > restore > default > snapshot.
TEST(PLMFilePaneListing, SelectionRestoreOrder)
{
    // Each case switches off the strongest source that is left and keeps the weaker ones on. The
    // four sources point at four different rows, c for reveal, a for restore, the parent row for
    // default and b for the snapshot, so the selected name tells which one won.
    const struct {
        const char *name;
        bool reveal;
        bool restore;
        bool selectDefault;
        QStringList expected;
    } cases[] = {
        {"reveal wins", true, true, true, {"c"}},
        {"restore beats default", false, true, true, {"a"}},
        {"default", false, false, true, {".."}},
        {"snapshot", false, false, false, {"b"}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        pane.reload();
        // A first listing is needed because rowForURL can find b only among listed rows. The
        // selection made on it is the snapshot that the second listing falls back on.
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        pane.selection().userDidChangeSelection({pane.listing().rowForURL(fileURL(kStart + "/b"))});
        if (row.reveal) {
            pane.listing().setPendingRevealURL(fileURL(kStart + "/c"));
        }
        if (row.restore) {
            pane.listing().restoreSelectionAfterNextListing({fileURL(kStart + "/a")});
        }
        pane.reloadSelectingDefault(PLMReloadOptions{.selectDefault = row.selectDefault});
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        EXPECT_EQ(selectedNames(pane), row.expected);
        // Both requests are used up by one listing, even the one that lost. In the first case the
        // restore of a is cleared although c was selected; otherwise it would move the selection
        // at some later reload.
        EXPECT_TRUE(pane.listing().pendingRevealURL().isEmpty());
        EXPECT_FALSE(pane.listing().hasSelectionToRestore());
    }
}

// All weaker sources are set up first: b as the snapshot, a to restore, and the default. The user
// then acts between the request and its answer. Clearing the selection counts as a choice just
// like a click, so the second case must end with nothing selected.
TEST(PLMFilePaneListing, TheUsersSelectionDuringAListingWins)
{
    const struct {
        const char *name;
        QStringList chosen;
    } cases[] = {{"a click", {"c"}}, {"cleared", {}}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        pane.reload();
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        pane.selection().userDidChangeSelection({pane.listing().rowForURL(fileURL(kStart + "/b"))});
        pane.listing().restoreSelectionAfterNextListing({fileURL(kStart + "/a")});
        pane.reloadSelectingDefault(PLMReloadOptions{.selectDefault = true});
        QList<qsizetype> rows;
        for (const QString &name : row.chosen) {
            rows << pane.listing().rowForURL(fileURL(kStart + '/' + name));
        }
        pane.selection().userDidChangeSelection(rows);
        // The calls recorded so far include whatever the user's own changes caused. Clearing them
        // here means that a selection notice found below can come only from applying the listing.
        harness.delegate.calls.clear();
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        EXPECT_EQ(selectedNames(pane), row.chosen);
        EXPECT_FALSE(harness.delegate.calls.contains("selection")) << "a listing sends no selection notice";
    }
}

// Failures fall into three groups. A cancelled listing keeps the rows and says nothing, a refused
// permission empties the pane and explains itself in the status, and any other error, here a
// timeout, empties it and also raises an alert.
TEST(PLMFilePaneListing, ErrorsStatusAndAlert)
{
    const struct {
        const char *name;
        PLMErrorValue error;
        bool keepsRows;
        QString status;
        bool alert;
    } cases[] = {
        {"timed out", PLMErrorValue(PLMURLErrorDomain, PLMURLErrorTimedOut, QStringLiteral("Timed out.")), false,
         "Timed out.", true},
        {"permission (POSIX)", PLMErrorValue::fromErrno(EACCES), false,
         "Pelmar cannot read “start”. You do not have permission to open it.", false},
        {"permission (file domain)", PLMErrorValue(PLMCocoaErrorDomain, PLMFileReadNoPermissionError), false,
         "Pelmar cannot read “start”. You do not have permission to open it.", false},
        {"user cancelled", PLMCancellationError(), true, "", false},
        {"loading cancelled", PLMErrorValue(PLMURLErrorDomain, PLMURLErrorCancelled), true, "", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        pane.reload();
        harness.local().answerLast(PLMFolderListing(kStart, {"a"}));
        // The first listing may have written a status of its own. With that removed, the empty
        // text expected for the cancelled cases shows that the failed reload wrote nothing.
        harness.view.status.clear();
        pane.reload();
        harness.local().answerLast({}, row.error);
        EXPECT_EQ(pane.items().isEmpty(), !row.keepsRows);
        EXPECT_EQ(harness.view.status, row.status);
        EXPECT_FALSE(harness.view.grantVisible);
        // The alert is due exactly 250 ms after the failure: none at 249 ms, one at 250. The cases
        // without an alert go through the same steps, so a late sheet would be caught there too.
        harness.clock.advance(std::chrono::milliseconds(249));
        EXPECT_TRUE(harness.view.sheets.empty());
        harness.clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(harness.view.sheets.size(), row.alert ? 1u : 0u);
        if (row.alert) {
            EXPECT_EQ(harness.view.sheets.front().messageText, QStringLiteral("Could not load start"));
            EXPECT_EQ(harness.view.sheets.front().buttonTitles, (QStringList{"Retry", "Dismiss"}));
        }
    }
}

TEST(PLMFilePaneListing, NoAlertForReloadsWithoutProgress)
{
    PLMPaneHarness harness;
    // With these options a failure is told in the status alone. The second that passes is four
    // times the alert's usual delay, so the sheet is left out and not just late.
    harness.pane->reloadSelectingDefault(PLMReloadOptions{false, false, false});
    harness.local().answerLast({}, PLMErrorValue(PLMURLErrorDomain, PLMURLErrorTimedOut));
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(harness.view.sheets.empty());
    EXPECT_FALSE(harness.view.status.isEmpty());
}

TEST(PLMFilePaneListing, AlertWaitsBehindAnotherSheetAndRetries)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    // The alert would be due after 250 ms but another sheet is open for two seconds. It has to be
    // kept and tried again, not dropped, and must appear within 350 ms once the other sheet has
    // gone.
    harness.view.otherSheetOpen = true;
    pane.reload();
    harness.local().answerLast({}, PLMErrorValue(PLMURLErrorDomain, PLMURLErrorTimedOut));
    harness.clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(harness.view.sheets.empty());
    harness.view.otherSheetOpen = false;
    harness.clock.advance(std::chrono::milliseconds(350));
    ASSERT_EQ(harness.view.sheets.size(), 1u);

    const size_t before = harness.local().requests.size();
    harness.view.respond(PLMPaneSheetResponse{PLMAlertAnswer::FirstButton, {}});
    // Answering the sheet does not list from within the response itself. The new request is made
    // later, within the 350 ms that follow.
    EXPECT_EQ(harness.local().requests.size(), before);
    harness.clock.advance(std::chrono::milliseconds(350));
    EXPECT_EQ(harness.local().requests.size(), before + 1) << "Retry lists again";
    harness.local().answerLast(PLMFolderListing(kStart, {"back"}));
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "back"}));
}

TEST(PLMFilePaneListing, AlertNeverShowsOrRetriesAfterTheUserMovedOn)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    pane.reload();
    harness.local().answerLast({}, PLMErrorValue(PLMURLErrorDomain, PLMURLErrorTimedOut));
    // The user leaves before the 250 ms are over, so the pending alert concerns a folder that is
    // no longer shown and must be given up.
    pane.goToURL(fileURL(kOther));
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(harness.view.sheets.empty());

    // Shown, then the user navigates: the sheet ends as Dismiss; no retry.
    harness.local().answerLast({}, PLMErrorValue(PLMURLErrorDomain, PLMURLErrorTimedOut));
    harness.clock.advance(std::chrono::milliseconds(250));
    ASSERT_EQ(harness.view.sheets.size(), 1u);
    pane.goToURL(fileURL(kStart));
    EXPECT_TRUE(harness.view.sheets.empty());
    // Going back to the start folder makes a request of its own. The count is taken after it, so
    // any further request would be a retry started by the sheet that was closed.
    const size_t requests = harness.local().requests.size();
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(harness.local().requests.size(), requests);
}

TEST(PLMFilePaneListing, ArchivePasswordSheet)
{
    const QUrl archiveURL(QStringLiteral("plm-archive://browse/?archive=/data/secret.zip"));
    // The first two cases differ in how the error is recognised, by the archive password code or
    // by a message about a passphrase with code 1. The last two show that unlocking with an empty
    // field ends like a cancel.
    const struct {
        const char *name;
        PLMErrorValue error;
        PLMPaneSheetResponse response;
        bool relists;
    } cases[] = {
        {"provider code, unlock",
         PLMError(kPLMArchivePasswordError),
         {PLMAlertAnswer::FirstButton, QStringLiteral("pa ss")},
         true},
        {"passphrase fallback, unlock",
         PLMError(1, QStringLiteral("Wrong passphrase")),
         {PLMAlertAnswer::FirstButton, QStringLiteral("x")},
         true},
        {"unlock with an empty field",
         PLMError(kPLMArchivePasswordError),
         {PLMAlertAnswer::FirstButton, QString()},
         false},
        {"cancel", PLMError(kPLMArchivePasswordError), {PLMAlertAnswer::SecondButton, QStringLiteral("x")}, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Passwords are kept in static storage and outlive the harness. Without this reset, the
        // one stored by an earlier case would still be there for the next.
        PLMArchiveLocations::setPassword({}, fileURL("/data/secret.zip"));
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        pane.goToURL(archiveURL);
        auto &archives = *harness.providers.at(PLMProviderKind::Archive);
        archives.answerLast({}, row.error);
        // No time has passed since the answer, so the password sheet comes at once, unlike the
        // error alert with its delay of 250 ms.
        ASSERT_EQ(harness.view.sheets.size(), 1u);
        EXPECT_EQ(harness.view.sheets.front().kind, PLMPaneSheet::Kind::Password);
        EXPECT_EQ(harness.view.sheets.front().informativeText, QStringLiteral("secret.zip"));
        harness.view.respond(row.response);
        EXPECT_EQ(archives.requests.size(), row.relists ? 2u : 1u);
        if (row.relists) {
            // The password is stored under the archive's file URL, not under the browse URL the
            // pane shows, and exactly as typed, with the space inside it kept.
            EXPECT_EQ(PLMArchiveLocations::passwordForArchiveFileURL(fileURL("/data/secret.zip")), row.response.text);
        } else {
            EXPECT_EQ(harness.view.status, QStringLiteral("Archive password required."));
            EXPECT_TRUE(pane.items().isEmpty());
        }
        harness.clock.advance(std::chrono::seconds(1));
        EXPECT_TRUE(harness.view.sheets.empty()) << "no error alert behind the password sheet";
    }
    PLMArchiveLocations::setPassword({}, fileURL("/data/secret.zip"));
}

TEST(PLMFilePaneListing, AnswerDuringRenameIsDroppedAndListedAgainAfter)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    pane.reload();
    harness.local().answerLast(PLMFolderListing(kStart, {"a"}));
    // Row 0 is the parent row, so row 1 is the file a. The rename has to be open before the second
    // answer arrives, because replacing the rows then would pull the edited one away.
    ASSERT_TRUE(pane.rename().beginForRow(1));
    pane.reload();
    harness.local().answerLast(PLMFolderListing(kStart, {"a", "b"}));
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "a"}));
    pane.rename().cancel();
    // The dropped answer is not kept for later. Once the rename ends, the folder is listed afresh
    // after 250 ms, so changes made in the meantime are seen as well.
    const size_t requests = harness.local().requests.size();
    harness.clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(harness.local().requests.size(), requests);
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(harness.local().requests.size(), requests + 1);
}

// 100,000 rows arrive sorted with the parent row first and the default
// selection, twice in a row. How long the GUI thread takes for them is a
// figure of bench/list-view-check on a release build: a sanitized build on a
// busy machine says nothing about it.
TEST(PLMFilePaneListing, LargeListingAppliesWhole)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    QStringList names;
    names.reserve(100'000);
    // The names are made in descending order, so finding file 1.txt right below the parent row
    // cannot come from the order they were given in.
    for (int i = 100'000; i > 0; --i) {
        names << QStringLiteral("file %1.txt").arg(i);
    }
    const PLMItemList listing = PLMFolderListing(kStart, names);

    for (int round = 0; round < 2; ++round) {
        pane.reloadSelectingDefault({.selectDefault = true});
        harness.local().answerLast(listing);
        // Rows are awaited, not expected as soon as answerLast returns. The size is taken from the
        // listing because it holds the parent row too, 100,001 items in all.
        ASSERT_TRUE(PLMWaitFor([&] { return pane.items().size() == listing.size(); }, std::chrono::seconds(60)));
        EXPECT_EQ(pane.items().constFirst()->name, QStringLiteral(".."));
        EXPECT_EQ(pane.items().at(1)->name, QStringLiteral("file 1.txt"));
        EXPECT_EQ(selectedNames(pane), QStringList{".."});
    }
}
