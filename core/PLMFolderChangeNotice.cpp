// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMFolderChangeNotice.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMNotificationCenter.h"

#include <QDir>
#include <QVariant>

#include <algorithm>

namespace {

// Announces changed folders on the main thread and decides whether a shown listing is affected by
// them. The test compares two things: sameLocationKind() the parts of the URL outside the path,
// cleanedPath() the path itself.
QString cleanedPath(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    const QString cleaned = QDir::cleanPath(path.isEmpty() ? QStringLiteral("/") : path);
    return cleaned;
}

bool sameLocationKind(const QUrl &a, const QUrl &b)
{
    if (a.isLocalFile() || b.isLocalFile()) {
        return a.isLocalFile() && b.isLocalFile();
    }
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port()
        && a.query(QUrl::FullyDecoded) == b.query(QUrl::FullyDecoded);
}

} // namespace

void PLMNotifyChangedFolders(const QList<QUrl> &folders)
{
    if (folders.isEmpty()) {
        return;
    }
    // The list is captured by value, since the post may run after the caller has returned.
    PLMDispatch::runOnMain([folders] {
        PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMFoldersDidChangeNotification), nullptr,
                                                    {{QStringLiteral("folders"), QVariant::fromValue(folders)}});
    });
}

bool PLMFolderChangeConcerns(const QUrl &shown, bool below, const QList<QUrl> &folders)
{
    if (shown.isEmpty()) {
        return false;
    }
    const QString path = cleanedPath(shown);
    // The closing slash keeps "/a/bc" from counting as below "/a/b"; the root already ends in one.
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    return std::any_of(folders.begin(), folders.end(), [&](const QUrl &folder) {
        if (!sameLocationKind(shown, folder)) {
            return false;
        }
        const QString changed = cleanedPath(folder);
        return changed == path || (below && changed.startsWith(prefix));
    });
}
