// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/tabs/PLMTabLock.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PLMTabStrip;
struct PLMPaneTabFilterStates;
struct PLMPaneTabState;
class QMenu;
class QWidget;
enum class PLMTabMenuAction;

// The tabs of one pane: opening, closing, pinning, locking, cycling and
// detaching them, the tab strip and the tab menu, and the tab session the
// main window stores. The state changes themselves are PLMPaneTabModel's;
// this class adds what a change means for the pane.
//
// Switching tabs: the selection and the instant filter shown are
// remembered for the tab that is left (read through the sources), then the
// tab that is entered asks the pane to restore its selection
// (selectionRestoreRequested), to go to its location (navigationRequested)
// and to show its filter (filterStateRequested), in that order. The pane
// answers navigation by calling back selectedTabDidNavigate() and
// refresh(); every signal is handled before emit returns.
//
// It calls nothing on the pane beyond the sources given at construction.
// Indexes out of range, a null URL and too few tabs make an operation do
// nothing. The strip is made on first use; the caller places it (the widget
// hierarchy owns it, this object deletes it only when nobody did). Main
// thread only.
class PLMPaneTabs final : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        std::function<QUrl()> currentURL;
        // The selected items' URLs without the parent entry.
        std::function<QList<QUrl>()> selectedURLs;
        std::function<QString(const QUrl &url)> displayName;
        std::function<QString()> paneIdentifier;
        std::function<bool()> flattened;
        // The instant filter's state as shown now (its dictionary).
        std::function<QVariantMap()> shownFilterState;
        // Whether the pane's views exist: before, a restored session reloads
        // nothing.
        std::function<bool()> hasView;
        // The pane's window, where a tab moved to a new window from the menu
        // appears; may give null.
        std::function<QWidget *()> window;
        // Offers a detached tab's state to a new window; true when taken.
        std::function<bool(const QVariantMap &state)> offerDetachedTab;
    };
    enum class Reload { No, Yes };
    // Whether the pane shows the tab's location already.
    enum class Shown { No, Yes };

    PLMPaneTabs(const QUrl &start, Sources sources, QObject *parent = nullptr);
    ~PLMPaneTabs() override;

    const PLMPaneTabState &state() const { return *m_state; }
    qsizetype count() const;
    qsizetype selectedIndex() const;

    void newTab();
    void newTabWithURL(const QUrl &url);
    void duplicateCurrentTab();
    void copyCurrentTabToOtherPane();
    void closeCurrentTab();
    // Keeps `index`, the pinned and the locked tabs.
    void closeOtherTabs(qsizetype index);
    void togglePinCurrentTab();
    bool isCurrentTabPinned() const;
    bool canReopenClosedTab() const;
    void reopenClosedTab();
    void selectNextTab();
    void selectPreviousTab();
    void selectMostRecentlyUsedTab();
    void selectLeastRecentlyUsedTab();
    void activateTabAtIndex(qsizetype index);
    // A click on a tab: like activateTabAtIndex, also for the selected tab.
    void tabButtonClicked(qsizetype index);
    // Offers the tab as a new window; closes it when taken.
    void detachTabAtIndex(qsizetype index, QPoint screenPoint);

    // The tab menu (PLMPaneTabsMenu.cpp): made anew for each right click
    // (null for an index that is not a tab); its entries act on the tab it
    // was made for.
    QMenu *menuForIndex(qsizetype index);
    void performMenuAction(PLMTabMenuAction action, qsizetype index);

    // Tab locks and starts, set from the tab menu.
    PLMTabLock lockAtIndex(qsizetype index) const;
    void setTabLocked(qsizetype index, PLMTabLock lock);
    std::optional<QUrl> tabStartURL(qsizetype index) const;
    void setTabStartURL(qsizetype index, const QUrl &url);
    // The location shown was removed: the selected tab goes to
    // `destination`, a locked one too (unlocked for the move, locked again
    // after it), and a start URL among `removedURLs` becomes `destination`.
    // True when the tab was locked: its lock changed under the move.
    bool followRemovedLocation(const QUrl &destination, const QList<QUrl> &removedURLs);

    // The session the main window stores through the settings store.
    QList<QUrl> sessionURLs() const;
    qsizetype sessionSelectedIndex() const;
    QVariantMap sessionMetadata();
    // Replaces every tab; emits tabsRestored with the selected location.
    void restoreTabsWithURLs(const QList<QUrl> &urls, qsizetype selectedIndex);
    void restoreSessionMetadata(const QVariantMap &metadata);
    // A new window's pane takes a detached tab's state (the dictionary of
    // detachTabAtIndex): location, pins, tab start, filter and selection.
    void restoreDetachedTabState(const QVariantMap &state);

    // The user's "Tabs Bar" switch, and whether the row shows (the switch,
    // the "always show" setting and the number of tabs).
    void setTabsBarVisible(bool visible);
    bool isTabsBarVisible() const;
    bool isTabRowVisible() const;
    // The tab row, made on first use and kept in step with the tabs.
    PLMTabStrip *strip();
    // Rebuilds the strip's buttons (names and flatten mark included).
    void refresh();

    // What the pane's navigation reads and writes of the selected tab.
    // The location `url` shown in the selected tab becomes the tab's, unless
    // the tab is locked with directory changes (it keeps its root).
    void selectedTabDidNavigate(const QUrl &url);
    QUrl parentOverrideOfSelectedTab() const;
    // Empty: none.
    void setParentOverrideOfSelectedTab(const QUrl &url);
    // The filter shown per tab and per location identity.
    std::optional<QVariantMap> filterStateOfTab(qsizetype index) const;
    void setFilterStateOfTab(qsizetype index, const QVariantMap &state);
    std::optional<QVariantMap> filterStateOfLocation(const QString &identity) const;
    void setFilterStateOfLocation(const QString &identity, const QVariantMap &state);

Q_SIGNALS:
    void navigationRequested(const QUrl &url);
    // Select `urls` now when `shown`, and after the next listing unless the
    // user picks something else first.
    void selectionRestoreRequested(const QList<QUrl> &urls, PLMPaneTabs::Shown shown);
    void filterStateRequested(const QVariantMap &state, PLMPaneTabs::Reload reload);
    // A new tab opened: the pane becomes the active one.
    void tabOpened();
    void copyToOtherPaneRequested(const QUrl &url);
    // The tabs were replaced; the pane shows `url` from now on (without
    // navigating: its history starts over there).
    void tabsRestored(const QUrl &url);

private:
    bool isValidIndex(qsizetype index) const { return index >= 0 && index < count(); }
    void rememberSelectionForCurrentTab();
    void restoreRememberedSelectionForTabIndex(qsizetype index);
    void storeFilterStateOfSelectedTab();
    void applyFilterStateOfTab(qsizetype index, Reload reload);
    void showTab(qsizetype index, bool toLockRoot);

    Sources m_sources;
    std::unique_ptr<PLMPaneTabState> m_state;
    std::unique_ptr<PLMPaneTabFilterStates> m_filters;
    QPointer<PLMTabStrip> m_strip;
    PLMNotificationObserver m_tabBarSettingObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
