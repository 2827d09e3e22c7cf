// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMFileOperationHelpers.h"
#include "platform/PLMParentURL.h"

#include "core/PLMFolderChangeNotice.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "providers/PLMArchiveLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

namespace {

// Works out which panes and folders a file operation touched and brings the resulting items into
// view by flashing or selecting them. Flashing compares folder identities on a worker queue, then
// hands the matches back for the panes to show. Selecting leaves the URL with the pane's listing
// when the pane already shows the folder, and otherwise sends the pane there; both paths check the
// selection again after the delay below. The other functions derive folder lists, extraction
// targets and display names from URLs.
constexpr std::chrono::milliseconds kRevealAgainDelay{150};

// The identity of the folder a path leads to, links followed: a pane showing
// a folder through a link shows that folder.
QString folderIdentity(const QUrl &url)
{
    // A URL that is not local, a path without a status and a path that is not a folder all end in
    // an empty identity, which the caller treats as no match.
    const QByteArray path = url.isLocalFile() ? PLMCleanLocalPathBytes(url) : QByteArray();
    const std::optional<PLMPathStatus> info = path.isEmpty() ? std::nullopt : PLMStatusOfPath(path, PLMLinks::Follow);
    if (!info || !info->isFolder()) {
        return {};
    }
    // An inode number is unique only within its device, so both go into the key: device 5 and
    // inode 42 give "5:42".
    return QString::asprintf("%llu:%llu", static_cast<unsigned long long>(info->device),
                             static_cast<unsigned long long>(info->inode));
}

bool showsFolderOf(const PLMPane *pane, const QUrl &url)
{
    // Both sides are cleaned so that a trailing slash makes no difference: "/a/b/" and "/a/b"
    // compare equal.
    return QDir::cleanPath(PLMCleanLocalPath(PLMParentURL(url)))
        == QDir::cleanPath(PLMCleanLocalPath(pane->currentURL()));
}

// A listing the watcher started before the item existed may end after ours
// and take the selection back: select once more a moment later.
void selectAgainLater(PLMPane *pane, const QUrl &url)
{
    // The pane may be destroyed during the delay; the guarded pointer then reads null and the
    // callback does nothing.
    const QPointer<PLMPane> later(pane);
    PLMDispatch::after(kRevealAgainDelay, PLMDispatch::mainQueue(), [later, url] {
        // A pane that has moved to another folder meanwhile is left where it is.
        if (!later || !showsFolderOf(later, url) || later->selectedURLs() == QList<QUrl>{url}) {
            return;
        }
        // A selection made during a listing could be lost when that listing ends, so the URL is
        // left with the listing instead.
        if (later->isListingInProgress()) {
            later->listing().setPendingRevealURL(url);
        } else {
            later->reveal().revealURL(url);
        }
    });
}

} // namespace

QList<QUrl> PLMFoldersShownBy(const QList<PLMPane *> &panes)
{
    QList<QUrl> shown;
    for (const PLMPane *pane : panes) {
        if (pane != nullptr && !pane->currentURL().isEmpty() && !shown.contains(pane->currentURL())) {
            shown.append(pane->currentURL());
        }
    }
    return shown;
}

QList<QUrl> PLMFoldersOfURLs(const QList<QUrl> &urls)
{
    QList<QUrl> folders;
    for (const QUrl &url : urls) {
        const QUrl folder = PLMParentURL(url);
        // Folders keep the order in which they are first met: /a/x, /b/z and /a/y give /a, then
        // /b.
        if (!folder.isEmpty() && !folders.contains(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

void PLMFlashCreatedURLsInPanes(const QList<QUrl> &urls, const QList<PLMPane *> &panes)
{
    if (urls.isEmpty()) {
        return;
    }
    // Both lists grow together, so one index means the same pane in `shown`, in `folders` and
    // later in `perPane`.
    QList<QPointer<PLMPane>> shown;
    QList<QUrl> folders;
    for (PLMPane *pane : panes) {
        if (pane != nullptr && pane->currentURL().isLocalFile()) {
            shown.append(pane);
            folders.append(pane->currentURL());
        }
    }
    if (shown.isEmpty()) {
        return;
    }
    // Each request gets a queue of its own: a stat stuck on one mount holds
    // up no other highlight.
    const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.flash"));
    // Everything is captured by value because the work outlives this call. The worker only carries
    // the pane pointers along and reads the folders from their copied URLs.
    queue->async([urls, folders, shown] {
        QHash<QString, QList<QUrl>> byFolder;
        for (const QUrl &url : urls) {
            const QString identity = folderIdentity(PLMParentURL(url));
            // An empty key would lump together items whose parents could not be identified.
            if (!identity.isEmpty()) {
                byFolder[identity].append(url);
            }
        }
        QList<QList<QUrl>> perPane;
        for (const QUrl &folder : folders) {
            const QString identity = folderIdentity(folder);
            // A pane without a match still gets an empty list, which keeps the indexes in step
            // with `shown`.
            perPane.append(identity.isEmpty() ? QList<QUrl>() : byFolder.value(identity));
        }
        PLMDispatch::async([shown, perPane] {
            for (qsizetype i = 0; i < shown.size(); ++i) {
                // The pane may have gone while the worker was reading identities.
                if (shown[i] && !perPane[i].isEmpty()) {
                    shown[i]->reloadTriggers().flashURLs(perPane[i]);
                }
            }
        });
    });
}

void PLMSelectArrivedURL(PLMPane *pane, const QUrl &url)
{
    if (pane == nullptr || url.isEmpty()) {
        return;
    }
    if (showsFolderOf(pane, url)) {
        PLMRevealListedURL(pane, url);
        return;
    }
    // The reveal lists the folder itself.
    pane->reveal().revealURL(url);
    selectAgainLater(pane, url);
}

void PLMRevealListedURL(PLMPane *pane, const QUrl &url)
{
    // Selecting now would miss an item the listing does not hold yet; a pane
    // whose listing ended already lists once more for it.
    pane->listing().setPendingRevealURL(url);
    if (!pane->isListingInProgress()) {
        pane->reload();
    }
    selectAgainLater(pane, url);
}

QList<QUrl> PLMTopLevelDestinationURLsForArchiveEntryURLs(const QList<QUrl> &entryURLs, const QUrl &directory)
{
    QList<QUrl> result;
    if (!directory.isLocalFile()) {
        return result;
    }
    // Kept as bytes, so a folder name that is not valid UTF-8 still leads to the same folder.
    const QByteArray folder = PLMCleanLocalPathBytes(directory);
    QSet<QByteArray> seen;
    for (const QUrl &entry : entryURLs) {
        const QString path = PLMArchiveLocations::entryPathForArchiveURL(entry);
        // Empty parts are skipped, so "docs//a.txt" gives "docs". "/etc/x" would likewise give
        // "etc", which is why the leading slash is tested on the whole path below.
        const QString first = path.section(u'/', 0, 0, QString::SectionSkipEmpty);
        // A leading "/" leaves an empty first part; "." and ".." name no item.
        if (path.startsWith(u'/') || first.isEmpty() || first == QLatin1String(".") || first == QLatin1String("..")
            || first.contains(QChar(0))) {
            continue;
        }
        const QByteArray candidate = folder + '/' + first.toUtf8();
        // "docs/a.txt" and "docs/b.txt" both lead to "docs", which is listed once, at the place of
        // the first.
        if (!seen.contains(candidate)) {
            seen.insert(candidate);
            result.append(PLMFileURLForPathBytes(candidate));
        }
    }
    return result;
}

QString PLMDisplayNameForURLs(const QList<QUrl> &urls)
{
    if (urls.size() == 1) {
        // fileName() is empty for a path that ends in a slash, so "/a/b/" is shown as "item".
        const QString name = urls.first().fileName();
        return name.isEmpty() ? QStringLiteral("item") : name;
    }
    // An empty list comes here too and reads "0 items".
    return QStringLiteral("%1 items").arg(urls.size());
}
