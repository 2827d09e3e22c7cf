// SPDX-License-Identifier: GPL-3.0-or-later
// Breadcrumbs: the segments of the shown location (PLMBreadcrumbSegments)
// in the pane's breadcrumb bar, what clicks, drops and spring-loading on
// them do, and their menus (PLMBreadcrumbMenus).
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMBreadcrumbMenus.h"
#include "pane/PLMBreadcrumbSegments.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "platform/PLMDispatch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

// The pane gives its breadcrumb bar segments built from the current URL and wires the bar's
// signals back to itself. The bar is made on first request by breadcrumbBarWidget(); until then
// refreshBreadcrumbs() does nothing. Clicks and spring-opening end in goToURL(), drops go to the
// delegate and the path field drives the subpath entry methods. A segment's menu is built at once,
// but for segments after the first its last submenu is filled later, when the parent folder has
// been listed. Those late callbacks are guarded, since the pane or the menu may be gone by then.
void PLMFilePaneViewController::refreshBreadcrumbs()
{
    if (!m_breadcrumbBar) {
        return;
    }
    // The kinds are tested in this order and the first match wins; an ordinary location keeps the
    // context's default kind.
    PLMBreadcrumbContext context;
    if (isProcessViewer()) {
        context.kind = PLMBreadcrumbContext::Kind::ProcessViewer;
    } else if (isApplicationsResource()) {
        context.kind = PLMBreadcrumbContext::Kind::Applications;
    } else if (isTrashResource()) {
        context.kind = PLMBreadcrumbContext::Kind::Trash;
    }
    m_breadcrumbBar->setSegments(PLMBreadcrumbSegmentsForURL(currentURL(), context));
}

PLMBreadcrumbBar *PLMFilePaneViewController::breadcrumbBarWidget()
{
    if (m_breadcrumbBar) {
        return m_breadcrumbBar;
    }
    auto *bar = new PLMBreadcrumbBar;
    // Set before refreshBreadcrumbs() runs at the end, which would otherwise return early and
    // leave the new bar empty.
    m_breadcrumbBar = bar;
    connect(bar, &PLMBreadcrumbBar::segmentClicked, this, [this](const QUrl &url) {
        if (!url.isEmpty()) {
            goToURL(url);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentDropped, this, [this](const QUrl &url, const QList<QUrl> &urls, bool move) {
        if (!url.isEmpty() && m_wiring.delegate != nullptr) {
            m_wiring.delegate->filePaneAcceptDroppedURLs(this, urls, url, move);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentSpringOpened, this, [this](const QUrl &url) {
        // Identities are compared, not raw URLs, so hovering over the place already shown does not
        // navigate to it again.
        if (!url.isEmpty() && PLMHistoryIdentityForURL(url) != PLMHistoryIdentityForURL(currentURL())) {
            goToURL(url);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentSpringCancelled, this, [this](const QUrl &url) {
        // Goes back only while the pane still shows the cancelled segment's location. If it has
        // moved on, going back would undo some other navigation.
        if (PLMHistoryIdentityForURL(url) == PLMHistoryIdentityForURL(currentURL())) {
            goBack();
        }
    });
    // This is a stored callback and not a connection, so Qt does not remove it with the pane; the
    // QPointer makes it answer null instead.
    bar->menuProvider
        = [pane = QPointer<PLMFilePaneViewController>(this)](qsizetype index, const QUrl &url) -> QMenu * {
        return pane ? pane->breadcrumbMenuForSegment(index, url) : nullptr;
    };
    connect(bar, &PLMBreadcrumbBar::emptyAreaClicked, this, [this] { beginBreadcrumbSubpathEntry(); });
    PLMBreadcrumbPathField *field = bar->pathField();
    connect(field, &PLMBreadcrumbPathField::commitRequested, this, [this] { commitBreadcrumbSubpathEntry(); });
    // Leaving the field runs the same commit as commitRequested; only cancelRequested takes the
    // other path.
    connect(field, &PLMBreadcrumbPathField::editingLeft, this, [this] { commitBreadcrumbSubpathEntry(); });
    connect(field, &PLMBreadcrumbPathField::cancelRequested, this, [this] { cancelBreadcrumbSubpathEntry(); });
    connect(field, &PLMBreadcrumbPathField::completionRequested, this, [this] { completeBreadcrumbSubpathEntry(); });
    refreshBreadcrumbs();
    return bar;
}

QMenu *PLMFilePaneViewController::breadcrumbMenuForSegment(qsizetype index, const QUrl &url)
{
    if (url.isEmpty()) {
        return nullptr;
    }
    const bool first = index == 0;
    QList<PLMBreadcrumbMenuEntry> resources;
    if (first) {
        // The resource entries are built lazily, so a menu opened before the first
        // refreshVolumes() would otherwise read a list that is not built yet.
        if (!m_bars.resourceEntriesBuilt) {
            refreshVolumes();
        }
        resources = PLMBreadcrumbResourceEntries(m_bars.resourceEntries, m_bars.selectedResourceIndex);
    }
    const PLMBreadcrumbMenuPerform perform
        = [pane = QPointer<PLMFilePaneViewController>(this)](PLMBreadcrumbMenuAction action, const QUrl &target) {
              if (pane) {
                  pane->performBreadcrumbMenuAction(action, target);
              }
          };
    QMenu *menu = PLMMakeBreadcrumbMenu(PLMBuildBreadcrumbMenu(url, first, resources), perform, PLMBreadcrumbIconForURL,
                                        nullptr);
    if (first) {
        return menu;
    }
    // The folders beside the segment's: listed by the provider, sorted and
    // cut to size on the global queue, shown on the main queue if the menu
    // is still there.
    const QPointer<QMenu> submenu = menu->actions().last()->menu();
    // The submenu comes from the menu's last action, so the builder must keep the entry for the
    // neighbouring folders last. Once the menu is deleted the QPointer is null and the fill does
    // nothing.
    auto fill = m_lifetime.guard([submenu, perform](const QList<PLMBreadcrumbMenuEntry> &entries) {
        if (submenu) {
            PLMFillBreadcrumbSubmenu(submenu, entries, perform, PLMBreadcrumbIconForURL);
        }
    });
    const QUrl parent = PLMBreadcrumbPeerParentURL(url);
    // The provider is the one for the parent, which is the folder being listed, and the pane's
    // hidden-items setting applies as it does to its own list.
    providerForURL(parent)->listURL(
        parent, showHidden() ? PLMHiddenItems::Show : PLMHiddenItems::Skip,
        [fill = std::move(fill), url](PLMItemList items, PLMOptionalError error) mutable {
            PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
                ->async([fill = std::move(fill), url, items = std::move(items), error = std::move(error)]() mutable {
                    // A failed listing is not dropped here: the error goes along with the items,
                    // and PLMBreadcrumbPeerFolderEntries() decides what the submenu then shows.
                    QList<PLMBreadcrumbMenuEntry> entries = PLMBreadcrumbPeerFolderEntries(items, error, url);
                    PLMDispatch::async(
                        [fill = std::move(fill), entries = std::move(entries)]() mutable { fill(entries); });
                });
        });
    return menu;
}

void PLMFilePaneViewController::performBreadcrumbMenuAction(PLMBreadcrumbMenuAction action, const QUrl &url)
{
    if (url.isEmpty()) {
        return;
    }
    // There is no default case, so a compiler that checks enum switches can point out an action
    // added later.
    switch (action) {
    case PLMBreadcrumbMenuAction::None:
        return;
    case PLMBreadcrumbMenuAction::Open:
    case PLMBreadcrumbMenuAction::OpenPeer:
        goToURL(url);
        return;
    case PLMBreadcrumbMenuAction::OpenInNewTab:
        newTabWithURL(url);
        return;
    case PLMBreadcrumbMenuAction::CopyPath:
        QGuiApplication::clipboard()->setText(PLMBreadcrumbPathText(url));
        return;
    case PLMBreadcrumbMenuAction::ChooseResource:
        // As if chosen in the resource pop-up, which shows it at once.
        updateVolumeSelectionForURL(url);
        volumeChanged(url);
        return;
    }
}
