// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "pane/PLMFilePaneState.h"
#include "pane/PLMFilePaneView.h"
#include "pane/listing/PLMReloadOptions.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class PLMFilePaneItemModel;
class PLMFileViewHost;
class PLMPaneBreadcrumbs;
class PLMPaneDragDrop;
class PLMPaneFavorites;
class PLMPaneSubmenus;
class PLMPaneVolumes;
class QLabel;
class PLMDirectoryWatcher;
class PLMPaneListing;
class PLMFilePaneRootView;
class PLMPaneInstantFilter;
class PLMTabStrip;
class PLMPaneColumns;
class PLMPaneHistory;
class PLMPaneThumbnails;
class PLMIconCollectionView;
class QKeyEvent;
class QMenu;
class QMimeData;
class QWidget;

enum class PLMContextSubmenuRole;
enum class PLMTabMenuAction;
struct PLMContextMenuEntry;

// One file pane: the location it shows, its listing, navigation, tabs and
// selection. The main window creates two ("left" and "right"), sets itself
// as their delegate and drives them through the public operations below;
// the pane asks for everything else through PLMFilePaneDelegate and never
// knows the window.
//
// Design:
// - Concerns that stand alone are collaborators in subfolders of pane/ that
//   own their state and report through signals: the columns (columns/), the
//   history (location/), the thumbnails (thumbnails/). The rest of the
//   state lives in plain structs (PLMFilePaneState.h), one per concern, and
//   the controller's .cpp files are split the same way: PLMFilePaneViewController
//   (creation, providers), PLMFilePaneListing (wiring the listing),
//   PLMFilePaneNavigation (goToURL, identities, removals, Back and Forward),
//   PLMFilePaneSelectionOps (the selection set and its restore), and one file
//   each for tabs, rename, menus and the others.
// - The listing (listing/, listing()) owns the rows and runs the pipeline
//   with its stages: list (provider or flatten scan), sort and group,
//   filter (the instant filter, filter/, instantFilter()), apply. The pane
//   gives it the selection and the view through a Host of functions and
//   resets the model around its itemsAboutToBeReset()/itemsReset().
// - Chrome around the list is made of collaborators in subfolders, each
//   owning its state and reached through an accessor: the resource bar
//   (volumes/, volumes()), favorites (favorites/, favorites()), the context
//   submenus (submenus/, submenus()), drag and drop (dragdrop/,
//   dragDrop()) and the breadcrumb row with its typed path (chrome/,
//   breadcrumbs()). They read the pane through the narrow sources given at
//   construction and report through signals that PLMFilePaneChrome.cpp
//   connects. History (location/, history()), columns (columns/, columns())
//   and thumbnails (thumbnails/, thumbnails()) are collaborators likewise.
// - Three funnels: every listing goes through reloadSelectingDefault(), every
//   change of location through goToURL(), every programmatic selection change
//   through applySelectionIndexes().
// - The drawing side is a PLMFilePaneView; the model reads `items()` in place
//   and is reset once per listing.
// - Everything runs on the main thread; the listing drops late answers by
//   generation (see PLMPaneListing).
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
    // A monotonic clock for rate limits and highlights; empty: the steady
    // clock. Tests pass the manual clock's.
    std::function<std::chrono::milliseconds()> now;
    // Whether animations are reduced; empty: the desktop's setting
    // (PLMReduceMotionEnabled).
    std::function<bool()> reduceMotion;
};

inline constexpr std::chrono::milliseconds kPLMWatcherReloadDelay{250};
inline constexpr std::chrono::milliseconds kPLMWatcherReloadInterval{350};
inline constexpr std::chrono::milliseconds kPLMProcessRefreshInterval{3000};
inline constexpr std::chrono::milliseconds kPLMCreatedItemFeedbackFrame{33};
inline constexpr double kPLMCreatedItemFeedbackDuration = 1.4;
inline constexpr double kPLMCreatedItemFeedbackReducedDuration = 0.42;
inline constexpr double kPLMCreatedItemFeedbackReducedIntensity = 0.62;
inline constexpr double kPLMCreatedItemFeedbackPendingExpiry = 30.0;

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
    bool externalChangeNotificationsPaused() const { return m_wiring.externalChangeNotificationsPaused; }

    // Location and mode.
    const QUrl &currentURL() const { return m_location.currentURL; }
    // The rows shown (listing().items()).
    const PLMItemList &items() const;
    bool showHidden() const { return m_location.showHidden; }
    void setShowHidden(bool show);
    PLMViewMode viewMode() const { return m_location.viewMode; }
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

    // Listing: the rows, their order, the flatten switch and the pipeline
    // (pane/listing/). Every listing goes through reloadSelectingDefault().
    PLMPaneListing &listing() { return *m_listing; }
    const PLMPaneListing &listing() const { return *m_listing; }
    void reload();
    void reloadSelectingDefault(bool selectDefault);
    void reloadSelectingDefault(PLMReloadOptions options);
    // Drops the running listing and goes back (home without history).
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
    // Back and Forward through history(); a refused step leaves it as it was.
    void goBack();
    void goForward();
    // Where the pane has been (pane/location/).
    const PLMPaneHistory &history() const { return *m_history; }
    void goToHomeFolder();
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
    // The tab menu (PLMFilePaneTabMenu.cpp): made anew for each right click
    // (null for an index that is not a tab); its entries act on the tab it
    // was made for.
    QMenu *tabContextMenuForIndex(qsizetype index);
    void performTabMenuAction(PLMTabMenuAction action, qsizetype index);
    // A new window's pane takes a detached tab's state (the dictionary of
    // detachTabAtIndex): location, pins, tab start, filter and selection.
    void restoreDetachedTabState(const QVariantMap &state);
    // The session the main window stores through the settings store.
    QList<QUrl> tabSessionURLs() const { return m_tabs.tabURLs; }
    qsizetype tabSessionSelectedIndex() const { return m_tabs.selectedTabIndex; }
    QVariantMap tabSessionMetadata();
    void restoreTabsWithURLs(const QList<QUrl> &urls, qsizetype selectedIndex);
    void restoreTabSessionMetadata(const QVariantMap &metadata);
    // The user's "Tabs Bar" switch.
    void setTabsBarVisible(bool visible);
    bool isTabRowVisible() const;
    // The tab row, made on first use and kept in step with the pane; the
    // caller places it (above the breadcrumb row). The widget hierarchy owns
    // it.
    PLMTabStrip *tabStripWidget();

    // The breadcrumb row and its typed path.
    PLMPaneBreadcrumbs *breadcrumbs() const { return m_breadcrumbs.get(); }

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
    // Runs a command of an entry or of the views' own keys through the
    // delegate (nothing without one).
    void performContextMenuCommand(PLMCommand command, const QString &representedObject = {});
    void copyPaths();

    // Drags out of the pane's list and drops into it.
    PLMPaneDragDrop *dragDrop() const { return m_dragDrop.get(); }

    // Selection.
    QList<qsizetype> selectedRows() const { return m_selection.selection.rows(); }
    QList<QUrl> selectedURLsIncludingParent(bool includeParent) const;
    enum class Notify { No, Yes };
    enum class Scroll { No, Yes };
    void applySelectionIndexes(const QList<qsizetype> &rows, Notify notify, Scroll scroll);
    void restoreSelectionForURLs(const QList<QUrl> &urls, Scroll scroll);
    void selectDefaultRow();
    // A selection change the user made in a view.
    // `currentRow`: the row the view made current (the one clicked), -1 for
    // the last selected row.
    void userDidChangeSelection(const QList<qsizetype> &rows, qsizetype currentRow = -1);
    qsizetype rowForURL(const QUrl &url) const;

    // Whether a name is being edited in place (PLMFilePaneRename.cpp).
    bool isInPlaceRenaming() const { return m_selection.inPlaceRenaming; }
    void setInPlaceRenaming(bool renaming);

    // Selection readers (PLMFilePaneSelectionCommands.cpp). Every reader
    // walks rows in ascending order; the parent entry is left out unless
    // said otherwise.
    PLMItemList selectedItems() const;
    QList<QUrl> selectedURLs() const { return selectedURLsIncludingParent(false); }
    // The row the views show as current (the last one added), -1 for none.
    qsizetype primarySelectionIndex() const;
    // The item at the primary row, the parent entry included; null for none.
    PLMItemRef selectedItem() const;
    QUrl displayedSelectionURL() const;
    bool selectedItemsAreRegularFiles() const;
    QList<QUrl> orderedFileURLs() const;
    qsizetype defaultSelectionRow() const;
    // Selection commands.
    void applySelection(const PLMPaneSelection &selection, Notify notify, Scroll scroll);
    void rememberCurrentSelection();
    QList<qsizetype> validIndexesFromIndexes(const QList<qsizetype> &rows) const;
    void restorePreviousSelection();
    bool restorePreviousSelectionFromEscape();
    // Escape in a file view: cancels a pending cut (through the delegate),
    // then restores the previous selection. False: the view handles Escape.
    bool handleFileListEscapeKey();
    void toggleCurrentSelection();
    void invertSelection();
    void selectItemsMatchingPattern(const QString &pattern);
    void selectFileItemsMatchingPattern(const QString &pattern);
    void deselectItemsMatchingPattern(const QString &pattern);
    void selectFirstDisplayItemIfNeeded();
    void focus();
    void centerItemAtIndexIfNeeded(qsizetype row);
    void selectAllItems();
    void deselectAllItems();
    // "*.<extension>" of the selected item, or empty.
    QString selectedItemExtensionPattern() const;
    void selectItemsWithSameExtensionAsSelection();
    void deselectItemsWithSameExtensionAsSelection();

    // Cut marks and the statistics line (PLMFilePaneStatus.cpp).
    void setCutClipboardVisualURLs(const QList<QUrl> &urls);
    void clearCutClipboardVisualState();
    bool itemIsVisuallyCut(const PLMItem &item) const;
    // Opacity of a row's name and icon: dimmed when its item is cut.
    double cutDimmingAlphaForRow(qsizetype row) const;
    void updateStatus();

    // Going up and revealing (PLMFilePaneReveal.cpp).
    void goToParentFolder();
    void goToRootFolder();
    void revealURL(const QUrl &url);
    void revealArchiveEntryURL(const QUrl &entryURL);
    static QString parentArchiveEntryPathForEntryPath(const QString &entryPath);
    static bool pendingRevealURLBelongsToURL(const QUrl &revealURL, const QUrl &listedURL);
    void goToDirectoryItem(const PLMItem &item);
    // The list's double click on the primary row.
    void doubleClicked();

    // The history menu, newest first; choosing an entry goes there.
    void showHistoryMenu();
    void showHistoryMenuFromKeyboard() { showHistoryMenu(); }

    // Reload triggers and created-item feedback (PLMFilePaneReloadTriggers.cpp).
    // The folder watcher's change handler (main thread).
    void directoryWatcherDidChange();
    void resumeDeferredWatcherReloadAfterInPlaceRename();
    // A transfer job that changes `folders` was queued, or has ended. While
    // one changes the shown folder the watcher lists it at most once; its end
    // lists it once, through the watcher's own debounced reload.
    void transferWillChangeFolders(quint64 job, const QList<QUrl> &folders);
    void transferDidChangeFolders(quint64 job, const QList<QUrl> &folders);
    // Whether the listing shows what changed in one of `folders`.
    bool showsChangedFolder(const QList<QUrl> &folders) const;
    // Any thread.
    void flashURLs(const QList<QUrl> &urls);
    void restoreSelectionNearRemovedURLsAfterNextReload(const QList<QUrl> &urls);
    // 0 to 1: how strongly a created item is highlighted at `seconds` on the
    // pane's clock (createdItemFeedbackNow()).
    double createdItemFeedbackIntensityForURL(const QUrl &url, double seconds) const;
    double createdItemFeedbackNow() const;
    bool isWatchingCurrentURL() const { return m_watcher != nullptr; }

    // In-place rename (PLMFilePaneRename.cpp). Refused starts change nothing.
    void beginInPlaceRename();
    bool beginInPlaceRenameForRow(qsizetype row);
    // Commits `text` for `item`, the item the editor was opened for; text
    // meant for another item than the one being renamed is dropped.
    // (By value: the caller's copies may belong to the editor it closes.)
    void finishInPlaceRenameForItem(PLMItemRef item, QString text);
    void cancelInPlaceRename();
    bool finishInPlaceRenameFromMouseClickSelectingRow(qsizetype row);
    const PLMItemRef &inPlaceRenameItem() const { return m_selection.inPlaceRenameItem; }
    // The list's columns (pane/columns/).
    PLMPaneColumns &columns() { return *m_columns; }
    const PLMPaneColumns &columns() const { return *m_columns; }
    // Shows or hides a column; the full path stays while flattened.
    void toggleColumnWithIdentifier(const QString &identifier);
    void updateColumnHeaderTitles();
    // After the main window reset the settings and removed the pane's keys.
    void reloadSettingsDefaults();

    // The list view mode (PLMFilePaneViewModes.cpp).
    bool isActivePane() const { return m_wiring.activePane; }
    void setActivePane(bool active);
    // A mouse-down on `row` (-1 for none) in any of the pane's views.
    void activateForMouseDown(qsizetype row, Qt::KeyboardModifiers modifiers);
    void reloadVisibleContentView();
    void updateVisibleSelectionAppearance();
    // Colours, fonts and order after a settings change.
    void settingsChanged();
    // Opens the item of a row (the double action of the list).
    void doubleClickedRow(qsizetype row);
    // Keys of the window's chain (PLMFilePaneKeyboard.cpp).
    // While a name is edited in place the editor has every key.
    bool handleInPlaceRenameKeyEvent(QKeyEvent *event);
    // Home / Cmd+Left and End / Cmd+Right select the first and last item
    // (Shift extends); false for anything else.
    bool handleBoundaryNavigationKeyEvent(QKeyEvent *event);
    // Up, Down, Page Up and Page Down move the selection (Shift extends);
    // false for anything else.
    bool handleSelectionMovementKeyEvent(QKeyEvent *event);

    // State, read-only, for the window and for tests.
    const PLMPaneTabState &tabState() const { return m_tabs; }
    const PLMPaneSelectionState &selectionState() const { return m_selection; }
    const PLMPaneViewStyleState &viewStyleState() const { return m_viewStyle; }
    const PLMPaneReloadTriggerState &reloadTriggerState() const { return m_reloadTriggers; }
    // The resource pop-up and the volume info line beside it.
    PLMPaneVolumes *volumes() const { return m_volumes.get(); }
    // Thumbnails of the icon-style modes (pane/thumbnails/).
    PLMPaneThumbnails &thumbnails() { return *m_thumbnails; }
    // The instant filter (pane/filter/), a stage of every listing.
    PLMPaneInstantFilter &instantFilter() { return *m_instantFilter; }
    const PLMPaneInstantFilter &instantFilter() const { return *m_instantFilter; }

    // View modes and keyboard paging (PLMFilePaneViewModes.cpp).
    void setViewMode(PLMViewMode mode);
    void selectBoundaryItemAtEnd(bool atEnd, bool extending);
    void scrollPageAndSelectVisibleEdgeDown(bool down, bool extending);

    // The context menu's "Open With" and "Tags" submenus.
    PLMPaneSubmenus *submenus() const { return m_submenus.get(); }

    // View style and bars (PLMFilePaneViewStyle.cpp). The dictionary of
    // PLMViewStyleState.h; applying clamps what it reads and ignores
    // anything that is not a dictionary.
    QVariantMap viewStyleStateDictionary() const;
    void applyViewStyleState(const QVariant &state);
    void setResourceBarVisible(bool visible);
    bool isResourceBarVisible() const { return m_viewStyle.bars.resourceBar; }
    bool isTabsBarVisible() const;
    void setBreadcrumbsBarVisible(bool visible);
    bool isBreadcrumbsBarVisible() const { return m_viewStyle.bars.breadcrumbsBar; }
    void setColumnHeadersVisible(bool visible);
    bool areColumnHeadersVisible() const { return m_viewStyle.bars.columnHeaders; }
    void setStatsBarVisible(bool visible);
    bool isStatsBarVisible() const { return m_viewStyle.bars.statsBar; }
    double listRowHeight() const;
    void setListRowHeight(double height);
    double viewStyleIconScale() const { return m_viewStyle.viewStyleIconScale; }
    // Shows and hides the rows of the built widgets as the state says.
    void applyBarVisibility();

    // The favorites menu and its editor.
    PLMPaneFavorites *favorites() const { return m_favorites.get(); }

    // Tab locks, set from the tab menu.
    void setTabLocked(qsizetype index, bool locked, bool allowDirectoryChanges);
    void setTabStartURL(qsizetype index, const QUrl &url);

private:
    // Makes the listing and its filter and connects them
    // (PLMFilePaneListing.cpp).
    void makeListing();

    // Steps of a change of location, one per concern (volumes, columns,
    // tabs, breadcrumbs, watcher, status).
    void updateColumnTitles();
    void refreshTabs();
    void updatePrimaryContentVisibility();
    void restartWatcher();
    bool canFlattenCurrentURL() const;
    bool pendingRevealURLBelongsToCurrentURL(const QUrl &url) const;
    void scheduleReloadFromWatcher();

    // Tab helpers (PLMFilePaneTabs.cpp).
    void rememberSelectionForCurrentTab();
    void restoreRememberedSelectionForTabIndex(qsizetype index);
    void storeFilterStateOfSelectedTab();
    void applyFilterStateOfTab(qsizetype index, bool reload);
    void showTab(qsizetype index, bool toLockRoot);

    // Navigation helpers (PLMFilePaneNavigation.cpp).
    QList<QUrl> mountedVolumeURLs() const;

    PLMPaneTimerCancel schedule(std::chrono::milliseconds delay, std::function<void()> block);
    // Makes the chrome collaborators and connects their signals
    // (PLMFilePaneChrome.cpp).
    void makeChromeCollaborators();
    std::chrono::milliseconds now() const;

    // Selection helpers (PLMFilePaneSelectionCommands.cpp).
    void applyPatternSelection(const QString &pattern, bool filesOnly, bool select);
    // Reload triggers (PLMFilePaneReloadTriggers.cpp).
    void reloadFromWatcher();
    void scheduleReloadFromWatcherAfter(std::chrono::milliseconds delay);
    void updateProcessRefreshTimer();
    void activatePendingCreatedItemFeedbackIfVisible();
    void ensureCreatedItemFeedbackTimer();
    void updateCreatedItemFeedback();
    void stopReloadTriggers();
    bool reduceMotion() const;
    // Rename (PLMFilePaneRename.cpp).
    void renameItem(const PLMItemRef &item, const QString &name);
    void renameAfterValidation(const PLMItemRef &item, const QString &name, bool sameItemOtherCase);
    void renameDidFinish(const PLMItemRef &item, const QString &name, const PLMOptionalError &error);
    void endInPlaceRename();
    void showRenameAlert(const QString &message, const QString &informative);
    void sendDidNavigate();
    void sendDidBecomeActive();

    PLMFilePaneOptions m_options;
    PLMFilePaneView *m_view = nullptr;
    QPointer<PLMFilePaneRootView> m_rootView;
    // What the list and the grids ask of the pane; outlives their widgets.
    std::unique_ptr<PLMFileViewHost> m_fileViewHost;
    // Before the model, which reads its rows.
    std::unique_ptr<PLMPaneListing> m_listing;
    std::unique_ptr<PLMPaneInstantFilter> m_instantFilter;
    std::unique_ptr<PLMFilePaneItemModel> m_model;

    PLMPaneWiringState m_wiring;
    PLMPaneLocationState m_location;
    PLMPaneReloadTriggerState m_reloadTriggers;
    std::unique_ptr<PLMPaneHistory> m_history;
    PLMPaneTabState m_tabs;
    PLMPaneViewStyleState m_viewStyle;
    PLMPaneSelectionState m_selection;
    std::unique_ptr<PLMPaneColumns> m_columns;

    std::unique_ptr<PLMProvider> m_localProvider;
    std::unique_ptr<PLMProvider> m_archiveProvider;
    std::unique_ptr<PLMProvider> m_applicationsProvider;
    std::unique_ptr<PLMProvider> m_trashProvider;
    std::unique_ptr<PLMProvider> m_processProvider;
    std::unique_ptr<PLMProvider> m_connectionProvider;
    std::unique_ptr<PLMProvider> m_deviceProvider;
    std::unique_ptr<PLMProvider> m_codexProvider; // made on first use

    PLMPaneTimerCancel m_cancelWatcherReload;
    PLMPaneTimerCancel m_cancelProcessRefresh;
    PLMPaneTimerCancel m_cancelCreatedItemFeedback;
    std::unique_ptr<PLMDirectoryWatcher> m_watcher;
    PLMNotificationObserver m_itemsDidRemoveObserver;
    std::unique_ptr<PLMPaneVolumes> m_volumes;
    std::unique_ptr<PLMPaneFavorites> m_favorites;
    std::unique_ptr<PLMPaneDragDrop> m_dragDrop;
    std::unique_ptr<PLMPaneSubmenus> m_submenus;
    std::unique_ptr<PLMPaneBreadcrumbs> m_breadcrumbs;

    PLMNotificationObserver m_settingsObserver;
    QPointer<PLMTabStrip> m_tabStrip;
    PLMNotificationObserver m_tabBarSettingObserver;
    // Thumbnails and the copies of remote images; the copies go with the pane.
    std::unique_ptr<PLMPaneThumbnails> m_thumbnails;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
