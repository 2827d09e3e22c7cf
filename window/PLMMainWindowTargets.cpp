// SPDX-License-Identifier: GPL-3.0-or-later
// On what a window command acts: the active and target panes, the file
// action URLs and their destination, and the refusal of a target pane that
// cannot receive items.
#include "window/PLMMainWindowTargets.h"

#include "core/PLMErrors.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/listing/PLMPaneListing.h"
#include "window/PLMMainWindowController.h"

#include <QDir>

bool PLMMainWindowController::collectShelfHasKeyboardFocus() const
{
    // The shelf answers for its own visibility: its place in the window
    // stays hidden until the shelf panel exists.
    return m_collectShelf && m_collectShelf->hasKeyboardFocus();
}

// The sources are tried in a fixed order: override, focused shelf, active pane. An override that
// holds an empty list still wins and yields no URLs.
QList<QUrl> PLMMainWindowController::fileActionURLs() const
{
    if (m_fileActionURLOverride) {
        return *m_fileActionURLOverride;
    }
    if (collectShelfHasKeyboardFocus()) {
        const QList<QUrl> selected = m_collectShelf->selectedURLs();
        // With nothing selected on the shelf, the command acts on everything there: four items and
        // no selection give all four.
        return selected.isEmpty() ? m_collectShelf->URLs() : selected;
    }
    return m_activePane ? m_activePane->selection().selectedURLs() : QList<QUrl>();
}

// Unlike the URL list, an empty override destination counts as none. With the shelf focused the
// items go to the active pane, since the shelf and not that pane is their source; otherwise they
// go to the target pane. Without a pane the result is an empty URL.
QUrl PLMMainWindowController::fileActionDestinationURL() const
{
    if (!m_fileActionDestinationOverride.isEmpty()) {
        return m_fileActionDestinationOverride;
    }
    PLMFilePaneViewController *pane = collectShelfHasKeyboardFocus() ? m_activePane : targetPane();
    return pane ? pane->currentURL() : QUrl();
}

// Overridden or shelf items do not come from the active pane, so what that pane shows says nothing
// about them.
bool PLMMainWindowController::fileActionUsesApplicationsResource() const
{
    if (m_fileActionURLOverride || collectShelfHasKeyboardFocus()) {
        return false;
    }
    return m_activePane && m_activePane->isApplicationsResource();
}

// Paths are cleaned before comparing, so "/data/docs/" matches "/data/docs". When both panes show
// the folder the left one is returned; an empty path or no match gives the fallback.
PLMFilePaneViewController *
PLMMainWindowController::paneDisplayingDirectoryURL(const QUrl &url, PLMFilePaneViewController *fallback) const
{
    if (url.path().isEmpty()) {
        return fallback;
    }
    const QString path = QDir::cleanPath(url.path());
    for (PLMFilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        if (pane && QDir::cleanPath(pane->currentURL().path()) == path) {
            return pane;
        }
    }
    return fallback;
}

// Shows the refusal itself, so a caller only has to stop on false. A missing target pane returns
// false without a message.
bool PLMMainWindowController::targetPaneAcceptsIncomingItemsForAction(const QString &action)
{
    const PLMFilePaneViewController *target = targetPane();
    if (target == nullptr) {
        return false;
    }
    const PLMTransferDecision refusal
        = PLMTargetRefusal({target->currentURL(), target->isTrashResource(), target->isApplicationsResource(),
                            target->listing().flattenHierarchy()},
                           action);
    if (refusal.route == PLMTransferRoute::Refused) {
        showError(PLMError(refusal.errorCode, refusal.errorMessage));
        return false;
    }
    return true;
}

// Stays in force for every later query until clearFileActionOverride is called, so the two calls
// belong in pairs.
void PLMMainWindowController::setFileActionOverride(const QList<QUrl> &urls, const QUrl &destination)
{
    m_fileActionURLOverride = urls;
    m_fileActionDestinationOverride = destination;
}

void PLMMainWindowController::clearFileActionOverride()
{
    m_fileActionURLOverride.reset();
    m_fileActionDestinationOverride.clear();
}

void PLMMainWindowController::setCollectShelfSource(std::shared_ptr<PLMCollectShelfSource> shelf)
{
    m_collectShelf = std::move(shelf);
}
