// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMRemovalNotice.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMNotificationCenter.h"

#include <QDir>
#include <QVariant>

namespace {

// The comparable form of a URL: file URLs cleaned of "." and ".." and of the
// "/private" prefix that /var, /tmp and /etc are reached through; others as
// they are.
QUrl removalComparisonURL(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return url;
    }
    const QString original = url.path(QUrl::FullyDecoded);
    // cleanPath drops a trailing slash, so whether there was one is remembered here and restored
    // below.
    const bool folderPath = original.endsWith(QLatin1Char('/'));
    QString path = QDir::cleanPath(original);
    for (const char *folder : {"/var", "/tmp", "/etc"}) {
        const QString privateFolder = QStringLiteral("/private") + QLatin1String(folder);
        // "/private/tmp/a" becomes "/tmp/a", while "/private/tmpfiles" is left alone because a
        // whole component must match.
        if (path == privateFolder || path.startsWith(privateFolder + QLatin1Char('/'))) {
            path.remove(0, int(qstrlen("/private")));
            break;
        }
    }
    if (folderPath && path != QLatin1String("/")) {
        path += QLatin1Char('/');
    }
    QUrl result = url;
    result.setPath(path, QUrl::DecodedMode);
    return result;
}

// Makes "/a/" and "/a" equal by dropping one trailing slash; "/" keeps its own.
QString comparablePath(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

// Paths are comparable only within the same scheme, host, port and query. A URL without a port
// reports -1, which is raised to 0 so that it equals another without one.
bool sameLocationSpace(const QUrl &a, const QUrl &b)
{
    return a.scheme().toLower() == b.scheme().toLower() && a.host() == b.host()
        && std::max(a.port(), 0) == std::max(b.port(), 0) && a.query() == b.query();
}

QUrl deletingLastPathComponent(const QUrl &url)
{
    const QString path = comparablePath(url);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QUrl parent = url;
    // "/a/b" gives "/a". For "/a" the last slash is at 0, and cutting there would leave nothing,
    // so the root is used.
    parent.setPath(slash <= 0 ? QStringLiteral("/") : path.left(slash), QUrl::DecodedMode);
    return parent;
}

} // namespace

void PLMNotifyRemovedURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    // The list is captured by value, so it outlives the caller's copy if the block runs later.
    PLMDispatch::runOnMain([urls] {
        PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMItemsDidRemoveNotification), nullptr,
                                                    {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
    });
}

// Finds the outermost removed item that holds the shown location and returns its parent. With
// "/a/b/c" shown and both "/a/b/c" and "/a/b" removed, the shorter "/a/b" wins and the answer is
// "/a"; the parent of the longer one would itself be gone.
std::optional<QUrl> PLMParentAfterRemovingURLs(const QUrl &shownURL, const QList<QUrl> &removedURLs)
{
    const QUrl shown = removalComparisonURL(shownURL);
    const QString shownPath = comparablePath(shown);
    std::optional<QUrl> best;
    qsizetype bestLength = 0;
    for (const QUrl &removedURL : removedURLs) {
        const QUrl removed = removalComparisonURL(removedURL);
        if (!sameLocationSpace(shown, removed)) {
            continue;
        }
        const QString removedPath = comparablePath(removed);
        // The root has no parent to go to, so its removal is passed over.
        if (removedPath.isEmpty() || removedPath == QLatin1String("/")) {
            continue;
        }
        const bool applies = shownPath == removedPath || shownPath.startsWith(removedPath + QLatin1Char('/'));
        if (applies && (!best || removedPath.size() < bestLength)) {
            best = removed;
            bestLength = removedPath.size();
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // Built from the comparison form, so for a removed "/private/tmp/x" the result is "/tmp".
    return deletingLastPathComponent(*best);
}
