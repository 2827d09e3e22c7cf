// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's chrome collaborators and what their signals make the pane do.
// Each reads the pane through the sources it is given and never calls it;
// the connections below are the whole of their contract with the pane.
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewTypes.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/dragdrop/PLMPaneDragDrop.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMCodexChatNames.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/submenus/PLMPaneSubmenus.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/volumes/PLMPaneVolumes.h"

// Builds the volumes, favorites, submenus, drag-and-drop and breadcrumbs helpers and joins each to
// the pane in two directions. Inward they get callbacks that read the pane's state when called,
// not copies taken here; outward their signals run pane methods or other helpers. The callbacks
// use m_history, m_selection, m_listing, m_tabs and m_reveal, so these must exist before a
// callback that needs them first runs. The pane is the receiver of every connection, so all of
// them end with it.
void PLMFilePaneViewController::makeChromeCollaborators()
{
    // The view is tested when a message arrives, not now, because it may be set or cleared after
    // this method; without one the text is dropped.
    const auto showStatus = [this](const QString &text) {
        if (m_view != nullptr) {
            m_view->setStatusText(text);
        }
    };
    const auto acceptDrop = [this](const QList<QUrl> &urls, const QUrl &destination, PLMDropOperation operation) {
        if (m_delegate != nullptr) {
            // The delegate takes a bool: PLMDropOperation::Move becomes true and any other
            // operation false.
            m_delegate->filePaneAcceptDroppedURLs(this, urls, destination, operation == PLMDropOperation::Move);
        }
    };
    const auto go = [this](const QUrl &url) { goToURL(url); };

    m_volumes = std::make_unique<PLMPaneVolumes>(PLMPaneVolumes::Sources{
        .mountedVolumeURLs = [this] { return m_options.mountedVolumeURLs(); },
        .currentURL = [this] { return currentURL(); },
        .schedule
        = [this](std::chrono::milliseconds delay, std::function<void()> block) { schedule(delay, std::move(block)); },
        .rememberLocation = [this] { m_history->rememberLocation(currentURL(), m_options.mountedVolumeURLs()); },
        .rememberedLocation =
            [this](const QUrl &resourceURL) {
                // The mounted volumes are asked for afresh here, as they are when a location is
                // remembered, because a volume may have come or gone in between.
                return m_history->rememberedLocation(resourceURL, m_options.mountedVolumeURLs());
            },
    });
    connect(m_volumes.get(), &PLMPaneVolumes::goRequested, this, go);

    m_favorites = std::make_unique<PLMPaneFavorites>([this] { return currentURL(); });
    connect(m_favorites.get(), &PLMPaneFavorites::favoriteChosen, this, go);

    m_submenus = std::make_unique<PLMPaneSubmenus>(PLMPaneSubmenus::Sources{
        .selectedItems = [this] { return m_selection->selectedItems(); },
        .dialogParent = [this]() -> QWidget * { return m_rootView ? m_rootView->window() : nullptr; },
    });
    connect(m_submenus.get(), &PLMPaneSubmenus::statusMessage, this, showStatus);
    connect(m_submenus.get(), &PLMPaneSubmenus::sheetRequested, this, [this](const PLMPaneSheet &sheet) {
        if (m_view != nullptr) {
            // The empty handler means that no answer given in the sheet finds its way back to the
            // submenus.
            m_view->beginSheet(sheet, [](const PLMPaneSheetResponse &) {});
        }
    });
    // The rows shown were read before the tags were written, so the pane lists its location again.
    connect(m_submenus.get(), &PLMPaneSubmenus::tagsWritten, this, [this] { reload(); });

    // The helper is given the address of the list that items() refers to. That list object must
    // stay where it is while the helper lives; its contents may be replaced.
    m_dragDrop = std::make_unique<PLMPaneDragDrop>(&items(), [this] {
        using Kind = PLMDragDropLocationKind;
        // The first match from the top wins. Flattening travels beside the kind, since a flattened
        // folder still counts as Ordinary.
        const Kind kind = isProcessViewer()   ? Kind::ProcessViewer
            : isApplicationsResource()        ? Kind::Applications
            : PLMURLIsCodexChat(currentURL()) ? Kind::CodexChat
                                              : Kind::Ordinary;
        return PLMDragDropLocation{currentURL(), kind, m_listing->flattenHierarchy()};
    });
    connect(m_dragDrop.get(), &PLMPaneDragDrop::dropAccepted, this, acceptDrop);

    m_breadcrumbs = std::make_unique<PLMPaneBreadcrumbs>(PLMPaneBreadcrumbs::Sources{
        .currentURL = [this] { return currentURL(); },
        .locationKind =
            [this] {
                using Kind = PLMBreadcrumbContext::Kind;
                // Unlike the drag-and-drop kinds, these set the trash apart and do not know chats,
                // so a chat location counts as Ordinary here.
                return isProcessViewer()       ? Kind::ProcessViewer
                    : isApplicationsResource() ? Kind::Applications
                    : isTrashResource()        ? Kind::Trash
                                               : Kind::Ordinary;
            },
        .listFolder =
            [this](const QUrl &folder, PLMListCompletion completion) {
                // The provider is chosen by the folder asked about, which need not be the pane's
                // own location.
                providerForURL(folder)->listURL(folder, showHidden() ? PLMHiddenItems::Show : PLMHiddenItems::Skip,
                                                std::move(completion));
            },
        .resourceEntries =
            [this] {
                // Must come before entries() and selectedIndex(), which would otherwise be read
                // from a list not built yet.
                m_volumes->buildEntriesIfNeeded();
                return PLMBreadcrumbResourceEntries(m_volumes->entries(), m_volumes->selectedIndex());
            },
    });
    // A plain pointer to shorten the connections below; m_breadcrumbs keeps the ownership.
    PLMPaneBreadcrumbs *breadcrumbs = m_breadcrumbs.get();
    connect(breadcrumbs, &PLMPaneBreadcrumbs::navigationRequested, this, go);
    connect(breadcrumbs, &PLMPaneBreadcrumbs::newTabRequested, this,
            [this](const QUrl &url) { m_tabs->newTabWithURL(url); });
    connect(breadcrumbs, &PLMPaneBreadcrumbs::resourceChosen, this, [this](const QUrl &url) {
        // As if chosen in the resource pop-up, which shows it at once.
        m_volumes->selectEntryForURL(url);
        m_volumes->choose(url);
    });
    connect(breadcrumbs, &PLMPaneBreadcrumbs::revealRequested, this,
            [this](const QUrl &url) { m_reveal->revealURL(url); });
    connect(breadcrumbs, &PLMPaneBreadcrumbs::dropRequested, this, acceptDrop);
    // goBack() does nothing without a way back.
    connect(breadcrumbs, &PLMPaneBreadcrumbs::springReturnRequested, this, [this] { goBack(); });
    connect(breadcrumbs, &PLMPaneBreadcrumbs::statusMessage, this, showStatus);
    connect(breadcrumbs, &PLMPaneBreadcrumbs::beepRequested, this, [this] {
        if (m_view != nullptr) {
            m_view->beep();
        }
    });
    connect(breadcrumbs, &PLMPaneBreadcrumbs::listFocusRequested, this, [this] {
        if (m_view != nullptr) {
            m_view->focusFileList();
        }
    });
    // A chat's title and project arrive after the pane went there.
    connect(&PLMCodexChatNames::shared(), &PLMCodexChatNames::namesChanged, this, [this](const QUrl &chatURL) {
        // The names object is shared, so its signal reaches panes at other locations too; only the
        // one showing this very chat refreshes.
        if (chatURL == currentURL()) {
            m_tabs->refresh();
            m_breadcrumbs->refresh();
        }
    });
}
