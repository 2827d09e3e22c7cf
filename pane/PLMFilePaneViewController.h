// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneState.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMListingPreparation.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class PLMFilePaneItemModel;
class PLMFilePaneRootView;
class PLMBreadcrumbBar;
class PLMTabStrip;
class QKeyEvent;
class QMenu;
class QMimeData;
class QWidget;
struct PLMDropDecision;
struct PLMDropTarget;
enum class PLMContextMenuAction;
enum class PLMDragOrigin;
struct PLMContextMenuEntry;

// One file pane: the location it shows, its listing, navigation, tabs and
// selection. The main window creates two ("left" and "right"), sets itself
// as their delegate and drives them through the public operations below;
// the pane asks for everything else through PLMFilePaneDelegate and never
// knows the window.
//
// Design:
// - State lives in plain structs (PLMFilePaneState.h), one per concern. The
//   controller's .cpp files are split the same way: PLMFilePaneViewController
//   (creation, providers), PLMFilePaneListing (the listing pipeline),
//   PLMFilePaneNavigation (goToURL, identities, removals, history hooks),
//   PLMFilePaneSelectionOps (the selection set and its restore). Later
//   concerns (tabs, filter, columns, rename, menus) add files of their own.
// - Three funnels: every listing goes through reloadSelectingDefault(), every
//   change of location through goToURL(), every programmatic selection change
//   through applySelectionIndexes().
// - The drawing side is a PLMFilePaneView; the model reads `items()` in place
//   and is reset once per listing.
// - Everything runs on the main thread. A listing carries the generation it
//   started with; an answer whose generation, location or flatten state no
//   longer holds is dropped. Sorting and filtering of large listings run on
//   the global queue on copies and come back through the same checks, so the
//   main thread never spends more than a reset and a selection restore on a
//   listing.
// - Delays (loading panel, error alert, retries) go through the scheduler of
//   PLMFilePaneOptions, so that tests drive a clock of their own.

enum class PLMNavigationOutcome { Navigated, SameLocation, OpenedInNewTab, Ignored };

// Cancels a scheduled block until it starts.
using PLMPaneTimerCancel = std::function<void()>;
// Runs `block` on the main thread after `delay`.
using PLMPaneScheduler
    = std::function<PLMPaneTimerCancel(std::chrono::milliseconds delay, std::function<void()> block)>;

struct PLMFilePaneOptions {
    // Makes the provider of each kind; empty: the real providers (stand-ins
    // for the subsystems not built yet).
    std::function<std::unique_ptr<PLMProvider>(PLMProviderKind)> providerFactory;
    // Empty: the main queue's timers.
    PLMPaneScheduler scheduler;
    // The mounted volumes for resource identities; empty: the local provider's.
    std::function<QList<QUrl>()> mountedVolumeURLs;
};

// What a listing request asks for besides the items.
struct PLMReloadOptions {
    bool selectDefault = false;
    bool scrollSelection = true;
    bool showProgress = true;
};

inline constexpr std::chrono::milliseconds kPLMLoadingOverlayDelay{300};
inline constexpr std::chrono::milliseconds kPLMResourceErrorAlertDelay{250};
inline constexpr std::chrono::milliseconds kPLMResourceErrorAlertRetryDelay{350};
inline constexpr std::chrono::milliseconds kPLMWatcherReloadDelay{250};

class PLMFilePaneViewController : public QObject
{
    Q_OBJECT

public:
    // A non-file initial URL is never accepted: the pane starts at home.
    explicit PLMFilePaneViewController(const QUrl &initialURL, PLMFilePaneOptions options = {},
                                       QObject *parent = nullptr);
    ~PLMFilePaneViewController() override;

    // Wiring.
    PLMFilePaneDelegate *delegate() const { return m_wiring.delegate; }
    void setDelegate(PLMFilePaneDelegate *delegate) { m_wiring.delegate = delegate; }
    const QString &paneIdentifier() const { return m_wiring.paneIdentifier; }
    void setPaneIdentifier(const QString &identifier) { m_wiring.paneIdentifier = identifier; }
    // The drawing side; not owned, outlives the pane or is cleared first.
    void setView(PLMFilePaneView *view) { m_view = view; }
    // The pane's widget tree, built on first use (PLMFilePaneLayout.cpp) and
    // made the drawing side. The caller places it; the widget hierarchy owns
    // it, and the pane forgets it when it is destroyed.
    QWidget *view();
    PLMFilePaneItemModel *model() const { return m_model.get(); }
    void setExternalChangeNotificationsPaused(bool paused) { m_wiring.externalChangeNotificationsPaused = paused; }

    // Location and mode.
    const QUrl &currentURL() const { return m_location.currentURL; }
    const PLMItemList &items() const { return m_listing.items; }
    const PLMItemList &allItems() const { return m_listing.allItems; }
    bool showHidden() const { return m_location.showHidden; }
    void setShowHidden(bool show);
    qint64 viewMode() const { return m_location.viewMode; }
    bool flattenHierarchy() const { return m_location.flattenHierarchy; }
    void setFlattenHierarchy(bool flatten);
    bool isProcessViewer() const;
    bool isApplicationsResource() const;
    bool isTrashResource() const;
    bool isCodexChat() const;
    QString displayNameForURL(const QUrl &url) const;
    QString displayNameForCurrentURL() const { return displayNameForURL(currentURL()); }

    // Providers: by scheme; providerForCurrentURL also serves the process
    // viewer. Never null.
    PLMProvider *providerForURL(const QUrl &url);
    PLMProvider *providerForCurrentURL();

    // Listing.
    void reload();
    void reloadSelectingDefault(bool selectDefault);
    void reloadRestoringSelectionForURLs(const QList<QUrl> &urls);
    void reloadRevealingSelectionForURLs(const QList<QUrl> &urls);
    void reloadSelectingDefault(PLMReloadOptions options);
    void cancelCurrentLoading();

    // Navigation.
    PLMNavigationOutcome goToURL(const QUrl &url, const QUrl &parentOverrideURL = {});
    QString resourceIdentityForURL(const QUrl &url) const;
    void rememberCurrentURLForResource();
    void itemsDidRemove(const QList<QUrl> &removedURLs);
    // The location pop-up chose a resource: its root when the setting asks
    // for it, else the last location visited in it. A remembered Trash folder
    // that no longer exists gives way to the Trash (checked off the GUI
    // thread, so the move may come a moment later).
    void volumeChanged(const QUrl &chosenURL);
    bool canGoBack() const;
    void goBack();
    bool canGoForward() const;
    void goForward();
    void goToHomeFolder();
    // The item to select once a listing of its folder arrives (the reveal
    // issue adds revealURL() over it).
    void setPendingRevealURL(const QUrl &url) { m_listing.pendingRevealURL = url; }
    // Tabs (PLMFilePaneTabs.cpp). Indexes out of range, a null URL and too
    // few tabs make an operation do nothing.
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
    // Offers the tab to the delegate as a new window; closes it when taken.
    void detachTabAtIndex(qsizetype index, QPoint screenPoint);
    // The session the main window stores through the settings store.
    QList<QUrl> tabSessionURLs() const { return m_tabs.tabURLs; }
    qsizetype tabSessionSelectedIndex() const { return m_tabs.selectedTabIndex; }
    QVariantMap tabSessionMetadata();
    void restoreTabsWithURLs(const QList<QUrl> &urls, qsizetype selectedIndex);
    void restoreTabSessionMetadata(const QVariantMap &metadata);
    // The user's "Tabs Bar" switch.
    void setTabsBarVisible(bool visible);
    bool isTabRowVisible() const;
    // The tab row and the breadcrumb row, made on first use and kept in
    // step with the pane; the caller places them (above the list, tab row
    // first). The widget hierarchy owns them.
    PLMTabStrip *tabStripWidget();
    PLMBreadcrumbBar *breadcrumbBarWidget();

    // Context menu (PLMFilePaneContextMenu.cpp).
    QList<PLMContextMenuEntry> selectionContextMenuEntries() const;
    // The menu of the selection, made for `parent`; the caller shows it and
    // deletes it.
    QMenu *selectionContextMenu(QWidget *parent);
    // A right click on `row` (-1: empty space) selects that row alone unless
    // it is selected already.
    void selectItemForContextMenuAtRow(qsizetype row);
    // The keyboard's context menu, at the selected row's left edge (list
    // mode) or near the view's lower left corner.
    void showSelectionContextMenuFromKeyboard(QPoint globalPoint);
    void performContextMenuAction(PLMContextMenuAction action, const QString &representedObject = {});
    void copyPaths();

    // Drag and drop (PLMFilePaneDragDrop.cpp). The list view asks for the
    // data of a drag of `rows` (null: nothing to drag) and for the decision
    // of a drop; acceptDrop() hands an accepted drop to the delegate.
    bool isDragSource() const;
    std::unique_ptr<QMimeData> dragMimeDataForRows(const QList<qsizetype> &rows) const;
    PLMDropTarget dropTargetForRow(qsizetype row) const;
    PLMDropDecision dropDecision(const QMimeData &data, qsizetype row, PLMDragOrigin origin, bool fromOwnList,
                                 Qt::DropActions sourceActions, Qt::KeyboardModifiers modifiers) const;
    bool acceptDrop(const QMimeData &data, qsizetype row, PLMDragOrigin origin, bool fromOwnList,
                    Qt::DropActions sourceActions, Qt::KeyboardModifiers modifiers);

    // Selection.
    QList<qsizetype> selectedRows() const { return m_selection.selection.rows(); }
    QList<QUrl> selectedURLsIncludingParent(bool includeParent) const;
    enum class Notify { No, Yes };
    enum class Scroll { No, Yes };
    void applySelectionIndexes(const QList<qsizetype> &rows, Notify notify, Scroll scroll);
    void restoreSelectionForURLs(const QList<QUrl> &urls, Scroll scroll);
    void selectDefaultRow();
    // A selection change the user made in a view.
    void userDidChangeSelection(const QList<qsizetype> &rows);
    qsizetype rowForURL(const QUrl &url) const;

    // In-place rename (the rename issue drives it).
    bool isInPlaceRenaming() const { return m_selection.inPlaceRenaming; }
    void setInPlaceRenaming(bool renaming);

    // Keyboard, focus and entering folders (PLMFilePaneKeyboard.cpp).
    // The current item: the first selected row's, or null.
    PLMItemRef selectedItem() const;
    // One level up (a flattened view is only left), selecting the folder
    // the pane came from.
    void goToParentFolder();
    // The file system root, from local folders only.
    void goToRootFolder();
    // Into a folder item, or the folder a link leads to (the current folder
    // stays the parent to go back up to); the parent entry goes up.
    void goToDirectoryItem(const PLMItem &item);
    // Makes the pane's list the window's focus widget, selecting the default
    // row when nothing is selected, and reports the pane active.
    void focus();
    bool isActivePane() const { return m_wiring.activePane; }
    void setActivePane(bool active);
    // While a name is edited in place the editor has every key.
    bool handleInPlaceRenameKeyEvent(QKeyEvent *event);
    // Home / Cmd+Left and End / Cmd+Right select the first and last item
    // (Shift extends); false for anything else.
    bool handleBoundaryNavigationKeyEvent(QKeyEvent *event);
    // Up, Down, Page Up and Page Down move the selection (Shift extends);
    // false for anything else.
    bool handleSelectionMovementKeyEvent(QKeyEvent *event);

    // State, read-only, for the later parts and for tests.
    const PLMPaneListingState &listingState() const { return m_listing; }
    const PLMPaneNavigationState &navigationState() const { return m_navigation; }
    const PLMPaneTabState &tabState() const { return m_tabs; }
    const PLMPaneSelectionState &selectionState() const { return m_selection; }
    const PLMPaneInstantFilterState &instantFilterState() const { return m_instantFilter; }
    const PLMPaneViewStyleState &viewStyleState() const { return m_viewStyle; }
    const PLMPaneFlattenState &flattenState() const { return m_flatten; }
    const PLMPaneReloadTriggerState &reloadTriggerState() const { return m_reloadTriggers; }
    // Tab locks (the tab issue adds the commands that set them).
    void setTabLocked(qsizetype index, bool locked, bool allowDirectoryChanges);
    void setTabStartURL(qsizetype index, const QUrl &url);

private:
    struct ListingRequest;

    // Listing pipeline (PLMFilePaneListing.cpp).
    void listingDidFinish(const std::shared_ptr<ListingRequest> &request, PLMItemList items, PLMOptionalError error);
    bool listingAnswerStillWanted(const ListingRequest &request) const;
    void applyListing(const std::shared_ptr<ListingRequest> &request, PLMPreparedListing prepared);
    void showListingError(const ListingRequest &request, const PLMErrorValue &error);
    bool promptForArchivePasswordIfNeededForError(const PLMErrorValue &error);
    void scheduleResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error);
    void presentResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error);
    void showLoadingOverlayForGeneration(quint64 generation);
    void hideLoadingOverlay();
    PLMListingFilter currentListingFilter() const;
    // Empties the listing and its selection (one model reset).
    void clearListing();

    // Hooks that later parts fill in (sorting, filter, columns, volumes,
    // tabs, breadcrumbs, watcher, status).
    void updateVolumeInfo() { }
    void updateVolumeSelectionForURL(const QUrl &) { }
    void updateColumnTitles() { }
    void refreshTabs();
    void refreshBreadcrumbs();
    void updatePrimaryContentVisibility() { }
    void restartWatcher() { }
    void applyProcessViewerColumns() { }
    void restoreColumnsAfterProcessViewerIfNeeded() { }
    void restoreColumnsAfterFlattenIfNeeded() { }
    void updateStatus();
    bool canFlattenCurrentURL() const { return false; }
    void restoreSelectionNearRemovedURLsAfterNextReload(const QList<QUrl> &urls);
    bool pendingRevealURLBelongsToCurrentURL(const QUrl &url) const;
    QVariantMap instantFilterStateDictionary() const;
    void applyInstantFilterStateDictionary(const QVariantMap &state);
    void recordHistoryURL(const QUrl &url);
    void scheduleReloadFromWatcher();

    // Tab helpers (PLMFilePaneTabs.cpp).
    void rememberSelectionForCurrentTab();
    void restoreRememberedSelectionForTabIndex(qsizetype index);
    void storeFilterStateOfSelectedTab();
    void applyFilterStateOfTab(qsizetype index, bool reload);
    void showTab(qsizetype index, bool toLockRoot);

    // Navigation helpers (PLMFilePaneNavigation.cpp).
    QList<QUrl> mountedVolumeURLs() const;
    void endResourceErrorAlertForNavigation();

    PLMPaneTimerCancel schedule(std::chrono::milliseconds delay, std::function<void()> block);
    void sendDidNavigate();
    void sendDidBecomeActive();

    PLMFilePaneOptions m_options;
    PLMFilePaneView *m_view = nullptr;
    QPointer<PLMFilePaneRootView> m_rootView;
    std::unique_ptr<PLMFilePaneItemModel> m_model;

    PLMPaneWiringState m_wiring;
    PLMPaneLocationState m_location;
    PLMPaneListingState m_listing;
    PLMPaneFlattenState m_flatten;
    PLMPaneReloadTriggerState m_reloadTriggers;
    PLMPaneNavigationState m_navigation;
    PLMPaneTabState m_tabs;
    PLMPaneInstantFilterState m_instantFilter;
    PLMPaneBarsState m_bars;
    PLMPaneViewStyleState m_viewStyle;
    PLMPaneSelectionState m_selection;
    PLMPaneThumbnailState m_thumbnails;

    std::unique_ptr<PLMProvider> m_localProvider;
    std::unique_ptr<PLMProvider> m_archiveProvider;
    std::unique_ptr<PLMProvider> m_applicationsProvider;
    std::unique_ptr<PLMProvider> m_trashProvider;
    std::unique_ptr<PLMProvider> m_processProvider;
    std::unique_ptr<PLMProvider> m_connectionProvider;
    std::unique_ptr<PLMProvider> m_deviceProvider;
    std::unique_ptr<PLMProvider> m_codexProvider; // made on first use

    PLMPaneTimerCancel m_cancelLoadingOverlay;
    PLMPaneTimerCancel m_cancelWatcherReload;
    PLMNotificationObserver m_itemsDidRemoveObserver;
    QPointer<PLMTabStrip> m_tabStrip;
    QPointer<PLMBreadcrumbBar> m_breadcrumbBar;
    PLMNotificationObserver m_tabBarSettingObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
