// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/tabs/PLMPaneTabState.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The tab model of one pane: the pure state changes of opening, closing,
// pinning, reopening and cycling tabs, the re-indexing of every per-tab
// container when tabs go, and the tab session (metadata dictionary) in both
// directions.
//
// It works in place on the state of PLMPaneTabs (PLMPaneTabState and the
// tabs' filter states), which must outlive it; PLMPaneTabs adds what touches
// the pane: remembering the shown selection and filter, navigating,
// rebuilding the strip. Tests drive it directly. Main thread, like the state
// it edits.
//
// Per-tab containers are keyed by the tab's position. After every operation
// each key refers to an existing tab, except tabParentOverrideURLs, which
// navigation rewrites.
//
// Restoring a session: restoreTabs() may drop tabs (locations other than
// local folders cannot be reopened at start). It keeps a map from saved to
// restored positions that the following restoreSessionMetadata() reads, so
// that pins, tab starts, filters and the activation order stay with the tabs
// they were saved for; the saved positions of dropped tabs are forgotten.
class PLMPaneTabModel
{
public:
    static constexpr qsizetype kRecentlyClosedLimit = 10;

    PLMPaneTabModel(PLMPaneTabState &tabs, PLMPaneTabFilterStates &filters);

    qsizetype count() const { return m_tabs.tabURLs.size(); }
    bool isValidIndex(qsizetype index) const { return index >= 0 && index < count(); }
    qsizetype selectedIndex() const { return m_tabs.selectedTabIndex; }
    QUrl urlAtIndex(qsizetype index) const { return isValidIndex(index) ? m_tabs.tabURLs.at(index) : QUrl(); }
    std::optional<QUrl> lockRootForIndex(qsizetype index) const;

    // Moves `index` to the front of the activation order; nothing when it is
    // not a tab.
    void noteTabActivatedAtIndex(qsizetype index);

    // Appends a tab at `url`, selects it, notes it and gives it the empty
    // filter state; returns its index.
    qsizetype appendTab(const QUrl &url);
    // The filter state of a tab that never had one.
    static QVariantMap emptyFilterState();

    // Whether the selected tab may close: two tabs at least, neither pinned
    // nor locked.
    bool canCloseSelectedTab() const;
    // Closes the selected tab and re-indexes everything; its location joins
    // the recently closed list. The selected position stays (its right
    // neighbour moves in), or becomes the new last tab. Returns the closed
    // location, nothing when refused.
    std::optional<QUrl> closeSelectedTab();
    // Drops `removed` from locks, lock roots, pins and tab starts and moves
    // every later index down by one.
    void shiftLockedTabsAfterRemovingIndex(qsizetype removed);
    void removeRememberedSelectionForTabIndex(qsizetype removed);

    // Keeps `kept`, the pinned and the locked tabs, renumbered in order, and
    // selects `kept`; the others join the recently closed list, lowest index
    // first. False when `kept` is not a tab or nothing would close.
    bool closeOtherTabs(qsizetype kept);

    bool isSelectedTabPinned() const { return m_tabs.pinnedTabIndexes.contains(m_tabs.selectedTabIndex); }
    // False when the selected index is not a tab.
    bool togglePinSelectedTab();

    // The tab menu's operations on any tab; false for an index that is not
    // a tab. `shownURL` is the pane's location: what the selected tab's lock
    // with directory changes and its tab start take (another tab takes its
    // own location).
    bool togglePinAtIndex(qsizetype index);
    bool togglePlainLockAtIndex(qsizetype index);
    bool toggleDirectoryChangeLockAtIndex(qsizetype index, const QUrl &shownURL);
    bool setTabStartAtIndex(qsizetype index, const QUrl &shownURL);
    void clearTabStartAtIndex(qsizetype index) { m_tabs.tabStartURLs.remove(index); }

    bool canReopenClosedTab() const { return !m_tabs.recentlyClosedTabURLs.isEmpty(); }
    std::optional<QUrl> takeNewestClosedURL();

    // Neighbours with wrap-around, and by recency; -1 with fewer than two tabs
    // (or no other tab in the order).
    qsizetype nextTabIndex() const;
    qsizetype previousTabIndex() const;
    qsizetype mostRecentlyUsedTabIndex() const;
    qsizetype leastRecentlyUsedTabIndex() const;

    // The tab metadata dictionary ("pinned", "starts", "closed", "filters",
    // "historyFilters", "activationOrder"). The caller stores the shown
    // filter first.
    QVariantMap sessionMetadata() const;
    // Replaces all tabs: file locations are kept, another location is dropped
    // unless it is the selected one, which `home` replaces. Clears every
    // per-tab container but the recently closed list. Returns the selected
    // index.
    qsizetype restoreTabs(const QList<QUrl> &urls, qsizetype selectedIndex, const QUrl &home);
    // Applies a metadata dictionary to the tabs restoreTabs() made, through
    // its map of positions (as saved when none). Wrong types count as
    // absent; entries of tabs that are gone are skipped.
    void restoreSessionMetadata(const QVariantMap &metadata);

    // The single-tab metadata a detached tab carries.
    QVariantMap detachedTabMetadata(qsizetype index) const;

    // Whether the tab row shows: the user's switch on, and the setting
    // "view.alwaysShowTabBar" on or two tabs at least.
    static bool tabBarVisible(bool userSwitch, bool alwaysShowTabBar, qsizetype tabCount);

private:
    void insertClosedURL(const QUrl &url);
    std::optional<qsizetype> restoredIndexForSavedIndex(qsizetype saved) const;

    PLMPaneTabState &m_tabs;
    PLMPaneTabFilterStates &m_filters;
};

// What one tab button shows; made by PLMTabStripEntries from the model.
struct PLMTabStripEntry {
    QString title;   // empty for an icon-only pinned tab
    QString toolTip; // the path, "Pinned · <path>" for a pinned tab
    QString accessibleName;
    QString dragPayload; // "<pane>:<index>"
    bool selected = false;
    bool locked = false;
    bool pinned = false;
    bool iconOnly = false;
    bool showsCloseButton = false;
    bool detachable = false; // two tabs at least
};

// The buttons of the strip. `displayNames` holds each tab's display name in
// order; `flattened` marks the selected tab " (Flattened)".
QList<PLMTabStripEntry> PLMTabStripEntries(const PLMPaneTabState &tabs, const QStringList &displayNames,
                                           const QString &paneIdentifier, bool flattened);
