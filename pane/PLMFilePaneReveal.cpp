// SPDX-License-Identifier: GPL-3.0-or-later
// Navigations derived from where the pane stands: up (through links and
// archives), root, home, revealing an item so that it ends up selected,
// entering a folder item and the double click. Each ends in goToURL(); the
// item to select travels as the pending reveal URL to the next listing.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"
#include "providers/PLMArchiveProvider.h"

#include <QDir>

namespace {
// The folder holding the item, with a trailing slash. That slash is stripped first, since "/a/b/"
// would otherwise be its own parent: it gives "/a/", as "/a/b" does. The root and an empty path
// give an empty URL, which callers take as no way up.
QUrl parentOf(const QUrl &url)
{
    const QUrl stripped = url.adjusted(QUrl::StripTrailingSlash);
    if (stripped.path().isEmpty() || stripped.path() == QLatin1String("/")) {
        return {};
    }
    return stripped.adjusted(QUrl::RemoveFilename);
}
} // namespace

// Works on the text of paths inside an archive and returns no trailing slash: "a/b/" gives "a". A
// top-level "a", or "./a" with its parent ".", gives the empty path that stands for the archive's
// root.
QString PLMFilePaneViewController::parentArchiveEntryPathForEntryPath(const QString &entryPath)
{
    QString path = entryPath;
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : path.left(slash);
    return parent == QLatin1String(".") ? QString() : parent;
}

// Tells whether the item would be a direct child of the listed location; deeper descendants do not
// count.
bool PLMFilePaneViewController::pendingRevealURLBelongsToURL(const QUrl &revealURL, const QUrl &listedURL)
{
    if (revealURL.isEmpty() || listedURL.isEmpty()) {
        return false;
    }
    const QLatin1String archive(PLMArchiveURLScheme);
    if (revealURL.scheme() == archive && listedURL.scheme() == archive) {
        const auto revealFile = PLMArchiveProvider::fileURLForArchiveURL(revealURL);
        const auto listedFile = PLMArchiveProvider::fileURLForArchiveURL(listedURL);
        // Entry paths mean something only within one archive, so both URLs must name the same
        // archive file before the paths are compared.
        if (!revealFile || !listedFile
            || PLMHistoryIdentityForURL(*revealFile) != PLMHistoryIdentityForURL(*listedFile)) {
            return false;
        }
        return parentArchiveEntryPathForEntryPath(PLMArchiveProvider::entryPathForArchiveURL(revealURL))
            == PLMArchiveProvider::entryPathForArchiveURL(listedURL);
    }
    const QUrl parent = parentOf(revealURL);
    // Compared by identity rather than as text, since parentOf() leaves a trailing slash that the
    // listed URL may lack.
    return !parent.isEmpty() && PLMHistoryIdentityForURL(parent) == PLMHistoryIdentityForURL(listedURL);
}

bool PLMFilePaneViewController::pendingRevealURLBelongsToCurrentURL(const QUrl &url) const
{
    return pendingRevealURLBelongsToURL(url, currentURL());
}

void PLMFilePaneViewController::goToParentFolder()
{
    // Agent sessions have no provider here yet: their chat and project
    // locations are refused by navigation, so nothing leads up from them.
    if (isCodexChat() || currentURL().scheme() == QLatin1String(PLMCodexProviderScheme)) {
        return;
    }
    // In a flattened pane the first step up only ends the flattening; the folder stays, and the
    // next call leaves it.
    if (m_listing->flattenHierarchy()) {
        m_listing->setFlattenHierarchy(false);
        return;
    }
    if (currentURL().scheme() == QLatin1String(PLMArchiveURLScheme)) {
        const std::optional<QUrl> file = PLMArchiveProvider::fileURLForArchiveURL(currentURL());
        if (!file) {
            return;
        }
        const QString entryPath = PLMArchiveProvider::entryPathForArchiveURL(currentURL());
        QUrl target;
        QUrl reveal;
        // At entry "a/b" the step leads to "a" with the location just left selected. At the
        // archive's root the entry path is empty, so the step leads out to the folder of the
        // archive file and selects that file.
        if (!entryPath.isEmpty()) {
            target = PLMArchiveProvider::archiveURLForFileURL(*file, parentArchiveEntryPathForEntryPath(entryPath));
            reveal = currentURL();
        } else {
            target = parentOf(*file);
            reveal = *file;
        }
        if (target.isEmpty()) {
            return;
        }
        // Set before navigating, so that the listing goToURL() leads to can find it.
        m_listing->setPendingRevealURL(reveal);
        goToURL(target);
        return;
    }
    // The tab's own override comes before the parent in the path: a folder entered through a link
    // would otherwise lead up beside the link's target instead of back to the link.
    QUrl target = m_tabs.tabParentOverrideURLs.value(m_tabs.selectedTabIndex);
    if (target.isEmpty()) {
        target = parentOf(currentURL());
    }
    // Leaves before a reveal URL is set, so a location with nothing above it keeps no stale
    // request.
    if (target.isEmpty() || target.toString() == currentURL().toString()) {
        return;
    }
    m_listing->setPendingRevealURL(currentURL());
    goToURL(target);
}

void PLMFilePaneViewController::goToRootFolder()
{
    // Other locations have no file system root to go to and stay where they are.
    if (currentURL().isLocalFile()) {
        goToURL(QUrl::fromLocalFile(QStringLiteral("/")));
    }
}

void PLMFilePaneViewController::revealURL(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return;
    }
    const QUrl parent = parentOf(url);
    if (parent.isEmpty()) {
        return;
    }
    m_listing->setPendingRevealURL(url);
    // When the folder is already shown, the item is selected in the present rows. The pending URL
    // is then cleared, or a later listing would pull the selection back to it.
    if (PLMHistoryIdentityForURL(parent) == PLMHistoryIdentityForURL(currentURL())) {
        restoreSelectionForURLs({url}, Scroll::Yes);
        focus();
        m_listing->setPendingRevealURL({});
        return;
    }
    goToURL(parent);
}

// Unlike revealURL(), it takes the shortcut only if the entry has a row already. Otherwise the
// pending URL stays set and navigation goes ahead.
void PLMFilePaneViewController::revealArchiveEntryURL(const QUrl &entryURL)
{
    if (entryURL.scheme() != QLatin1String(PLMArchiveURLScheme)) {
        return;
    }
    const std::optional<QUrl> file = PLMArchiveProvider::fileURLForArchiveURL(entryURL);
    if (!file) {
        return;
    }
    const QUrl folder = PLMArchiveProvider::archiveURLForFileURL(
        *file, parentArchiveEntryPathForEntryPath(PLMArchiveProvider::entryPathForArchiveURL(entryURL)));
    m_listing->setPendingRevealURL(entryURL);
    // The folder already shown is not listed again by navigation: select the
    // entry at once, as revealURL() does.
    if (PLMHistoryIdentityForURL(folder) == PLMHistoryIdentityForURL(currentURL()) && rowForURL(entryURL) >= 0) {
        restoreSelectionForURLs({entryURL}, Scroll::Yes);
        focus();
        m_listing->setPendingRevealURL({});
        return;
    }
    goToURL(folder);
}

void PLMFilePaneViewController::goToDirectoryItem(const PLMItem &item)
{
    if (!item.isDirectory()) {
        return;
    }
    // For an item with a resolved directory, a link, the present location goes along as the place
    // it was entered from; a plain folder passes an empty URL.
    goToURL(item.url, item.resolvedDirectoryURL.isEmpty() ? QUrl() : currentURL());
}

// The order of the cases matters. The parent row comes first so that it gets the archive, link and
// flattening rules of goToParentFolder(), and applications come before folders so that one stored
// as a directory is opened, not entered.
void PLMFilePaneViewController::doubleClicked()
{
    const PLMItemRef item = selectedItem();
    if (!item || isProcessViewer()) {
        return;
    }
    if (item->kind == PLMItemKindParent) {
        goToParentFolder();
    } else if (isApplicationsResource()) {
        if (m_wiring.delegate != nullptr) {
            m_wiring.delegate->filePaneOpenSelection(this);
        }
    } else if (item->isDirectory()) {
        goToDirectoryItem(*item);
    } else if (item->url.isLocalFile() && PLMArchiveProvider::isSupportedArchiveFileURL(item->url)) {
        // An archive on the local file system is entered like a folder. One that lies inside
        // another archive has no local URL and goes to the delegate instead.
        goToURL(PLMArchiveProvider::archiveRootURLForFileURL(item->url));
    } else if (m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneOpenSelection(this);
    }
}
