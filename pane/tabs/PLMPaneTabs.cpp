// SPDX-License-Identifier: GPL-3.0-or-later
// Tabs: what a change of the tab model means for the pane (PLMPaneTabModel
// does the state changes): remembering the shown selection and filter of the
// tab that is left, asking the pane to show the tab that is entered, the
// strip, detaching, and the session the main window saves.
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/tabs/PLMPaneTabState.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/tabs/PLMPaneTabModel.h"
#include "pane/widgets/PLMTabStrip.h"
#include "platform/PLMDispatch.h"

#include <QDir>
#include <QWidget>

namespace {
// Holds one pane's tab state and filter states and turns each change into signals the pane
// answers. A PLMPaneTabModel is built over the same two structs wherever a state change is needed,
// so it can be thrown away after the call. What the pane shows now is read through the sources and
// filed under the selected index, so a method that switches tabs must save the old tab before that
// index moves. Entering a tab then goes through showTab(), while a new tab sends its own requests.
// The strip is optional: without it the state works the same and refresh() does nothing.
QUrl homeFolderURL()
{
    return QUrl::fromLocalFile(QDir::homePath() + u'/');
}
} // namespace

PLMPaneTabs::PLMPaneTabs(const QUrl &start, Sources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_state(std::make_unique<PLMPaneTabState>())
    , m_filters(std::make_unique<PLMPaneTabFilterStates>())
{
    // There is a tab from the start, which matches the default selected index 0 and the activation
    // order {0}.
    m_state->tabURLs = {start};
}

PLMPaneTabs::~PLMPaneTabs()
{
    // Comes first so that a settings callback already queued cannot call refresh() on an object
    // being torn down; removing the observer then stops new ones.
    m_lifetime.end();
    m_tabBarSettingObserver.remove();
    // A strip nobody placed has no parent to delete it.
    if (m_strip && m_strip->parent() == nullptr) {
        // m_strip is a QPointer, so it is null if a parent widget has already deleted the strip,
        // and there is no second delete.
        delete m_strip;
    }
}

qsizetype PLMPaneTabs::count() const
{
    return m_state->tabURLs.size();
}

qsizetype PLMPaneTabs::selectedIndex() const
{
    return m_state->selectedTabIndex;
}

QList<QUrl> PLMPaneTabs::sessionURLs() const
{
    return m_state->tabURLs;
}

qsizetype PLMPaneTabs::sessionSelectedIndex() const
{
    return m_state->selectedTabIndex;
}

bool PLMPaneTabs::isTabsBarVisible() const
{
    return m_state->tabsBarVisible;
}

void PLMPaneTabs::rememberSelectionForCurrentTab()
{
    // The key is the selected index at the time of the call, so this must run before that index
    // changes, or the selection is filed under the wrong tab.
    const qsizetype tab = m_state->selectedTabIndex;
    if (!isValidIndex(tab)) {
        return;
    }
    const QList<QUrl> selected = m_sources.selectedURLs();
    if (selected.isEmpty()) {
        // Dropping the entry matters: otherwise a tab whose items were deselected would get its
        // older selection back on the next visit.
        m_state->tabSelectionURLs.remove(tab);
    } else {
        m_state->tabSelectionURLs.insert(tab, selected);
    }
}

void PLMPaneTabs::restoreRememberedSelectionForTabIndex(qsizetype index)
{
    const QList<QUrl> remembered = m_state->tabSelectionURLs.value(index);
    if (remembered.isEmpty()) {
        return;
    }
    // Compares with the location shown at this moment, before any navigation the caller requests
    // next. With tabs 0 and 1 both on the shown folder, switching between them gives Yes, and the
    // selection can be made at once.
    const bool shown = isValidIndex(index)
        && PLMHistoryIdentityForURL(m_state->tabURLs.at(index)) == PLMHistoryIdentityForURL(m_sources.currentURL());
    Q_EMIT selectionRestoreRequested(remembered, shown ? Shown::Yes : Shown::No);
}

void PLMPaneTabs::storeFilterStateOfSelectedTab()
{
    const qsizetype tab = m_state->selectedTabIndex;
    if (isValidIndex(tab)) {
        // Unlike the selection, the filter state is stored as it is, also when no filter is set,
        // and replaces the tab's earlier entry.
        m_filters->tabFilterStates.insert(tab, m_sources.shownFilterState());
    }
}

void PLMPaneTabs::applyFilterStateOfTab(qsizetype index, Reload reload)
{
    // A tab without a stored state asks for the empty filter, so the filter of the tab just left
    // does not stay on.
    Q_EMIT filterStateRequested(m_filters->tabFilterStates.value(index, PLMPaneTabModel::emptyFilterState()), reload);
}

// Expects `index` to be the selected tab already; it does not change the selected index itself. A
// click passes true for `toLockRoot`, which takes a tab that has a lock root back to it; closing
// tabs passes false and uses the tab's own URL.
void PLMPaneTabs::showTab(qsizetype index, bool toLockRoot)
{
    PLMPaneTabModel model(*m_state, *m_filters);
    refresh();
    const std::optional<QUrl> lockRoot = toLockRoot ? model.lockRootForIndex(index) : std::nullopt;
    restoreRememberedSelectionForTabIndex(index);
    Q_EMIT navigationRequested(lockRoot.value_or(model.urlAtIndex(index)));
    // No reload is asked for, because the navigation requested just before already brings the
    // listing.
    applyFilterStateOfTab(index, Reload::No);
}

void PLMPaneTabs::newTab()
{
    newTabWithURL(m_sources.currentURL());
}

void PLMPaneTabs::newTabWithURL(const QUrl &url)
{
    if (url.isEmpty()) {
        return;
    }
    // Read before anything changes, because the new tab starts with a copy of the selection now on
    // screen.
    const QList<QUrl> inherited = m_sources.selectedURLs();
    // Both saves use the selected index as key, so they must come before appendTab() adds the new
    // tab.
    rememberSelectionForCurrentTab();
    storeFilterStateOfSelectedTab();
    PLMPaneTabModel model(*m_state, *m_filters);
    const qsizetype index = model.appendTab(url);
    applyFilterStateOfTab(index, Reload::No);
    if (!inherited.isEmpty()) {
        // Stored even when no navigation follows, so the new tab has a selection to return to.
        m_state->tabSelectionURLs.insert(index, inherited);
    }
    refresh();
    const QUrl current = m_sources.currentURL();
    const bool sameLocation = url.path() == current.path() && url.scheme() == current.scheme();
    // Opening a tab on the shown folder, as newTab() does, needs neither request: the listing and
    // its selection are already on screen.
    if (!sameLocation) {
        restoreRememberedSelectionForTabIndex(index);
        Q_EMIT navigationRequested(url);
    }
    Q_EMIT tabOpened();
}

void PLMPaneTabs::duplicateCurrentTab()
{
    if (isValidIndex(m_state->selectedTabIndex)) {
        // Uses the tab's stored URL, not the location shown. A tab locked with directory changes
        // at /a that now shows /a/b is duplicated at /a, while newTab() would open /a/b.
        newTabWithURL(m_state->tabURLs.at(m_state->selectedTabIndex));
    }
}

void PLMPaneTabs::copyCurrentTabToOtherPane()
{
    if (isValidIndex(m_state->selectedTabIndex)) {
        Q_EMIT copyToOtherPaneRequested(m_state->tabURLs.at(m_state->selectedTabIndex));
    }
}

void PLMPaneTabs::closeCurrentTab()
{
    PLMPaneTabModel model(*m_state, *m_filters);
    // Checked before anything is stored, so a refused close leaves the state and the pane as they
    // were.
    if (!model.canCloseSelectedTab()) {
        return;
    }
    storeFilterStateOfSelectedTab();
    if (!model.closeSelectedTab()) {
        return;
    }
    // The selected index is read again after the close, because positions change when a tab goes.
    showTab(model.selectedIndex(), false);
}

void PLMPaneTabs::closeOtherTabs(qsizetype index)
{
    rememberSelectionForCurrentTab();
    PLMPaneTabModel model(*m_state, *m_filters);
    if (model.closeOtherTabs(index)) {
        showTab(model.selectedIndex(), false);
    }
}

void PLMPaneTabs::togglePinCurrentTab()
{
    PLMPaneTabModel model(*m_state, *m_filters);
    if (model.togglePinSelectedTab()) {
        refresh();
    }
}

bool PLMPaneTabs::isCurrentTabPinned() const
{
    return m_state->pinnedTabIndexes.contains(m_state->selectedTabIndex);
}

bool PLMPaneTabs::canReopenClosedTab() const
{
    return !m_state->recentlyClosedTabURLs.isEmpty();
}

void PLMPaneTabs::reopenClosedTab()
{
    PLMPaneTabModel model(*m_state, *m_filters);
    if (const std::optional<QUrl> url = model.takeNewestClosedURL()) {
        // Only the URL is handed on, so the tab is opened like a new one, at a new position.
        newTabWithURL(*url);
    }
}

void PLMPaneTabs::activateTabAtIndex(qsizetype index)
{
    // Covers the cycling methods too: when the model's answer is the current tab or no valid
    // position, nothing is saved, emitted or reloaded.
    if (!isValidIndex(index) || index == m_state->selectedTabIndex) {
        return;
    }
    tabButtonClicked(index);
}

void PLMPaneTabs::tabButtonClicked(qsizetype index)
{
    if (!isValidIndex(index)) {
        return;
    }
    // The old tab is saved while the index still points to it. A click on the selected tab runs
    // through here as well, which is how a locked tab gets back to its root.
    rememberSelectionForCurrentTab();
    storeFilterStateOfSelectedTab();
    m_state->selectedTabIndex = index;
    PLMPaneTabModel(*m_state, *m_filters).noteTabActivatedAtIndex(index);
    showTab(index, true);
}

void PLMPaneTabs::selectNextTab()
{
    activateTabAtIndex(PLMPaneTabModel(*m_state, *m_filters).nextTabIndex());
}

void PLMPaneTabs::selectPreviousTab()
{
    activateTabAtIndex(PLMPaneTabModel(*m_state, *m_filters).previousTabIndex());
}

void PLMPaneTabs::selectMostRecentlyUsedTab()
{
    activateTabAtIndex(PLMPaneTabModel(*m_state, *m_filters).mostRecentlyUsedTabIndex());
}

void PLMPaneTabs::selectLeastRecentlyUsedTab()
{
    activateTabAtIndex(PLMPaneTabModel(*m_state, *m_filters).leastRecentlyUsedTabIndex());
}

void PLMPaneTabs::detachTabAtIndex(qsizetype index, QPoint screenPoint)
{
    PLMPaneTabModel model(*m_state, *m_filters);
    // With a single tab there would be nothing left to show in this pane, so at least two are
    // needed.
    if (index < 0 || model.count() < 2 || index >= model.count()) {
        return;
    }
    rememberSelectionForCurrentTab();
    storeFilterStateOfSelectedTab();
    // The selected tab's selection is read live; other tabs have only what was remembered when
    // they were left.
    const QList<QUrl> selection
        = index == model.selectedIndex() ? m_sources.selectedURLs() : m_state->tabSelectionURLs.value(index);
    QStringList selectionTexts;
    for (const QUrl &url : selection) {
        if (const QString text = url.toString(); !text.isEmpty()) {
            selectionTexts.append(text);
        }
    }
    // URLs travel as strings under the keys that restoreDetachedTabState() reads, so a key must be
    // changed in both places.
    const QVariantMap state{
        {QStringLiteral("url"), model.urlAtIndex(index).toString()},
        {QStringLiteral("metadata"), model.detachedTabMetadata(index)},
        // Empty: the new window keeps the view style it starts with.
        {QStringLiteral("viewStyle"), QVariantMap()},
        {QStringLiteral("selection"), selectionTexts},
        {QStringLiteral("screenX"), double(screenPoint.x())},
        {QStringLiteral("screenY"), double(screenPoint.y())},
    };
    // Until the offer is taken, no tab is changed or closed; a missing callback counts as a
    // refusal.
    if (!m_sources.offerDetachedTab || !m_sources.offerDetachedTab(state)) {
        return;
    }
    // A pin or lock would make the close below refuse. They are cleared only now, after the
    // metadata for the new window was collected from them.
    m_state->pinnedTabIndexes.remove(index);
    m_state->lockedTabIndexes.remove(index);
    m_state->lockedTabDirectoryChangeIndexes.remove(index);
    // closeCurrentTab() acts on the selected tab, so the detached one is selected first.
    m_state->selectedTabIndex = index;
    closeCurrentTab();
}

PLMTabLock PLMPaneTabs::lockAtIndex(qsizetype index) const
{
    // Membership in the locked set decides first; the directory change set counts only for a tab
    // that is in it.
    if (!m_state->lockedTabIndexes.contains(index)) {
        return PLMTabLock::None;
    }
    return m_state->lockedTabDirectoryChangeIndexes.contains(index) ? PLMTabLock::LockedAllowingDirectoryChanges
                                                                    : PLMTabLock::Locked;
}

void PLMPaneTabs::setTabLocked(qsizetype index, PLMTabLock lock)
{
    if (lock == PLMTabLock::None) {
        m_state->lockedTabIndexes.remove(index);
    } else {
        m_state->lockedTabIndexes.insert(index);
    }
    // Both sets are written on each call, so none keeps a stale entry. Going from
    // LockedAllowingDirectoryChanges to Locked leaves the index in the first set and takes it out
    // of the second.
    if (lock == PLMTabLock::LockedAllowingDirectoryChanges) {
        m_state->lockedTabDirectoryChangeIndexes.insert(index);
    } else {
        m_state->lockedTabDirectoryChangeIndexes.remove(index);
    }
    refresh();
}

std::optional<QUrl> PLMPaneTabs::tabStartURL(qsizetype index) const
{
    if (const auto start = m_state->tabStartURLs.constFind(index); start != m_state->tabStartURLs.constEnd()) {
        return *start;
    }
    return std::nullopt;
}

void PLMPaneTabs::setTabStartURL(qsizetype index, const QUrl &url)
{
    m_state->tabStartURLs.insert(index, url);
}

bool PLMPaneTabs::followRemovedLocation(const QUrl &destination, const QList<QUrl> &removedURLs)
{
    const qsizetype tab = selectedIndex();
    const PLMTabLock lock = lockAtIndex(tab);
    // selectedTabDidNavigate() does not record a new URL for a tab locked with directory changes,
    // so with that lock on, the tab would keep the removed location.
    setTabLocked(tab, PLMTabLock::None);
    // The helper's result serves only as a yes or no; the start is set to `destination`, not to
    // the location it returns.
    if (const std::optional<QUrl> start = tabStartURL(tab);
        start && PLMLocationAfterRemovingURLs(*start, removedURLs)) {
        setTabStartURL(tab, destination);
    }
    Q_EMIT navigationRequested(destination);
    if (lock == PLMTabLock::None) {
        return false;
    }
    // Signals are handled before emit returns, so the tab has already moved when the same kind of
    // lock is put back.
    setTabLocked(tab, lock);
    return true;
}

QVariantMap PLMPaneTabs::sessionMetadata()
{
    // The selected tab's filter is otherwise stored only when the tab is left, so without this the
    // session would miss what is shown now. This is why the method is not const.
    storeFilterStateOfSelectedTab();
    return PLMPaneTabModel(*m_state, *m_filters).sessionMetadata();
}

void PLMPaneTabs::restoreTabsWithURLs(const QList<QUrl> &urls, qsizetype selectedIndex)
{
    PLMPaneTabModel model(*m_state, *m_filters);
    // Must run before restoreSessionMetadata(), which needs the map from saved to restored
    // positions. If saved tabs 0, 1 and 2 come back without tab 1, metadata saved for 2 belongs to
    // position 1.
    const qsizetype selected = model.restoreTabs(urls, selectedIndex, homeFolderURL());
    Q_EMIT tabsRestored(model.urlAtIndex(selected));
}

void PLMPaneTabs::restoreSessionMetadata(const QVariantMap &metadata)
{
    PLMPaneTabModel(*m_state, *m_filters).restoreSessionMetadata(metadata);
    if (m_sources.hasView()) {
        // No navigation follows here to list the folder again, so the filter request itself asks
        // for the reload.
        applyFilterStateOfTab(m_state->selectedTabIndex, Reload::Yes);
    }
    refresh();
}

void PLMPaneTabs::restoreDetachedTabState(const QVariantMap &state)
{
    const QUrl url(state.value(QStringLiteral("url")).toString());
    // Returns before any tab is replaced, so an unusable URL leaves the pane's tabs alone.
    if (url.isEmpty() || !url.isValid()) {
        return;
    }
    QList<QUrl> selection;
    // toList() also converts the string list that detachTabAtIndex() put in. A bad entry is
    // skipped and the others are kept.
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
        restoreTabsWithURLs({m_sources.currentURL()}, 0);
        Q_EMIT navigationRequested(url);
    }
    const QVariant metadata = state.value(QStringLiteral("metadata"));
    // Missing metadata, or a value of another type, is passed over, and the tab keeps the state it
    // was restored with.
    if (metadata.metaType() == QMetaType::fromType<QVariantMap>()) {
        restoreSessionMetadata(metadata.toMap());
    }
    if (!selection.isEmpty()) {
        // Position 0 is the one tab restored above. This comes last because restoring replaces the
        // tabs and would not know this selection.
        m_state->tabSelectionURLs.insert(0, selection);
        restoreRememberedSelectionForTabIndex(0);
    }
}

void PLMPaneTabs::setTabsBarVisible(bool visible)
{
    m_state->tabsBarVisible = visible;
    refresh();
}

bool PLMPaneTabs::isTabRowVisible() const
{
    return PLMPaneTabModel::tabBarVisible(
        m_state->tabsBarVisible, PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingAlwaysShowTabBar)),
        m_state->tabURLs.size());
}

void PLMPaneTabs::refresh()
{
    // Callers need not check for the strip; strip() calls this itself once it has made one.
    if (!m_strip) {
        return;
    }
    QStringList names;
    names.reserve(m_state->tabURLs.size());
    for (const QUrl &url : std::as_const(m_state->tabURLs)) {
        // Names are built in tab order, so each name has the same position as its URL.
        names.append(m_sources.displayName(url));
    }
    m_strip->setTabs(PLMTabStripEntries(*m_state, names, m_sources.paneIdentifier(), m_sources.flattened()));
    // A strip not placed yet must not show as a window of its own.
    if (m_strip->parentWidget() != nullptr) {
        m_strip->setVisible(isTabRowVisible());
    }
}

PLMTabStrip *PLMPaneTabs::strip()
{
    if (m_strip) {
        return m_strip;
    }
    auto *strip = new PLMTabStrip;
    // Set before the refresh() below, which would return early on a null m_strip.
    m_strip = strip;
    connect(strip, &PLMTabStrip::tabClicked, this, [this](qsizetype index) { tabButtonClicked(index); });
    connect(strip, &PLMTabStrip::tabCloseRequested, this, [this](qsizetype index) {
        if (isValidIndex(index)) {
            m_state->selectedTabIndex = index;
            closeCurrentTab();
        }
    });
    connect(strip, &PLMTabStrip::tabDetachRequested, this,
            [this](qsizetype index, QPoint point) { detachTabAtIndex(index, point); });
    connect(strip, &PLMTabStrip::addTabRequested, this, [this] { newTab(); });
    // The widget hierarchy may keep the strip longer than this object. Qt drops the connections
    // above by itself, but not this stored function, so it checks a QPointer.
    strip->menuProvider = [self = QPointer<PLMPaneTabs>(this)](qsizetype index) -> QMenu * {
        return self ? self->menuForIndex(index) : nullptr;
    };
    // isTabRowVisible() reads this same setting, so a change shows or hides the row at once. The
    // guard keeps the block from running after the destructor has begun.
    m_tabBarSettingObserver = PLMSettingsStore::sharedStore().observeKey(
        QLatin1String(PLMSettingAlwaysShowTabBar), PLMDispatch::mainQueue(), m_lifetime.guard([this] { refresh(); }));
    refresh();
    return strip;
}

void PLMPaneTabs::selectedTabDidNavigate(const QUrl &url)
{
    const qsizetype tab = m_state->selectedTabIndex;
    // A tab with a plain lock still takes the new URL. With directory changes allowed, a tab at /a
    // that shows /a/b stays recorded as /a, so a switch back starts from there.
    if (lockAtIndex(tab) != PLMTabLock::LockedAllowingDirectoryChanges && isValidIndex(tab)) {
        m_state->tabURLs[tab] = url;
    }
}

QUrl PLMPaneTabs::parentOverrideOfSelectedTab() const
{
    return m_state->tabParentOverrideURLs.value(m_state->selectedTabIndex);
}

void PLMPaneTabs::setParentOverrideOfSelectedTab(const QUrl &url)
{
    // An empty URL is never stored, so the getter's empty result can only mean that there is no
    // override.
    if (url.isEmpty()) {
        m_state->tabParentOverrideURLs.remove(m_state->selectedTabIndex);
    } else {
        m_state->tabParentOverrideURLs.insert(m_state->selectedTabIndex, url);
    }
}

std::optional<QVariantMap> PLMPaneTabs::filterStateOfTab(qsizetype index) const
{
    // Tells a tab with no stored state (nullopt) from one with an empty state, a difference
    // applyFilterStateOfTab() hides behind its default.
    if (const auto state = m_filters->tabFilterStates.constFind(index);
        state != m_filters->tabFilterStates.constEnd()) {
        return *state;
    }
    return std::nullopt;
}

void PLMPaneTabs::setFilterStateOfTab(qsizetype index, const QVariantMap &state)
{
    // Only stores the state; the pane is not asked to show it.
    m_filters->tabFilterStates.insert(index, state);
}

std::optional<QVariantMap> PLMPaneTabs::filterStateOfLocation(const QString &identity) const
{
    // Keyed by location, not by tab, so tabs visiting the same place share one entry and
    // renumbering does not touch it.
    if (const auto state = m_filters->historyFilterStates.constFind(identity);
        state != m_filters->historyFilterStates.constEnd()) {
        return *state;
    }
    return std::nullopt;
}

void PLMPaneTabs::setFilterStateOfLocation(const QString &identity, const QVariantMap &state)
{
    // The last state stored for a location replaces the one before.
    m_filters->historyFilterStates.insert(identity, state);
}
