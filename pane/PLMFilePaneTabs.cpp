// SPDX-License-Identifier: GPL-3.0-or-later
// Tabs: the controller's side of the tab model (PLMPaneTabModel does the
// state changes): remembering the shown selection and filter of the tab that
// is left, navigating to the tab that is entered, the strip, detaching, and
// the session the main window saves.
#include "pane/PLMFilePaneViewController.h"

#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "platform/PLMDispatch.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMPaneTabModel.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "pane/widgets/PLMTabStrip.h"

#include <QDir>
#include <QWidget>

namespace {
QUrl homeFolderURL()
{
    return QUrl::fromLocalFile(QDir::homePath() + u'/');
}
} // namespace

// Files the shown selection under the selected index, so it has to run while that index still
// names the tab being left. An empty selection removes the entry; otherwise an older selection
// would come back on return.
void PLMFilePaneViewController::rememberSelectionForCurrentTab()
{
    const qsizetype tab = m_tabs.selectedTabIndex;
    if (tab < 0 || tab >= m_tabs.tabURLs.size()) {
        return;
    }
    const QList<QUrl> selected = selectedURLsIncludingParent(false);
    if (selected.isEmpty()) {
        m_tabs.tabSelectionURLs.remove(tab);
    } else {
        m_tabs.tabSelectionURLs.insert(tab, selected);
    }
}

// Works in two steps. If the pane already shows the tab's location, the items are selected at
// once; in either case the URLs are also handed to the next listing, since a reload would lose a
// selection made now.
void PLMFilePaneViewController::restoreRememberedSelectionForTabIndex(qsizetype index)
{
    const QList<QUrl> remembered = m_tabs.tabSelectionURLs.value(index);
    if (remembered.isEmpty()) {
        return;
    }
    if (index >= 0 && index < m_tabs.tabURLs.size()
        && PLMHistoryIdentityForURL(m_tabs.tabURLs.at(index)) == PLMHistoryIdentityForURL(currentURL())
        && !items().isEmpty()) {
        restoreSelectionForURLs(remembered, Scroll::No);
    }
    // The next listing of the tab selects them again unless the user picks
    // something else first.
    m_listing->restoreSelectionAfterNextListing(remembered);
}

void PLMFilePaneViewController::storeFilterStateOfSelectedTab()
{
    const qsizetype tab = m_tabs.selectedTabIndex;
    if (tab >= 0 && tab < m_tabs.tabURLs.size()) {
        m_instantFilter->savedStates().tabFilterStates.insert(tab, m_instantFilter->stateDictionary());
    }
}

void PLMFilePaneViewController::applyFilterStateOfTab(qsizetype index, bool reload)
{
    // A tab without a saved state gets the empty one, so the filter of the tab just left does not
    // carry over.
    m_instantFilter->applyStateDictionary(
        m_instantFilter->savedStates().tabFilterStates.value(index, PLMPaneTabModel::emptyFilterState()));
    if (reload) {
        reloadSelectingDefault(PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
    }
}

// The common end of switching and closing: index must already be the selected tab, and whatever
// should survive of the old tab must be stored by the caller. With toLockRoot a tab that has a
// lock root opens there: for a root /a and a tab URL /a/b, true goes to /a and false to /a/b.
void PLMFilePaneViewController::showTab(qsizetype index, bool toLockRoot)
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    refreshTabs();
    const std::optional<QUrl> lockRoot = toLockRoot ? model.lockRootForIndex(index) : std::nullopt;
    // Queued before goToURL(), so that the listing this navigation brings is the one that restores
    // the selection.
    restoreRememberedSelectionForTabIndex(index);
    goToURL(lockRoot.value_or(model.urlAtIndex(index)));
    applyFilterStateOfTab(index, false);
}

void PLMFilePaneViewController::newTab()
{
    newTabWithURL(currentURL());
}

// Opens url in an added tab that starts with the selection of the tab being left. An empty URL
// changes nothing.
void PLMFilePaneViewController::newTabWithURL(const QUrl &url)
{
    if (url.isEmpty()) {
        return;
    }
    // Read first, while the pane still shows the old tab.
    const QList<QUrl> inherited = selectedURLsIncludingParent(false);
    // Both calls store under the selected index and therefore come before the tab list changes.
    rememberSelectionForCurrentTab();
    storeFilterStateOfSelectedTab();
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    const qsizetype index = model.appendTab(url);
    applyFilterStateOfTab(index, false);
    if (!inherited.isEmpty()) {
        m_tabs.tabSelectionURLs.insert(index, inherited);
    }
    refreshTabs();
    const bool sameLocation = url.path() == currentURL().path() && url.scheme() == currentURL().scheme();
    if (!sameLocation) {
        restoreRememberedSelectionForTabIndex(index);
        goToURL(url);
    }
    sendDidBecomeActive();
}

void PLMFilePaneViewController::duplicateCurrentTab()
{
    const PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (model.isValidIndex(model.selectedIndex())) {
        newTabWithURL(model.urlAtIndex(model.selectedIndex()));
    }
}

void PLMFilePaneViewController::copyCurrentTabToOtherPane()
{
    const PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (model.isValidIndex(model.selectedIndex()) && m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneCopyTabURLToOtherPane(this, model.urlAtIndex(model.selectedIndex()));
    }
}

// Closes the selected tab and no other: a caller that means a different one must select it first.
// The model picks the successor, which showTab() then opens at its own URL, not its lock root.
void PLMFilePaneViewController::closeCurrentTab()
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    // Asked before the filter is stored, so a refused close leaves the saved states untouched.
    if (!model.canCloseSelectedTab()) {
        return;
    }
    storeFilterStateOfSelectedTab();
    if (!model.closeSelectedTab()) {
        return;
    }
    showTab(model.selectedIndex(), false);
}

void PLMFilePaneViewController::closeOtherTabs(qsizetype index)
{
    rememberSelectionForCurrentTab();
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (model.closeOtherTabs(index)) {
        showTab(model.selectedIndex(), false);
    }
}

void PLMFilePaneViewController::togglePinCurrentTab()
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (model.togglePinSelectedTab()) {
        refreshTabs();
    }
}

bool PLMFilePaneViewController::isCurrentTabPinned() const
{
    return m_tabs.pinnedTabIndexes.contains(m_tabs.selectedTabIndex);
}

bool PLMFilePaneViewController::canReopenClosedTab() const
{
    return !m_tabs.recentlyClosedTabURLs.isEmpty();
}

void PLMFilePaneViewController::reopenClosedTab()
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    // Without a closed tab the model returns no value and nothing opens.
    if (const std::optional<QUrl> url = model.takeNewestClosedURL()) {
        newTabWithURL(*url);
    }
}

// For switches by command: the tab already selected is left alone, whereas a click on it goes on
// through tabButtonClicked() and takes a locked tab back to its lock root.
void PLMFilePaneViewController::activateTabAtIndex(qsizetype index)
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (!model.isValidIndex(index) || index == model.selectedIndex()) {
        return;
    }
    tabButtonClicked(index);
}

void PLMFilePaneViewController::tabButtonClicked(qsizetype index)
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (!model.isValidIndex(index)) {
        return;
    }
    // The selection and filter on screen belong to the old tab; after the index changes they would
    // be filed under the new one.
    rememberSelectionForCurrentTab();
    storeFilterStateOfSelectedTab();
    m_tabs.selectedTabIndex = index;
    model.noteTabActivatedAtIndex(index);
    showTab(index, true);
}

void PLMFilePaneViewController::selectNextTab()
{
    // Whatever index the model returns is checked by activateTabAtIndex(), so an invalid one or
    // the present tab has no effect. The three methods below rely on this too.
    activateTabAtIndex(PLMPaneTabModel(m_tabs, m_instantFilter->savedStates()).nextTabIndex());
}

void PLMFilePaneViewController::selectPreviousTab()
{
    activateTabAtIndex(PLMPaneTabModel(m_tabs, m_instantFilter->savedStates()).previousTabIndex());
}

void PLMFilePaneViewController::selectMostRecentlyUsedTab()
{
    activateTabAtIndex(PLMPaneTabModel(m_tabs, m_instantFilter->savedStates()).mostRecentlyUsedTabIndex());
}

void PLMFilePaneViewController::selectLeastRecentlyUsedTab()
{
    activateTabAtIndex(PLMPaneTabModel(m_tabs, m_instantFilter->savedStates()).leastRecentlyUsedTabIndex());
}

// Hands a tab over as a plain value map that restoreDetachedTabState() can read, then closes it
// here. The pane must keep at least one tab, so a lone tab cannot be detached.
void PLMFilePaneViewController::detachTabAtIndex(qsizetype index, QPoint screenPoint)
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (index < 0 || model.count() < 2 || index >= model.count()) {
        return;
    }
    rememberSelectionForCurrentTab();
    storeFilterStateOfSelectedTab();
    // The shown tab has a live selection; any other has just the one remembered when it was left.
    const QList<QUrl> selection
        = index == model.selectedIndex() ? selectedURLsIncludingParent(false) : m_tabs.tabSelectionURLs.value(index);
    QStringList selectionTexts;
    for (const QUrl &url : selection) {
        if (const QString text = url.toString(); !text.isEmpty()) {
            selectionTexts.append(text);
        }
    }
    const QVariantMap state{
        {QStringLiteral("url"), model.urlAtIndex(index).toString()},
        {QStringLiteral("metadata"), model.detachedTabMetadata(index)},
        // The view-style state joins when the pane keeps one.
        {QStringLiteral("viewStyle"), QVariantMap()},
        {QStringLiteral("selection"), selectionTexts},
        {QStringLiteral("screenX"), double(screenPoint.x())},
        {QStringLiteral("screenY"), double(screenPoint.y())},
    };
    // The tab is given up only after the delegate has accepted it; a refusal leaves it here with
    // its pin and locks.
    if (m_wiring.delegate == nullptr || !m_wiring.delegate->filePaneDetachTabState(this, state)) {
        return;
    }
    // These marks can make the model refuse the close, which would leave the tab in both places.
    // The state map was built earlier, while they were still set.
    m_tabs.pinnedTabIndexes.remove(index);
    m_tabs.lockedTabIndexes.remove(index);
    m_tabs.lockedTabDirectoryChangeIndexes.remove(index);
    // closeCurrentTab() works on the selected tab, so the detached one has to be it.
    m_tabs.selectedTabIndex = index;
    closeCurrentTab();
}

QVariantMap PLMFilePaneViewController::tabSessionMetadata()
{
    // The selected tab's filter is otherwise stored just when the tab is left, so its latest state
    // would be missing from the session.
    storeFilterStateOfSelectedTab();
    return PLMPaneTabModel(m_tabs, m_instantFilter->savedStates()).sessionMetadata();
}

// Replaces the tabs and sets the location directly instead of navigating, then restarts the
// history there. Before the view exists just this state is set; with a view, the volume entry,
// titles, strip and breadcrumbs follow, and the listing is loaded last.
void PLMFilePaneViewController::restoreTabsWithURLs(const QList<QUrl> &urls, qsizetype selectedIndex)
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    const qsizetype selected = model.restoreTabs(urls, selectedIndex, homeFolderURL());
    // Uses the index the model returned, which need not be the one asked for.
    m_location.currentURL = model.urlAtIndex(selected);
    m_history->restart(m_location.currentURL);
    if (m_view == nullptr) {
        return;
    }
    m_volumes->selectEntryForURL(currentURL());
    m_volumes->updateInfo();
    updateColumnTitles();
    refreshTabs();
    m_breadcrumbs->refresh();
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
}

// The metadata describes tabs that are already there, so restoreTabsWithURLs() comes first, as in
// restoreDetachedTabState(). The filter needs a reload here because no navigation follows.
void PLMFilePaneViewController::restoreTabSessionMetadata(const QVariantMap &metadata)
{
    PLMPaneTabModel(m_tabs, m_instantFilter->savedStates()).restoreSessionMetadata(metadata);
    if (m_view != nullptr) {
        applyFilterStateOfTab(m_tabs.selectedTabIndex, true);
    }
    refreshTabs();
}

void PLMFilePaneViewController::restoreDetachedTabState(const QVariantMap &state)
{
    const QUrl url(state.value(QStringLiteral("url")).toString());
    // Tested before anything is changed: an unusable URL leaves the pane's own tabs in place.
    if (url.isEmpty() || !url.isValid()) {
        return;
    }
    QList<QUrl> selection;
    for (const QVariant &text : state.value(QStringLiteral("selection")).toList()) {
        if (const QUrl selected(text.toString()); !selected.isEmpty() && selected.isValid()) {
            selection.append(selected);
        }
    }
    if (url.isLocalFile()) {
        restoreTabsWithURLs({url}, 0);
    } else {
        // The session restore keeps local folders only; a detached tab
        // elsewhere (an archive, a connection) is opened as it stands.
        restoreTabsWithURLs({currentURL()}, 0);
        goToURL(url);
    }
    const QVariant metadata = state.value(QStringLiteral("metadata"));
    // Requires exactly a map; anything else is skipped, and the tab still opens with its URL and
    // selection.
    if (metadata.metaType() == QMetaType::fromType<QVariantMap>()) {
        restoreTabSessionMetadata(metadata.toMap());
    }
    if (!selection.isEmpty()) {
        // The restored tab is the pane's single one, hence index 0. This comes last because the
        // steps above rebuild the tab state.
        m_tabs.tabSelectionURLs.insert(0, selection);
        restoreRememberedSelectionForTabIndex(0);
    }
}

void PLMFilePaneViewController::setTabsBarVisible(bool visible)
{
    m_tabs.tabsBarVisible = visible;
    refreshTabs();
}

bool PLMFilePaneViewController::isTabRowVisible() const
{
    return PLMPaneTabModel::tabBarVisible(
        m_tabs.tabsBarVisible, PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingAlwaysShowTabBar)),
        m_tabs.tabURLs.size());
}

// Rebuilds the whole strip from m_tabs, so it is called after each change to tabs, pins or locks.
// Before tabStripWidget() has made the strip it does nothing, which lets tab state be restored
// earlier.
void PLMFilePaneViewController::refreshTabs()
{
    if (!m_tabStrip) {
        return;
    }
    QStringList names;
    names.reserve(m_tabs.tabURLs.size());
    // as_const keeps the loop from detaching the shared list. The names must stay in the order of
    // tabURLs, as they are matched by position.
    for (const QUrl &url : std::as_const(m_tabs.tabURLs)) {
        names.append(displayNameForURL(url));
    }
    m_tabStrip->setTabs(PLMTabStripEntries(m_tabs, names, paneIdentifier(), m_listing->flattenHierarchy()));
    // A strip not placed yet must not show as a window of its own.
    if (m_tabStrip->parentWidget() != nullptr) {
        m_tabStrip->setVisible(isTabRowVisible());
    }
}

// Makes the strip on the first call and returns the same one afterwards. It is created without a
// parent, so the caller has to place it; until then refreshTabs() fills it but does not show it.
PLMTabStrip *PLMFilePaneViewController::tabStripWidget()
{
    if (m_tabStrip) {
        return m_tabStrip;
    }
    auto *strip = new PLMTabStrip;
    m_tabStrip = strip;
    // Goes to tabButtonClicked() rather than activateTabAtIndex(), so a click on the selected tab
    // still counts.
    connect(strip, &PLMTabStrip::tabClicked, this, [this](qsizetype index) { tabButtonClicked(index); });
    connect(strip, &PLMTabStrip::tabCloseRequested, this, [this](qsizetype index) {
        if (index >= 0 && index < m_tabs.tabURLs.size()) {
            m_tabs.selectedTabIndex = index;
            closeCurrentTab();
        }
    });
    connect(strip, &PLMTabStrip::tabDetachRequested, this,
            [this](qsizetype index, QPoint point) { detachTabAtIndex(index, point); });
    connect(strip, &PLMTabStrip::addTabRequested, this, [this] { newTab(); });
    // The strip may ask for a menu after the pane is gone; null means there is none to show.
    strip->menuProvider = [pane = QPointer<PLMFilePaneViewController>(this)](qsizetype index) -> QMenu * {
        return pane ? pane->tabContextMenuForIndex(index) : nullptr;
    };
    // The setting is one input of isTabRowVisible(), so a change to it shows or hides the row
    // without waiting for the next tab change.
    m_tabBarSettingObserver = PLMSettingsStore::sharedStore().observeKey(QLatin1String(PLMSettingAlwaysShowTabBar),
                                                                         PLMDispatch::mainQueue(),
                                                                         m_lifetime.guard([this] { refreshTabs(); }));
    // Tabs restored before the strip existed appear through this first fill.
    refreshTabs();
    return strip;
}
