// SPDX-License-Identifier: GPL-3.0-or-later
// Navigation: the one gate every change of location passes, the identities
// by which locations are compared and remembered, display names, and the
// history steps navigation records.
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "connections/PLMConnectionStore.h"
#include "core/PLMMountDetection.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMPaneChat.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMCodexChatNames.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "providers/PLMLocalProvider.h"

#include "pane/columns/PLMPaneColumns.h"
#include "platform/PLMDispatch.h"

// Moves the pane to a location and reports how that ended. A refused target returns before
// anything is touched. Otherwise the filter of the place being left is saved, and one of three
// paths follows: the same location is only announced again, a locked tab hands the target to a new
// tab, and otherwise m_currentURL changes, the pane's parts follow and the new content is loaded.
// The history steps and the history menu come through here too.
PLMNavigationOutcome PLMFilePaneViewController::goToURL(const QUrl &target, const QUrl &parentOverrideURL)
{
    if (target.isEmpty() || !PLMNavigationAcceptsURL(target)) {
        return PLMNavigationOutcome::Ignored;
    }
    if (PLMURLIsCodexResource(target) && !PLMConnectionStore::sharedStore().hasCodexConnection()) {
        return PLMNavigationOutcome::Ignored;
    }
    m_listing->endResourceErrorAlert();
    // Taken while currentURL() is still the old location, so the filter is stored under the place
    // being left and can be found on return.
    const QString currentIdentity = PLMHistoryIdentityForURL(currentURL());
    if (!currentIdentity.isEmpty()) {
        m_tabs->setFilterStateOfLocation(currentIdentity, m_instantFilter->stateDictionary());
    }
    m_history->rememberLocation(currentURL(), m_options.mountedVolumeURLs());

    const qsizetype tab = m_tabs->selectedIndex();
    const bool wasProcessViewer = isProcessViewer();
    const bool toProcessViewer = PLMURLIsProcessViewer(target);
    const bool toChat = PLMURLIsCodexChat(target);

    // Flattening ends before the column changes below: its signal restores the ordinary columns,
    // and the process viewer's may then replace them.
    if (m_listing->flattenHierarchy() && PLMURLCannotBeFlattened(target)) {
        m_listing->setFlattenHierarchy(false, PLMFlattenListing::Later);
    }

    const QString targetIdentity = PLMHistoryIdentityForURL(target);
    // Identities are compared, not URLs, so two spellings with one identity count as the same
    // place. Nothing is listed again here, but listeners are still told.
    if (targetIdentity == currentIdentity) {
        if (const std::optional<QVariantMap> state = m_tabs->filterStateOfTab(tab)) {
            m_instantFilter->applyStateDictionary(*state);
        }
        m_tabs->setParentOverrideOfSelectedTab(parentOverrideURL);
        sendDidNavigate();
        sendDidBecomeActive();
        return PLMNavigationOutcome::SameLocation;
    }

    // Tested after the comparison above, so going to the location a locked tab already shows does
    // not open another tab.
    if (m_tabs->lockAtIndex(tab) == PLMTabLock::Locked) {
        m_tabs->newTabWithURL(target);
        return PLMNavigationOutcome::OpenedInNewTab;
    }

    // From here on currentURL() answers with the target, and the calls below rely on that.
    m_currentURL = target;

    const std::optional<QVariantMap> remembered
        = targetIdentity.isEmpty() ? std::nullopt : m_tabs->filterStateOfLocation(targetIdentity);
    // The location's remembered filter wins, then the tab's, then an empty one. A tab filtering on
    // pdf carries that into a folder with no remembered state, while a folder that has one gets
    // its own back. The result is then stored as the tab's state.
    m_instantFilter->applyStateDictionary(remembered.value_or(m_tabs->filterStateOfTab(tab).value_or(QVariantMap())));
    m_tabs->setFilterStateOfTab(tab, m_instantFilter->stateDictionary());

    // The columns change only on entering or leaving the process viewer.
    if (toProcessViewer && !wasProcessViewer) {
        m_columns->showProcessViewerColumns();
    } else if (wasProcessViewer && !toProcessViewer) {
        m_columns->restoreAfterProcessViewer();
    }
    m_tabs->setParentOverrideOfSelectedTab(parentOverrideURL);
    m_history->record(target);
    m_tabs->selectedTabDidNavigate(target);
    followNewLocation();
    sendDidNavigate();
    m_viewModes->updatePrimaryContentVisibility();

    if (toChat) {
        // A chat is never listed: the list stays empty and the status line names it.
        PLMCodexChatNames::shared().lookUp(target);
        m_listing->clear();
        if (m_view != nullptr) {
            auto quiet = m_selection->quiet();
            m_view->reloadVisibleContentView();
            // Ended by hand before the status text is set. Left to the end of the scope, the guard
            // would be released afterwards, and an update set off by that could replace the chat's
            // line.
            quiet.end();
            m_view->setStatusText(QStringLiteral("Codex chat"));
        }
        m_chat->show(target);
    } else {
        reloadSelectingDefault({.selectDefault = true});
    }
    return PLMNavigationOutcome::Navigated;
}

// Needs m_currentURL to be the new location already. It lists nothing; goToURL() starts that
// afterwards.
void PLMFilePaneViewController::followNewLocation()
{
    m_reloadTriggers->locationDidChange();
    m_volumes->selectEntryForURL(m_currentURL);
    m_volumes->updateInfo();
    m_columns->locationDidChange(currentURL());
    m_tabs->refresh();
    m_breadcrumbs->refresh();
}

namespace {
// With the other two outcomes the current tab has not moved, so a history step must not count as
// made.
bool reached(PLMNavigationOutcome outcome)
{
    return outcome == PLMNavigationOutcome::Navigated || outcome == PLMNavigationOutcome::SameLocation;
}
} // namespace

void PLMFilePaneViewController::goBack()
{
    // Also protects the lookup of index - 1 below, which would be -1 at the first entry.
    if (!m_history->canGoBack()) {
        return;
    }
    // Back into the folder that holds the one just left selects it.
    const QUrl left = currentURL();
    const QUrl target = m_history->urls().at(m_history->index() - 1);
    const QUrl revealBefore = m_listing->pendingRevealURL();
    // Going back from /home/docs/reports to /home/docs selects reports, as its parent is the
    // target. Going back to /tmp selects nothing extra.
    if (left.isLocalFile() && target.isLocalFile()
        && PLMHistoryIdentityForURL(PLMParentURL(left)) == PLMHistoryIdentityForURL(target)) {
        // Set before the step, because the step itself starts the listing that has to find it.
        m_listing->setPendingRevealURL(left);
    }
    if (!m_history->step(-1, [this](const QUrl &url) { return reached(goToURL(url)); })) {
        // The step was refused, so the earlier value returns; otherwise the folder just tried
        // would stay pending for a later listing.
        m_listing->setPendingRevealURL(revealBefore);
    }
}

void PLMFilePaneViewController::goForward()
{
    m_history->step(1, [this](const QUrl &url) { return reached(goToURL(url)); });
}

void PLMFilePaneViewController::showHistoryMenu()
{
    if (m_view != nullptr) {
        // The choice can arrive after the pane is gone, so the handler goes through the lifetime
        // guard. A chosen entry is an ordinary navigation, not a step through the history.
        m_view->showHistoryMenu(m_history->menuEntries(), m_lifetime.guard([this](const QUrl &url) {
            if (!url.isEmpty()) {
                goToURL(url);
            }
        }));
    }
}
