// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's side of its listing: what the listing reads of the pane, what
// the pane does when the rows change, and the reload funnels.
#include "pane/PLMFilePaneViewController.h"
#include "pane/location/PLMLocationDisplayName.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "pane/PLMFilePaneItemModel.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/location/PLMPaneProviders.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/volumes/PLMPaneVolumes.h"

// Builds the listing and the instant filter and ties both to the rest of the pane. Neither knows
// the pane itself: each gets a Host of callbacks that read the pane's members when called, so the
// answers follow the current location and tab. The listing must be made first, because the filter
// is constructed with a reference to it. Signals from the listing then drive the item model, the
// selection, the columns and the reload triggers.
void PLMFilePaneViewController::makeListing()
{
    PLMPaneListing::Host host;
    host.currentURL = [this] { return currentURL(); };
    // The provider is looked up at each call, so a listing started after a navigation gets the one
    // for the new location.
    host.provider = [this] { return m_providers->forLocation(currentURL()); };
    host.showHidden = [this] { return m_showHidden; };
    host.canFlatten = [this] { return PLMURLAllowsFlattenScan(currentURL()); };
    host.isProcessViewer = [this] { return isProcessViewer(); };
    host.isListMode = [this] { return m_viewModes->mode() == PLMViewMode::List; };
    host.view = [this] { return m_view; };
    host.displayName = [](const QUrl &url) { return PLMDisplayNameForURL(url); };
    host.schedule = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return schedule(delay, std::move(block));
    };
    // m_instantFilter is created further down, so the listing must not call this while it is being
    // constructed.
    host.filter = [this] { return m_instantFilter->listingFilter(); };
    host.selectedURLs = [this] { return m_selection->selectedURLsIncludingParent(); };
    host.selectionGeneration = [this] { return m_selection->generation(); };
    // The listing and the selection model each have a Scroll type of their own, so the value is
    // translated and not passed through.
    host.restoreSelection = [this](const QList<QUrl> &urls, PLMPaneListing::Scroll scroll) {
        using Scroll = PLMPaneSelectionModel::Scroll;
        m_selection->restoreForURLs(urls, scroll == PLMPaneListing::Scroll::Yes ? Scroll::Yes : Scroll::No);
    };
    host.selectDefaultRow = [this] { m_selection->selectDefaultRow(); };
    // Empties the selection without a notice and without moving the view.
    host.clearSelection
        = [this] { m_selection->applyRows({}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No); };
    host.holdSelectionNotifications = [this](const std::function<void()> &block) {
        // The guard needs a name: it holds the notices back until the end of this function, after
        // the block has run. An unnamed temporary would be gone before the block started.
        auto quiet = m_selection->quiet();
        block();
    };
    // With the next callback this lets the listing leave the rows alone while a name is being
    // edited and hand the reload to the triggers for later.
    host.isRenaming = [this] { return m_rename->isActive(); };
    host.deferReloadUntilRenameEnds = [this] { m_reloadTriggers->deferReload(); };
    host.revealBelongsToCurrentURL
        = [this](const QUrl &url) { return PLMPaneReveal::pendingRevealURLBelongsToURL(url, currentURL()); };
    host.reloadVisibleContentView = [this] { m_viewModes->reloadVisibleContentView(); };
    host.updateStatus = [this] { m_status->update(); };
    m_listing = std::make_unique<PLMPaneListing>(std::move(host));

    PLMPaneInstantFilter::Host filterHost;
    filterHost.currentURL = [this] { return currentURL(); };
    filterHost.canFlatten = [this] { return PLMURLAllowsFlattenScan(currentURL()); };
    filterHost.view = [this] { return m_view; };
    filterHost.schedule = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return schedule(delay, std::move(block));
    };
    filterHost.selectedURLs = [this] { return m_selection->selectedURLsIncludingParent(); };
    // The state is kept twice, under the tab and under the location's identity; goToURL() looks
    // for the location's first and falls back to the tab's. Without a valid selected tab nothing
    // is stored, and a location without an identity is remembered by its tab only.
    filterHost.rememberState = [this](const QVariantMap &state) {
        const qsizetype tab = m_tabs->selectedIndex();
        if (tab < 0 || tab >= m_tabs->count()) {
            return;
        }
        m_tabs->setFilterStateOfTab(tab, state);
        if (const QString identity = PLMHistoryIdentityForURL(currentURL()); !identity.isEmpty()) {
            m_tabs->setFilterStateOfLocation(identity, state);
        }
    };
    filterHost.reload = [this](PLMReloadOptions options) { reloadSelectingDefault(options); };
    filterHost.updateStatus = [this] { m_status->update(); };
    m_instantFilter = std::make_unique<PLMPaneInstantFilter>(std::move(filterHost), *m_listing);

    // The model's reset brackets the exchange of the rows, as Qt requires of an item model.
    connect(m_listing.get(), &PLMPaneListing::itemsAboutToBeReset, this, [this] { m_model->beginItemsReset(); });
    connect(m_listing.get(), &PLMPaneListing::itemsReset, this, [this] {
        // The selection takes the new row count before the reset ends, because the views read the
        // model and the selection again at that point. If 500 rows shrink to 20, a selected row
        // 300 must be gone by then.
        m_selection->resetRows(m_listing->items().size());
        m_model->endItemsReset();
    });
    connect(m_listing.get(), &PLMPaneListing::willList, this, [this] { m_volumes->updateInfo(); });
    connect(m_listing.get(), &PLMPaneListing::listingShown, this, [this] { m_reloadTriggers->rowsDidChange(); });
    connect(m_listing.get(), &PLMPaneListing::listingApplied, this, [this] { m_reloadTriggers->listingDidEnd(); });
    // Flattening has columns of its own, and leaving it brings the earlier ones back. This also
    // runs when goToURL() turns flattening off for a target that does not allow it.
    connect(m_listing.get(), &PLMPaneListing::flattenHierarchyChanged, this, [this](bool flatten) {
        if (flatten) {
            m_columns->showFlattenColumns();
        } else {
            m_columns->restoreAfterFlatten();
        }
        m_tabs->refresh();
    });
}

// Stopping the listing is not enough, as the pane would stay in a location it has not fully read.
// It therefore goes back one step, or to the home folder if there is nothing to go back to.
void PLMFilePaneViewController::cancelCurrentLoading()
{
    m_listing->cancel();
    if (m_history->canGoBack()) {
        goBack();
    } else {
        goToHomeFolder();
    }
}
