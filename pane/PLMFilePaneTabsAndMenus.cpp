// SPDX-License-Identifier: GPL-3.0-or-later
// The tabs and the selection's context menu, and what their signals make
// the pane do: these connections are the whole of their contract with it.
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationDisplayName.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/submenus/PLMPaneSubmenus.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/volumes/PLMPaneVolumes.h"

// Builds the selection's context menu and the tabs and ties both to the pane. Each gets a Sources
// struct of lambdas that read the pane's state when they are called, and answers with signals that
// the connections here turn into selection, navigation, reload or delegate calls. The constructor
// runs makeContextMenu once the listing exists, and makeTabs once m_currentURL is set. It makes
// m_selection after both, so the lambdas that read the selection may only run later than that.
void PLMFilePaneViewController::makeContextMenu()
{
    m_contextMenu = std::make_unique<PLMPaneSelectionContextMenu>(PLMPaneSelectionContextMenu::Sources{
        .location =
            [this] {
                PLMContextMenuInput input;
                // The first match wins; a place that is neither keeps the location a fresh
                // PLMContextMenuInput starts with.
                if (isTrashResource()) {
                    input.location = PLMContextMenuInput::Location::Trash;
                } else if (isApplicationsResource()) {
                    input.location = PLMContextMenuInput::Location::Applications;
                }
                input.processViewer = isProcessViewer();
                input.flattened = m_listing->flattenHierarchy();
                input.currentURL = currentURL();
                return input;
            },
        .selectedItems = [this] { return m_selection->selectedItems(); },
        .rowCount = [this] { return m_listing->items().size(); },
        .isRowSelected = [this](qsizetype row) { return m_selection->set().contains(row); },
        .fillSubmenu = [this](PLMContextSubmenuRole role, QMenu *submenu) { m_submenus->fill(role, submenu); },
        .commandAction = [this](PLMCommand command) -> QAction * {
            // The window is looked up on each call, because the root view may not exist yet or may
            // have moved to another window.
            return PLMWindowItemForCommand(m_rootView ? m_rootView->window() : nullptr, command);
        },
    });
    PLMPaneSelectionContextMenu *menu = m_contextMenu.get();
    connect(menu, &PLMPaneSelectionContextMenu::selectRowRequested, this, [this](qsizetype row) {
        // Notify::Yes lets the selection's `changed` handler tell the delegate; Scroll::No asks
        // for the list to stay where it is under the pointer.
        m_selection->applyRows({row}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
    });
    connect(menu, &PLMPaneSelectionContextMenu::activationRequested, this,
            &PLMFilePaneViewController::sendDidBecomeActive);
    // Every entry runs its command through the window's registry, on this
    // pane, which becomes the active one.
    connect(menu, &PLMPaneSelectionContextMenu::commandRequested, this,
            [this](PLMCommand command, const QVariant &argument) {
                // Without a delegate the command is dropped.
                if (m_delegate != nullptr) {
                    m_delegate->filePaneRunCommand(this, command, argument);
                }
            });
}

void PLMFilePaneViewController::makeTabs()
{
    // m_currentURL is read right here for the first argument, so it must be set before this runs;
    // the Sources are read later, call by call.
    m_tabs = std::make_unique<PLMPaneTabs>(
        m_currentURL,
        PLMPaneTabs::Sources{
            .currentURL = [this] { return currentURL(); },
            .selectedURLs = [this] { return m_selection->selectedURLs(); },
            .displayName = [](const QUrl &url) { return PLMDisplayNameForURL(url); },
            .paneIdentifier = [this] { return paneIdentifier(); },
            .flattened = [this] { return m_listing->flattenHierarchy(); },
            .shownFilterState = [this] { return m_instantFilter->stateDictionary(); },
            .hasView = [this] { return m_view != nullptr; },
            .window = [this]() -> QWidget * { return m_rootView ? m_rootView->window() : nullptr; },
            .offerDetachedTab =
                [this](const QVariantMap &state) {
                    // A pane without a delegate answers false, so the offer counts as not taken.
                    return m_delegate != nullptr && m_delegate->filePaneDetachTabState(this, state);
                },
        });
    PLMPaneTabs *tabs = m_tabs.get();
    connect(tabs, &PLMPaneTabs::navigationRequested, this, [this](const QUrl &url) { goToURL(url); });
    connect(tabs, &PLMPaneTabs::selectionRestoreRequested, this,
            [this](const QList<QUrl> &urls, PLMPaneTabs::Shown shown) {
                // Selecting at once needs rows to match the URLs against. While the tab's listing
                // is not shown, or is empty, only the request to the next listing below is made.
                if (shown == PLMPaneTabs::Shown::Yes && !m_listing->items().isEmpty()) {
                    m_selection->restoreForURLs(urls, PLMPaneSelectionModel::Scroll::No);
                }
                // The next listing of the tab selects them again unless the
                // user picks something else first.
                m_listing->restoreSelectionAfterNextListing(urls);
            });
    connect(tabs, &PLMPaneTabs::filterStateRequested, this,
            [this](const QVariantMap &state, PLMPaneTabs::Reload reload) {
                // The filter state goes in before the reload is asked for, so the new listing
                // meets this tab's filter and not the previous tab's.
                m_instantFilter->applyStateDictionary(state);
                if (reload == PLMPaneTabs::Reload::Yes) {
                    reloadSelectingDefault(
                        PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
                }
            });
    connect(tabs, &PLMPaneTabs::tabOpened, this, &PLMFilePaneViewController::sendDidBecomeActive);
    connect(tabs, &PLMPaneTabs::copyToOtherPaneRequested, this, [this](const QUrl &url) {
        if (m_delegate != nullptr) {
            m_delegate->filePaneCopyTabURLToOtherPane(this, url);
        }
    });
    connect(tabs, &PLMPaneTabs::tabsRestored, this, [this](const QUrl &url) {
        // The location is set directly and not through goToURL(), and the history starts afresh at
        // it. followNewLocation() comes after both, since what it updates may read either.
        m_currentURL = url;
        m_history->restart(url);
        followNewLocation();
        // With no view the location and history are already right, and this handler asks for no
        // listing.
        if (m_view == nullptr) {
            return;
        }
        reloadSelectingDefault(PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
    });
}
