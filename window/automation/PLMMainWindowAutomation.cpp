// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/automation/PLMMainWindowAutomation.h"

#include "customisation/PLMWorkspaceStore.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "window/opening/PLMLocalFolderCheck.h"

#include <QFileInfo>
#include <QWidget>

namespace {

// Carries out requests from outside the window on its two panes, and describes the window's state
// as text. Requests to open locations go to the panes after a signal has announced them, while
// collecting items and showing the palette are passed on purely as signals. Workspaces are opened
// by a function that must be set first. setPanes() has to come before requests that need a pane;
// without panes they do nothing or return empty results. The length limit here applies to
// workspace names after trimming.
constexpr qsizetype kMaxWorkspaceNameLength = 256;

QString locationString(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

PLMMainWindowAutomation::PLMMainWindowAutomation(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
}

void PLMMainWindowAutomation::setPanes(PLMPane *left, PLMPane *right)
{
    m_leftPane = left;
    m_rightPane = right;
}

// The right pane is chosen only while it reports itself active; otherwise the left one is, which
// is null before setPanes() or once that pane is destroyed.
PLMPane *PLMMainWindowAutomation::activePane() const
{
    if (m_rightPane && m_rightPane->viewModes().isActive()) {
        return m_rightPane;
    }
    return m_leftPane;
}

// Announces the request at once but navigates only when the asynchronous folder check has
// answered, so the panes are unchanged when this returns.
void PLMMainWindowAutomation::openExternalURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    Q_EMIT externalURLsOpened(urls);
    PLMCheckLocalFoldersAsync(urls, m_lifetime, [this, urls](const QList<bool> &isFolder) {
        // The active pane when the answer arrives.
        PLMPane *pane = activePane();
        if (pane == nullptr) {
            return;
        }
        // Picks the location to open for one URL, using the check's answer at the same index. For
        // /home/a/notes.txt, which is no folder, it gives /home/a; a URL that is not local is
        // returned unchanged.
        const auto folderFor = [&](qsizetype index) {
            const QUrl &url = urls.at(index);
            if (!url.isLocalFile() || isFolder.at(index)) {
                return url;
            }
            return QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        };
        const QUrl first = folderFor(0);
        // A difference means that the first URL was a file and its parent is opened instead. The
        // file to reveal is set before goToURL(), so it is already known when the navigation
        // begins.
        if (first != urls.first()) {
            pane->listing().setPendingRevealURL(urls.first());
        }
        pane->goToURL(first);
        for (qsizetype index = 1; index < urls.size(); ++index) {
            pane->tabs().newTabWithURL(folderFor(index));
        }
        pane->focus();
    });
}

void PLMMainWindowAutomation::openCommandLineFolders(const QList<QUrl> &folders)
{
    // If either pane is missing, two folders also take the general route.
    if (folders.size() != 2 || !m_leftPane || !m_rightPane) {
        openExternalURLs(folders);
        return;
    }
    Q_EMIT externalURLsOpened(folders);
    // Both go straight to their panes without the folder check that openExternalURLs() makes.
    m_leftPane->goToURL(folders.first());
    m_rightPane->goToURL(folders.last());
    m_leftPane->focus();
}

void PLMMainWindowAutomation::collectExternalURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    // The window's Collect Shelf keeps them.
    Q_EMIT externalCollectRequested(urls);
}

void PLMMainWindowAutomation::showCommandPalette()
{
    Q_EMIT commandRequested(PLMCommand::ShowCommandPalette);
}

bool PLMMainWindowAutomation::openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier)
{
    const QString trimmed = nameOrIdentifier.trimmed();
    // The size counts UTF-16 units after trimming: 256 is accepted, 257 is refused.
    if (trimmed.isEmpty() || trimmed.size() > kMaxWorkspaceNameLength) {
        return false;
    }
    // Without an opener the answer is false, the same as for a name that matches nothing.
    return m_workspaceOpener && m_workspaceOpener(trimmed);
}

void PLMMainWindowAutomation::setWorkspaceOpener(std::function<bool(const QString &)> opener)
{
    m_workspaceOpener = std::move(opener);
}

QString PLMMainWindowAutomation::windowSummary() const
{
    const QString title = m_window->windowTitle().isEmpty() ? QStringLiteral("Pelmar") : m_window->windowTitle();
    const QStringList folders = paneFolderStrings();
    // value() gives an empty string for a missing folder, so the text can be built without panes.
    // Passing all three strings in one arg() call keeps a "%2" inside the title from being taken
    // for a placeholder.
    return QStringLiteral("%1 — %2 | %3").arg(title, folders.value(0), folders.value(1));
}

// Returns either both folders, left first, or an empty list when a pane is missing, never one
// alone.
QStringList PLMMainWindowAutomation::paneFolderStrings() const
{
    if (!m_leftPane || !m_rightPane) {
        return {};
    }
    return {locationString(m_leftPane->currentURL()), locationString(m_rightPane->currentURL())};
}

QStringList PLMMainWindowAutomation::selectedItemStrings() const
{
    QStringList items;
    if (PLMPane *pane = activePane()) {
        for (const QUrl &url : pane->selectedURLs()) {
            items.append(locationString(url));
        }
    }
    return items;
}

QStringList PLMMainWindowAutomation::workspaceNames() const
{
    QStringList names;
    for (const PLMWorkspace &workspace : PLMWorkspaceStore::sharedStore().workspaces()) {
        names.append(workspace.name);
    }
    return names;
}
