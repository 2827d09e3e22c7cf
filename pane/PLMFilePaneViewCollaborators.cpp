// SPDX-License-Identifier: GPL-3.0-or-later
// The view's collaborators and what their sources and signals tie them to
// in the pane; like the chrome's, they never call the pane themselves.
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/tabs/PLMPaneTabs.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "platform/PLMReduceMotion.h"

// Builds the parts that handle view mode, view style, status text, reload triggers and reveal
// requests. They pull values through Sources lambdas when they need them and send signals back,
// whose handlers here act on the selection, listing, view or delegate. m_columns and m_listing
// must exist beforehand, because the columns are dereferenced and the addresses of the listing's
// rows and items are taken during construction. Other pane members are looked up when a lambda
// runs.
void PLMFilePaneViewController::makeViewCollaborators()
{
    m_viewModes = std::make_unique<PLMPaneViewModes>(PLMPaneViewModes::Sources{
        .view = [this] { return m_view; },
        .rootView = [this] { return m_rootView.data(); },
        .showsChat = [this] { return PLMURLIsCodexChat(currentURL()); },
        .selectedURLs = [this] { return m_selection->selectedURLsIncludingParent(); },
        .restoreSelection
        = [this](const QList<QUrl> &urls) { m_selection->restoreForURLs(urls, PLMPaneSelectionModel::Scroll::No); },
        .rowCount = [this] { return m_listing->items().size(); },
    });
    connect(m_viewModes.get(), &PLMPaneViewModes::mouseDownSelectsRow, this, [this](qsizetype row) {
        m_selection->applyRows({row}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
    });
    connect(m_viewModes.get(), &PLMPaneViewModes::activated, this, &PLMFilePaneViewController::sendDidBecomeActive);
    // Shared by the status's cut marks and the reload triggers' appearance signal. It captures
    // only the pane, so the copies held by the connections outlive this local.
    const auto updateAppearance = [this] { m_viewModes->updateVisibleSelectionAppearance(); };

    m_viewStyle = std::make_unique<PLMPaneViewStyle>(
        *m_columns,
        PLMPaneViewStyle::Sources{
            .paneStyle =
                [this] {
                    // Reads the whole style as one value, with the optional mode and tabs bar
                    // filled in, so applying it again sets those two as well.
                    PLMViewStyleValues style;
                    style.viewMode = m_viewModes->mode();
                    style.flatten = m_listing->flattenHierarchy();
                    style.showHidden = showHidden();
                    style.sortKey = m_listing->currentSortKey();
                    style.ascending = m_listing->currentSortAscending();
                    style.grouping = m_listing->groupingMode();
                    style.tabsBar = m_tabs->isTabsBarVisible();
                    return style;
                },
            .applyBeforeColumns =
                [this](const PLMViewStyleValues &style) {
                    // A style without a mode leaves the current one in place.
                    if (style.viewMode) {
                        m_viewModes->setMode(*style.viewMode);
                    }
                    // Written straight to the member, because setShowHidden() would start a reload
                    // of its own; didApply reloads once for all the changes.
                    m_showHidden = style.showHidden;
                    m_listing->setFlattenHierarchy(style.flatten);
                },
            .applyAfterColumns =
                [this](const PLMViewStyleValues &style) {
                    // The grouping goes in before the sort, so that the sort already meets the new
                    // grouping.
                    m_listing->setGroupingMode(style.grouping);
                    m_listing->sortByKey(style.sortKey,
                                         style.ascending ? PLMSortDirection::Ascending : PLMSortDirection::Descending);
                    // The tabs bar is optional too: a style that does not say leaves it as it is.
                    if (style.tabsBar) {
                        m_tabs->setTabsBarVisible(*style.tabsBar);
                    }
                },
            .didApply =
                [this] {
                    // First the rows at hand are drawn, then the folder is listed again, which the
                    // new hidden and flatten values need.
                    m_viewModes->reloadVisibleContentView();
                    reload();
                },
            .rootView = [this] { return m_rootView.data(); },
        });

    // The status gets the address of the listing's items, so that list must stay in place while
    // the status is in use. The explicit return types keep the selection and the statistics as
    // references; without them each lambda would return a copy.
    m_status = std::make_unique<PLMPaneStatus>(PLMPaneStatus::Sources{
        .items = &m_listing->items(),
        .selection = [this]() -> const PLMPaneSelection & { return m_selection->set(); },
        .isActivePane = [this] { return m_viewModes->isActive(); },
        .statistics = [this]() -> const PLMListingStatistics & { return m_listing->statistics(); },
        .listingNote = [this] { return m_listing->listingNote(); },
    });
    connect(m_status.get(), &PLMPaneStatus::cutMarksChanged, this, updateAppearance);
    connect(m_status.get(), &PLMPaneStatus::textChanged, this, [this](const QString &text) {
        // Text that arrives while there is no view is not kept by this handler.
        if (m_view != nullptr) {
            m_view->setStatusText(text);
        }
    });

    m_reloadTriggers = std::make_unique<PLMPaneReloadTriggers>(PLMPaneReloadTriggers::Sources{
        .schedule = [this](std::chrono::milliseconds delay,
                           std::function<void()> block) { return schedule(delay, std::move(block)); },
        .now =
            [this] {
                // A clock from the options wins. The fallback is the steady clock, which does not
                // jump when the system time is set, so differences between two readings stay
                // usable as waiting times.
                if (m_options.now) {
                    return m_options.now();
                }
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
            },
        .reduceMotion = [this] { return m_options.reduceMotion ? m_options.reduceMotion() : PLMReduceMotionEnabled(); },
        .currentURL = [this] { return currentURL(); },
        .locationKind =
            [this] {
                using Kind = PLMReloadLocationKind;
                // The tests run from the top and the first match decides; a place that matches
                // none is Ordinary.
                return isProcessViewer()              ? Kind::ProcessViewer
                    : isTrashResource()               ? Kind::Trash
                    : PLMURLIsCodexChat(currentURL()) ? Kind::CodexChat
                                                      : Kind::Ordinary;
            },
        .flattened = [this] { return m_listing->flattenHierarchy(); },
        .renaming = [this] { return m_rename->isActive(); },
        .listing = [this] { return m_listing->isInProgress(); },
        .rows = &m_listing->rows(),
        .items = &m_listing->items(),
    });
    connect(m_reloadTriggers.get(), &PLMPaneReloadTriggers::reloadRequested, this, [this] {
        // A quiet reload: it picks no default selection, does not scroll and shows no progress, so
        // a refresh the user did not ask for leaves the pane as undisturbed as it can. The
        // changed-folder signal below goes through plain reload() instead.
        reloadSelectingDefault(
            PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = false});
    });
    connect(m_reloadTriggers.get(), &PLMPaneReloadTriggers::changedFolderReloadRequested, this, [this] { reload(); });
    connect(m_reloadTriggers.get(), &PLMPaneReloadTriggers::appearanceChanged, this, updateAppearance);
    // The URL is only noted here; it takes effect with the next listing, so this signal has to
    // come before that listing ends.
    connect(m_reloadTriggers.get(), &PLMPaneReloadTriggers::selectionNearRemovedItems, this,
            [this](const QUrl &url) { m_listing->restoreSelectionAfterNextListing(QList<QUrl>{url}); });

    m_reveal = std::make_unique<PLMPaneReveal>(PLMPaneReveal::Sources{
        .currentURL = [this] { return currentURL(); },
        .locationKind =
            [this] {
                using Kind = PLMRevealLocationKind;
                // The agent test comes before the others and wins over them. Trash has no kind of
                // its own here, unlike for the reload triggers, so a trash folder comes out as
                // Ordinary.
                if (PLMURLIsCodexResource(currentURL())) {
                    return Kind::Agent;
                }
                return isProcessViewer()       ? Kind::ProcessViewer
                    : isApplicationsResource() ? Kind::Applications
                                               : Kind::Ordinary;
            },
        .flattened = [this] { return m_listing->flattenHierarchy(); },
        .parentOverrideURL = [this] { return m_tabs->parentOverrideOfSelectedTab(); },
        .selectedItem = [this] { return m_selection->selectedItem(); },
        .isListed = [this](const QUrl &url) { return m_listing->rowForURL(url) >= 0; },
        .itemAtRow =
            [this](qsizetype row) {
                // at() needs a valid index, so the row is checked first. With 3 items, rows 0 to 2
                // give their item, while 3 and -1 give an empty PLMItemRef.
                return row >= 0 && row < m_listing->items().size() ? m_listing->items().at(row) : PLMItemRef();
            },
    });
    connect(m_reveal.get(), &PLMPaneReveal::goRequested, this,
            [this](const QUrl &url, const QUrl &parentOverrideURL) { goToURL(url, parentOverrideURL); });
    connect(m_reveal.get(), &PLMPaneReveal::pendingRevealChanged, this,
            [this](const QUrl &url) { m_listing->setPendingRevealURL(url); });
    connect(m_reveal.get(), &PLMPaneReveal::selectRequested, this, [this](const QUrl &url) {
        // The selection is set before focus(), which asks the selection model to pick a first item
        // if one is needed and could otherwise choose a different row.
        m_selection->restoreForURLs({url}, PLMPaneSelectionModel::Scroll::Yes);
        focus();
    });
    // Only the listing's flag changes; this handler starts no reload.
    connect(m_reveal.get(), &PLMPaneReveal::flattenOffRequested, this,
            [this] { m_listing->setFlattenHierarchy(false); });
    connect(m_reveal.get(), &PLMPaneReveal::openSelectionRequested, this, [this] {
        // Opening is left to the delegate, which gets the pane and not a list of items; without a
        // delegate nothing opens.
        if (m_delegate != nullptr) {
            m_delegate->filePaneOpenSelection(this);
        }
    });
}
