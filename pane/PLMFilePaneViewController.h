// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/PLMFilePaneOptions.h"
#include "pane/PLMPane.h"
#include "pane/PLMPaneScheduler.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class PLMFilePaneDelegate;
class PLMFilePaneItemModel;
class PLMFilePaneView;
class PLMFileViewHost;
class PLMPaneBreadcrumbs;
class PLMPaneChat;
class PLMPaneDragDrop;
class PLMPaneFavorites;
class PLMPaneSelectionContextMenu;
class PLMPaneSubmenus;
class PLMPaneTabs;
class PLMPaneVolumes;
class PLMPaneListing;
class PLMPaneProviders;
class PLMFilePaneRootView;
class PLMPaneInstantFilter;
class PLMPaneColumns;
class PLMPaneHistory;
class PLMPaneKeyboard;
class PLMPaneRename;
class PLMPaneSelectionModel;
class PLMPaneReloadTriggers;
class PLMPaneReveal;
class PLMPaneStatus;
class PLMPaneThumbnails;
class PLMPaneViewModes;
class PLMPaneViewStyle;
class QWidget;

// One file pane: the location it shows, its listing, navigation, tabs and
// selection. The main window creates two ("left" and "right"), sets itself
// as their delegate and drives them through PLMPane, which this implements;
// the pane asks for everything else through PLMFilePaneDelegate and never
// knows the window.
//
// Design:
// - Concerns that stand alone are collaborators in subfolders of pane/ that
//   own their state and report through signals: the columns (columns/), the
//   history and the providers (location/), the thumbnails (thumbnails/),
//   the tabs (tabs/), the selection's context menu (contextmenu/), the
//   selection (selection/), in-place rename (rename/) and the keys
//   (keyboard/). The controller keeps only its wiring and location, and its
//   .cpp files are split by concern: PLMFilePaneViewController (creation),
//   PLMFilePaneListing (wiring the listing), PLMFilePaneNavigation (goToURL,
//   identities, Back and Forward), and one file each for the others.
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
//   and thumbnails (thumbnails/, thumbnails()) are collaborators likewise;
//   so are the tabs (tabs/, tabs()) and the selection's context menu
//   (contextmenu/, contextMenu()), connected in PLMFilePaneTabsAndMenus.cpp.
// - The view's collaborators, made and connected in
//   PLMFilePaneViewCollaborators.cpp: the view modes and the active pane
//   (viewmodes/, viewModes()), the view style and its bars (viewstyle/,
//   viewStyle()), the reload triggers and created-item feedback (reload/,
//   reloadTriggers(); their reloads come back through the funnel below), cut
//   marks and the statistics line (status/, status()), and going up and
//   revealing (location/, reveal()).
// - Three funnels: every listing goes through listing().reload(), every
//   change of location through goToURL(), every programmatic selection change
//   through selection().apply().
// - The drawing side is a PLMFilePaneView; the model reads `items()` in place
//   and is reset once per listing.
// - Everything runs on the main thread; the listing drops late answers by
//   generation (see PLMPaneListing).
// - Delays (loading panel, error alert, retries) go through the scheduler of
//   PLMFilePaneOptions, so that tests drive a clock of their own.

class PLMFilePaneViewController final : public PLMPane
{
    Q_OBJECT

public:
    // A non-file initial URL is never accepted: the pane starts at home.
    explicit PLMFilePaneViewController(const QUrl &initialURL, PLMFilePaneOptions options = {},
                                       QObject *parent = nullptr);
    ~PLMFilePaneViewController() override;

    // Wiring.
    PLMFilePaneDelegate *delegate() const override { return m_delegate; }
    void setDelegate(PLMFilePaneDelegate *delegate) override { m_delegate = delegate; }
    const QString &paneIdentifier() const override { return m_paneIdentifier; }
    void setPaneIdentifier(const QString &identifier) override { m_paneIdentifier = identifier; }
    // The drawing side; not owned, outlives the pane or is cleared first.
    void setView(PLMFilePaneView *view) { m_view = view; }
    // The pane's widget tree, built on first use (PLMFilePaneLayout.cpp) and
    // made the drawing side. The caller places it; the widget hierarchy owns
    // it, and the pane forgets it when it is destroyed.
    QWidget *view() override;
    PLMFilePaneItemModel *model() const override { return m_model.get(); }

    // Location and mode.
    const QUrl &currentURL() const override { return m_currentURL; }
    bool showHidden() const override { return m_showHidden; }
    void setShowHidden(bool show) override;

    // The provider of a URL's scheme (pane/location/PLMPaneProviders).
    PLMProvider *providerForURL(const QUrl &url) override;

    // Listing: the rows, their order, the flatten switch and the pipeline
    // (pane/listing/). Every listing goes through its reload().
    PLMPaneListing &listing() override { return *m_listing; }
    const PLMPaneListing &listing() const override { return *m_listing; }
    // Drops the running listing and goes back (home without history).
    void cancelCurrentLoading();

    // Navigation.
    PLMNavigationOutcome goToURL(const QUrl &url, const QUrl &parentOverrideURL = {}) override;
    // Back and Forward through history(); a refused step leaves it as it was.
    void goBack() override;
    void goForward() override;
    // Where the pane has been (pane/location/).
    const PLMPaneHistory &history() const override { return *m_history; }
    // The pane's tabs, their strip, menu and session (pane/tabs/).
    PLMPaneTabs &tabs() override { return *m_tabs; }
    const PLMPaneTabs &tabs() const override { return *m_tabs; }

    // The breadcrumb row and its typed path.
    PLMPaneBreadcrumbs *breadcrumbs() const override { return m_breadcrumbs.get(); }

    // The selection's context menu (pane/contextmenu/).
    PLMPaneSelectionContextMenu &contextMenu() override { return *m_contextMenu; }

    // Drags out of the pane's list and drops into it.
    PLMPaneDragDrop *dragDrop() const { return m_dragDrop.get(); }

    // The selected rows, their readers and commands (pane/selection/).
    PLMPaneSelectionModel &selection() override { return *m_selection; }
    const PLMPaneSelectionModel &selection() const override { return *m_selection; }

    // In-place rename (pane/rename/).
    PLMPaneRename &rename() override { return *m_rename; }
    const PLMPaneRename &rename() const override { return *m_rename; }
    // Selects the first item when nothing is, and focuses the view.
    void focus() override;

    // Cut marks and the statistics line (pane/status/).
    PLMPaneStatus &status() override { return *m_status; }
    const PLMPaneStatus &status() const override { return *m_status; }

    // Going up and revealing (pane/location/).
    PLMPaneReveal &reveal() override { return *m_reveal; }

    // The history menu, newest first; choosing an entry goes there.
    void showHistoryMenu() override;

    // Reload triggers and created-item feedback (pane/reload/).
    PLMPaneReloadTriggers &reloadTriggers() override { return *m_reloadTriggers; }
    const PLMPaneReloadTriggers &reloadTriggers() const override { return *m_reloadTriggers; }

    // The list's columns (pane/columns/).
    PLMPaneColumns &columns() override { return *m_columns; }
    const PLMPaneColumns &columns() const override { return *m_columns; }
    // After the main window reset the settings and removed the pane's keys.
    void reloadSettingsDefaults() override;

    // The view modes and the active pane (pane/viewmodes/).
    PLMPaneViewModes &viewModes() override { return *m_viewModes; }
    const PLMPaneViewModes &viewModes() const override { return *m_viewModes; }
    // Colours, fonts and order after a settings change.
    void settingsChanged();
    // Keys of the window's chain and the views' paging (pane/keyboard/).
    PLMPaneKeyboard &keyboard() override { return *m_keyboard; }

    // State, read-only, for the window and for tests.
    // The resource pop-up and the volume info line beside it.
    PLMPaneVolumes *volumes() const override { return m_volumes.get(); }
    // Thumbnails of the icon-style modes (pane/thumbnails/).
    PLMPaneThumbnails &thumbnails() { return *m_thumbnails; }
    // The instant filter (pane/filter/), a stage of every listing.
    PLMPaneInstantFilter &instantFilter() override { return *m_instantFilter; }
    const PLMPaneInstantFilter &instantFilter() const override { return *m_instantFilter; }

    // The context menu's "Open With" and "Tags" submenus.
    PLMPaneSubmenus *submenus() const { return m_submenus.get(); }

    // The chat a chat location shows in place of the list.
    PLMPaneChat &chat() const { return *m_chat; }

    // View style and bars (pane/viewstyle/).
    PLMPaneViewStyle &viewStyle() override { return *m_viewStyle; }
    const PLMPaneViewStyle &viewStyle() const override { return *m_viewStyle; }

    // The favorites menu and its editor.
    PLMPaneFavorites *favorites() const override { return m_favorites.get(); }

private:
    // Makes the listing and its filter and connects them
    // (PLMFilePaneListing.cpp).
    void makeListing();

    PLMPaneTimerCancel schedule(std::chrono::milliseconds delay, std::function<void()> block);
    // Makes the chrome collaborators and connects their signals
    // (PLMFilePaneChrome.cpp).
    void makeChromeCollaborators();
    // Makes the selection's context menu and connects it
    // (PLMFilePaneTabsAndMenus.cpp).
    void makeContextMenu();
    // Makes the tabs and connects their requests (PLMFilePaneTabsAndMenus.cpp).
    void makeTabs();
    void makeRename();
    // Likewise for the view's: modes, style, status, reload triggers, going up
    // (PLMFilePaneViewCollaborators.cpp).
    void makeViewCollaborators();
    // What every new location of the pane needs, however it came (typed,
    // opened, a restored session or workspace, a detached tab): the watch
    // of the folder, the volume entry, the columns, the tabs and the
    // breadcrumbs.
    void followNewLocation();

    PLMFilePaneOptions m_options;
    PLMFilePaneView *m_view = nullptr;
    QPointer<PLMFilePaneRootView> m_rootView;
    std::unique_ptr<PLMPaneChat> m_chat;
    // What the list and the grids ask of the pane; outlives their widgets.
    std::unique_ptr<PLMFileViewHost> m_fileViewHost;
    // Before the model, which reads its rows.
    std::unique_ptr<PLMPaneListing> m_listing;
    std::unique_ptr<PLMPaneInstantFilter> m_instantFilter;
    std::unique_ptr<PLMFilePaneItemModel> m_model;

    PLMFilePaneDelegate *m_delegate = nullptr; // not owned
    QString m_paneIdentifier = QStringLiteral("pane");
    QUrl m_currentURL;
    bool m_showHidden = false;
    std::unique_ptr<PLMPaneReloadTriggers> m_reloadTriggers;
    std::unique_ptr<PLMPaneHistory> m_history;
    std::unique_ptr<PLMPaneReveal> m_reveal;
    std::unique_ptr<PLMPaneTabs> m_tabs;
    std::unique_ptr<PLMPaneViewStyle> m_viewStyle;
    std::unique_ptr<PLMPaneViewModes> m_viewModes;
    std::unique_ptr<PLMPaneSelectionModel> m_selection;
    std::unique_ptr<PLMPaneRename> m_rename;
    std::unique_ptr<PLMPaneKeyboard> m_keyboard;
    std::unique_ptr<PLMPaneColumns> m_columns;

    std::unique_ptr<PLMPaneProviders> m_providers;

    std::unique_ptr<PLMPaneStatus> m_status;
    PLMNotificationObserver m_itemsDidRemoveObserver;
    PLMNotificationObserver m_foldersDidChangeObserver;
    std::unique_ptr<PLMPaneVolumes> m_volumes;
    std::unique_ptr<PLMPaneFavorites> m_favorites;
    std::unique_ptr<PLMPaneDragDrop> m_dragDrop;
    std::unique_ptr<PLMPaneSubmenus> m_submenus;
    std::unique_ptr<PLMPaneBreadcrumbs> m_breadcrumbs;
    std::unique_ptr<PLMPaneSelectionContextMenu> m_contextMenu;

    PLMNotificationObserver m_settingsObserver;
    // Thumbnails and the copies of remote images; the copies go with the pane.
    std::unique_ptr<PLMPaneThumbnails> m_thumbnails;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
