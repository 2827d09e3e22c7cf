// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/targets/PLMMainWindowTargets.h"

#include "host/PLMCollectShelfSource.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"

// Works out, from the window's state at the moment of the call, which items a command acts on and
// where they go. Each query asks the supplied function for the active pane and the shelf for its
// focus, so answers can change between two calls. An override set by a shelf action comes before
// both shelf and panes, and stays in force until it is cleared.
PLMMainWindowTargets::PLMMainWindowTargets(ActivePaneSource activePane, QObject *parent)
    : QObject(parent), m_activePane(std::move(activePane))
{
}

PLMMainWindowTargets::~PLMMainWindowTargets() = default;

void PLMMainWindowTargets::setPanes(PLMPane *left, PLMPane *right)
{
    m_leftPane = left;
    m_rightPane = right;
}

PLMPane *PLMMainWindowTargets::activePane() const
{
    return m_activePane ? m_activePane() : nullptr;
}

PLMPane *PLMMainWindowTargets::targetPane() const
{
    // With the left pane active this gives the right one, and the reverse. When the active pane is
    // null and a right pane is set, the result is still the right pane, so a non-null target does
    // not prove that a pane is active.
    return activePane() == m_rightPane ? m_leftPane : m_rightPane;
}

bool PLMMainWindowTargets::collectShelfHasKeyboardFocus() const
{
    // The shelf answers for its own visibility: its place in the window
    // stays hidden while there is no shelf panel.
    return m_collectShelf && m_collectShelf->hasKeyboardFocus();
}

QList<QUrl> PLMMainWindowTargets::collectShelfURLs() const
{
    return m_collectShelf ? m_collectShelf->URLs() : QList<QUrl>();
}

std::function<bool(int kind)> PLMMainWindowTargets::collectShelfActionRule() const
{
    const QList<QUrl> urls = collectShelfHasKeyboardFocus() ? fileActionURLs() : QList<QUrl>();
    // The rule owns a share of the shelf and a copy of the URLs, so it keeps judging the same
    // items after the selection or the shelf source changes.
    return [shelf = m_collectShelf, urls](int kind) { return shelf && shelf->canPerformAction(kind, urls); };
}

QList<QUrl> PLMMainWindowTargets::fileActionURLs() const
{
    // An override holding an empty list still counts: the command then acts on nothing instead of
    // falling back to a pane.
    if (m_fileActionURLOverride) {
        return *m_fileActionURLOverride;
    }
    if (collectShelfHasKeyboardFocus()) {
        const QList<QUrl> selected = m_collectShelf->selectedURLs();
        return selected.isEmpty() ? m_collectShelf->URLs() : selected;
    }
    const PLMPane *active = activePane();
    return active ? active->selectedURLs() : QList<QUrl>();
}

QUrl PLMMainWindowTargets::fileActionDestinationURL() const
{
    if (!m_fileActionDestinationOverride.isEmpty()) {
        return m_fileActionDestinationOverride;
    }
    // Shelf items belong to neither pane, so the active pane receives them; otherwise the opposite
    // pane does.
    PLMPane *pane = collectShelfHasKeyboardFocus() ? activePane() : targetPane();
    return pane ? pane->currentURL() : QUrl();
}

bool PLMMainWindowTargets::fileActionUsesApplicationsResource() const
{
    if (m_fileActionURLOverride || collectShelfHasKeyboardFocus()) {
        return false;
    }
    const PLMPane *active = activePane();
    return active && active->isApplicationsResource();
}

PLMPane *PLMMainWindowTargets::paneDisplayingDirectoryURL(const QUrl &url, PLMPane *fallback) const
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    // Without this return, a pane whose own path also comes out empty would match.
    if (path.isEmpty()) {
        return fallback;
    }
    for (PLMPane *pane : {m_leftPane, m_rightPane}) {
        if (pane && PLMCleanLocalPathBytes(pane->currentURL()) == path) {
            return pane;
        }
    }
    return fallback;
}

void PLMMainWindowTargets::setFileActionOverride(const QList<QUrl> &urls, const QUrl &destination)
{
    m_fileActionURLOverride = urls;
    m_fileActionDestinationOverride = destination;
}

void PLMMainWindowTargets::clearFileActionOverride()
{
    m_fileActionURLOverride.reset();
    m_fileActionDestinationOverride.clear();
}

void PLMMainWindowTargets::setCollectShelfSource(std::shared_ptr<PLMCollectShelfSource> shelf)
{
    m_collectShelf = std::move(shelf);
}
