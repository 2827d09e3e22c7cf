// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMPaneReveal.h"

#include "agents/PLMCodexProvider.h"
#include "pane/location/PLMCodexChatNames.h"
#include "pane/location/PLMLocationIdentity.h"
#include "providers/PLMArchiveLocations.h"

#include <QDir>
#include <QPointer>

namespace {
// Turns the commands to go up, reveal and open into navigation requests, and tells whether a
// pending reveal belongs to a listing. The pane's state is read through m_sources when needed, and
// the answers leave as signals and calls to go(). Where an item is to be selected on arrival,
// pendingRevealChanged is emitted before go(), so the item is known when navigation starts; if its
// folder is already shown, selectNow() selects it and clears the pending reveal. An empty URL from
// parentOf() means that there is nowhere to go.
QUrl parentOf(const QUrl &url)
{
    const QUrl stripped = url.adjusted(QUrl::StripTrailingSlash);
    if (stripped.path().isEmpty() || stripped.path() == QLatin1String("/")) {
        return {};
    }
    // RemoveFilename cuts only what follows the last slash, so "/a/b/" would stay as it is had its
    // slash not been stripped. The result keeps a trailing slash ("/a/"), which is why file
    // locations are compared by identity and not by text.
    return stripped.adjusted(QUrl::RemoveFilename);
}
} // namespace

PLMPaneReveal::PLMPaneReveal(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
}

// The archive's root is the empty path. "docs/a/" loses its slash and gives "docs"; "docs" has no
// slash left and gives the root, as does "./a.txt", whose parent "." is taken for the root.
QString PLMPaneReveal::parentArchiveEntryPathForEntryPath(const QString &entryPath)
{
    QString path = entryPath;
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : path.left(slash);
    return parent == QLatin1String(".") ? QString() : parent;
}

bool PLMPaneReveal::pendingRevealURLBelongsToURL(const QUrl &revealURL, const QUrl &listedURL)
{
    if (revealURL.isEmpty() || listedURL.isEmpty()) {
        return false;
    }
    const QLatin1String archive(PLMArchiveURLScheme);
    if (revealURL.scheme() == archive && listedURL.scheme() == archive) {
        const auto revealFile = PLMArchiveLocations::fileURLForArchiveURL(revealURL);
        const auto listedFile = PLMArchiveLocations::fileURLForArchiveURL(listedURL);
        // The archive files are compared by identity, so one reached through "/private/var" and
        // through "/var" counts as the same archive. A URL that yields no file matches nothing.
        if (!revealFile || !listedFile
            || PLMHistoryIdentityForURL(*revealFile) != PLMHistoryIdentityForURL(*listedFile)) {
            return false;
        }
        return parentArchiveEntryPathForEntryPath(PLMArchiveLocations::entryPathForArchiveURL(revealURL))
            == PLMArchiveLocations::entryPathForArchiveURL(listedURL);
    }
    if (PLMCodexProvider::isCodexURL(listedURL)) {
        // The agent's root lists projects, a project its chats; which chats
        // only the agent's database knows, and the listing finds out.
        return PLMCodexProvider::projectCWDForURL(listedURL)
            ? PLMCodexProvider::isCodexChatURL(revealURL)
            : PLMCodexProvider::projectCWDForURL(revealURL).has_value();
    }
    const QUrl parent = parentOf(revealURL);
    return !parent.isEmpty() && PLMHistoryIdentityForURL(parent) == PLMHistoryIdentityForURL(listedURL);
}

void PLMPaneReveal::goToParentFolder()
{
    const QUrl current = m_sources.currentURL();
    // Agent locations are handled before anything else because their parent cannot be read from
    // the URL's path.
    if (m_sources.locationKind() == PLMRevealLocationKind::Agent) {
        goUpFromAgentLocation(current);
        return;
    }
    // Going up from a flattened listing only asks for the flattening to end. The location stays,
    // and the next call, with flattened() now false, goes to the parent.
    if (m_sources.flattened()) {
        Q_EMIT flattenOffRequested();
        return;
    }
    if (current.scheme() == QLatin1String(PLMArchiveURLScheme)) {
        const std::optional<QUrl> file = PLMArchiveLocations::fileURLForArchiveURL(current);
        if (!file) {
            return;
        }
        const QString entryPath = PLMArchiveLocations::entryPathForArchiveURL(current);
        QUrl target;
        QUrl reveal;
        // Inside the archive the step stays within it: from "docs/img" to "docs", with "docs/img"
        // to be selected. From the archive's root it leaves for the folder on disk that holds the
        // file, and the file is to be selected.
        if (!entryPath.isEmpty()) {
            target = PLMArchiveLocations::archiveURLForFileURL(*file, parentArchiveEntryPathForEntryPath(entryPath));
            reveal = current;
        } else {
            target = parentOf(*file);
            reveal = *file;
        }
        if (target.isEmpty()) {
            return;
        }
        Q_EMIT pendingRevealChanged(reveal);
        go(target);
        return;
    }
    // A parent supplied by the pane wins over the one derived from the path.
    QUrl target = m_sources.parentOverrideURL();
    if (target.isEmpty()) {
        target = parentOf(current);
    }
    // Returning before the signal keeps a reveal from being left pending when no navigation
    // follows, as at "/", where parentOf() is empty.
    if (target.isEmpty() || target.toString() == current.toString()) {
        return;
    }
    Q_EMIT pendingRevealChanged(current);
    go(target);
}

void PLMPaneReveal::goUpFromAgentLocation(const QUrl &current)
{
    // A project leads to the root; a chat to its project, which only the
    // agent's database knows, so the step waits for the lookup and is
    // dropped when the pane has moved on meanwhile.
    if (PLMCodexProvider::isCodexURL(current)) {
        if (PLMCodexProvider::projectCWDForURL(current)) {
            Q_EMIT pendingRevealChanged(current);
            go(PLMCodexProvider::codexRootURL());
        }
        // At the agent's root there is no project, so going up does nothing.
        return;
    }
    // The answer may come after this object is destroyed, so the callback holds a QPointer, which
    // is null by then, and a copy of the URL it was asked for.
    PLMCodexChatNames::shared().lookUp(
        current, [self = QPointer<PLMPaneReveal>(this), current](const PLMCodexChatNames::Names &names) {
            if (!self || self->m_sources.currentURL() != current) {
                return;
            }
            Q_EMIT self->pendingRevealChanged(current);
            // A chat with no known project leads to the agent's root instead.
            self->go(names.projectURL.isEmpty() ? PLMCodexProvider::codexRootURL() : names.projectURL);
        });
}

void PLMPaneReveal::goToRootFolder()
{
    if (m_sources.currentURL().isLocalFile()) {
        go(QUrl::fromLocalFile(QStringLiteral("/")));
    }
}

// The empty URL ends the pending reveal, so that a later listing does not select the item again.
void PLMPaneReveal::selectNow(const QUrl &url)
{
    Q_EMIT selectRequested(url);
    Q_EMIT pendingRevealChanged({});
}

void PLMPaneReveal::revealURL(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return;
    }
    const QUrl parent = parentOf(url);
    if (parent.isEmpty()) {
        return;
    }
    Q_EMIT pendingRevealChanged(url);
    // parentOf() leaves a trailing slash, so the identities are compared: "/a/" then matches a
    // pane that shows "/a".
    if (PLMHistoryIdentityForURL(parent) == PLMHistoryIdentityForURL(m_sources.currentURL())) {
        selectNow(url);
        return;
    }
    go(parent);
}

void PLMPaneReveal::revealArchiveEntryURL(const QUrl &entryURL)
{
    if (entryURL.scheme() != QLatin1String(PLMArchiveURLScheme)) {
        return;
    }
    const std::optional<QUrl> file = PLMArchiveLocations::fileURLForArchiveURL(entryURL);
    if (!file) {
        return;
    }
    const QUrl folder = PLMArchiveLocations::archiveURLForFileURL(
        *file, parentArchiveEntryPathForEntryPath(PLMArchiveLocations::entryPathForArchiveURL(entryURL)));
    Q_EMIT pendingRevealChanged(entryURL);
    // The folder already shown is not listed again by navigation: select the
    // entry at once, as revealURL() does.
    if (PLMHistoryIdentityForURL(folder) == PLMHistoryIdentityForURL(m_sources.currentURL())
        && m_sources.isListed(entryURL)) {
        selectNow(entryURL);
        return;
    }
    // Also reached when the folder is already shown but the entry is not in its listing; the
    // reveal then stays pending.
    go(folder);
}

void PLMPaneReveal::goToDirectoryItem(const PLMItem &item)
{
    if (!item.isDirectory()) {
        return;
    }
    // An item with a resolved directory is still entered by its own URL, but the current location
    // is passed along as the second argument; a plain folder passes an empty one.
    go(item.url, item.resolvedDirectoryURL.isEmpty() ? QUrl() : m_sources.currentURL());
}

void PLMPaneReveal::openPrimaryItem()
{
    openItem(m_sources.selectedItem());
}

void PLMPaneReveal::openItemAtRow(qsizetype row)
{
    openItem(m_sources.itemAtRow(row));
}

// The order of the cases decides. The parent row comes first, so it goes up and reveals the folder
// just left. Applications come before folders, so an item there is opened and not entered, even if
// it is a directory.
void PLMPaneReveal::openItem(const PLMItemRef &item)
{
    const PLMRevealLocationKind kind = m_sources.locationKind();
    if (!item || kind == PLMRevealLocationKind::ProcessViewer) {
        return;
    }
    if (item->kind == PLMItemKindParent) {
        goToParentFolder();
    } else if (kind == PLMRevealLocationKind::Applications) {
        Q_EMIT openSelectionRequested();
    } else if (item->isDirectory()) {
        goToDirectoryItem(*item);
    } else if (item->url.isLocalFile() && PLMArchiveLocations::isSupportedArchiveFileURL(item->url)) {
        // A supported archive is entered at its root like a folder. An item without a file URL,
        // such as an archive within an archive, is opened by the last case instead.
        go(PLMArchiveLocations::archiveRootURLForFileURL(item->url));
    } else {
        Q_EMIT openSelectionRequested();
    }
}
