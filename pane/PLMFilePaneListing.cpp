// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's side of its listing: what the listing reads of the pane, what
// the pane does when the rows change, and the reload funnels.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneItemModel.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/volumes/PLMPaneVolumes.h"

void PLMFilePaneViewController::makeListing()
{
    PLMPaneListing::Host host;
    host.currentURL = [this] { return currentURL(); };
    host.provider = [this] { return providerForCurrentURL(); };
    host.showHidden = [this] { return m_location.showHidden; };
    host.canFlatten = [this] { return canFlattenCurrentURL(); };
    host.isProcessViewer = [this] { return isProcessViewer(); };
    host.isListMode = [this] { return m_location.viewMode == PLMViewMode::List; };
    host.view = [this] { return m_view; };
    host.displayName = [this](const QUrl &url) { return displayNameForURL(url); };
    host.schedule = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return schedule(delay, std::move(block));
    };
    host.filter = [this] { return m_instantFilter->listingFilter(); };
    host.selectedURLs = [this] { return selectedURLsIncludingParent(true); };
    host.selectionGeneration = [this] { return m_selection.selectionMutationGeneration; };
    host.restoreSelection = [this](const QList<QUrl> &urls, PLMPaneListing::Scroll scroll) {
        restoreSelectionForURLs(urls, scroll == PLMPaneListing::Scroll::Yes ? Scroll::Yes : Scroll::No);
    };
    host.selectDefaultRow = [this] { selectDefaultRow(); };
    host.clearSelection = [this] { applySelectionIndexes({}, Notify::No, Scroll::No); };
    host.holdSelectionNotifications = [this](const std::function<void()> &block) {
        const bool held = std::exchange(m_selection.suppressSelectionNotifications, true);
        block();
        m_selection.suppressSelectionNotifications = held;
    };
    host.isRenaming = [this] { return m_selection.inPlaceRenaming; };
    host.deferReloadUntilRenameEnds = [this] { m_reloadTriggers.watcherReloadPending = true; };
    host.revealBelongsToCurrentURL = [this](const QUrl &url) { return pendingRevealURLBelongsToCurrentURL(url); };
    host.reloadVisibleContentView = [this] { reloadVisibleContentView(); };
    host.updateStatus = [this] { updateStatus(); };
    m_listing = std::make_unique<PLMPaneListing>(std::move(host));

    PLMPaneInstantFilter::Host filterHost;
    filterHost.currentURL = [this] { return currentURL(); };
    filterHost.canFlatten = [this] { return canFlattenCurrentURL(); };
    filterHost.view = [this] { return m_view; };
    filterHost.schedule = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return schedule(delay, std::move(block));
    };
    filterHost.selectedURLs = [this] { return selectedURLsIncludingParent(true); };
    filterHost.selectedTab = [this] {
        const qsizetype tab = m_tabs.selectedTabIndex;
        return tab >= 0 && tab < m_tabs.tabURLs.size() ? tab : qsizetype(-1);
    };
    filterHost.reload = [this](PLMReloadOptions options) { reloadSelectingDefault(options); };
    filterHost.updateStatus = [this] { updateStatus(); };
    m_instantFilter = std::make_unique<PLMPaneInstantFilter>(std::move(filterHost), *m_listing);

    connect(m_listing.get(), &PLMPaneListing::itemsAboutToBeReset, this, [this] { m_model->beginItemsReset(); });
    connect(m_listing.get(), &PLMPaneListing::itemsReset, this, [this] {
        m_selection.selection.reset(m_listing->items().size());
        m_model->endItemsReset();
    });
    connect(m_listing.get(), &PLMPaneListing::willList, this, [this] { m_volumes->updateInfo(); });
    connect(m_listing.get(), &PLMPaneListing::listingShown, this,
            &PLMFilePaneViewController::activatePendingCreatedItemFeedbackIfVisible);
    connect(m_listing.get(), &PLMPaneListing::listingApplied, this,
            &PLMFilePaneViewController::resumeDeferredWatcherReloadAfterInPlaceRename);
    connect(m_listing.get(), &PLMPaneListing::sortOrderChanged, this,
            &PLMFilePaneViewController::updateColumnHeaderTitles);
    connect(m_listing.get(), &PLMPaneListing::flattenHierarchyChanged, this, [this](bool flatten) {
        if (flatten) {
            m_columns->showFlattenColumns();
        } else {
            m_columns->restoreAfterFlatten();
        }
        refreshTabs();
    });
}

bool PLMFilePaneViewController::canFlattenCurrentURL() const
{
    const QUrl &url = currentURL();
    return url.isLocalFile() && !isProcessViewer() && !isTrashResource()
        && url.scheme() != QLatin1String(PLMArchiveURLScheme);
}

const PLMItemList &PLMFilePaneViewController::items() const
{
    return m_listing->items();
}

void PLMFilePaneViewController::reload()
{
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = false, .scrollSelection = true, .showProgress = true});
}

void PLMFilePaneViewController::reloadSelectingDefault(bool selectDefault)
{
    reloadSelectingDefault(
        PLMReloadOptions{.selectDefault = selectDefault, .scrollSelection = true, .showProgress = true});
}

void PLMFilePaneViewController::reloadSelectingDefault(PLMReloadOptions options)
{
    m_listing->reload(options);
}

void PLMFilePaneViewController::cancelCurrentLoading()
{
    m_listing->cancel();
    if (m_history->canGoBack()) {
        goBack();
    } else {
        goToHomeFolder();
    }
}
