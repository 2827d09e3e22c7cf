// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMDirectoryHistory.h"

#include "pane/location/PLMLocationIdentity.h"

#include <QDir>
#include <QSet>

namespace {
// Keeps the visited locations of a pane, oldest first, with an index at the current one. Two URLs
// count as the same place when PLMHistoryIdentityForURL() agrees, and adding a place removes its
// earlier entry, so each appears once at its latest position. record() and fromStoredStrings()
// trim the oldest entries to the limit. storedStrings() writes the texts that fromStoredStrings()
// reads back.
void removeIdentity(QList<QUrl> &urls, const QString &identity)
{
    urls.removeIf([&](const QUrl &entry) { return PLMHistoryIdentityForURL(entry) == identity; });
}
} // namespace

PLMDirectoryHistory PLMDirectoryHistory::fromStoredStrings(const QStringList &stored, const QUrl &url)
{
    PLMDirectoryHistory history;
    for (const QString &text : stored) {
        if (text.isEmpty()) {
            continue;
        }
        QUrl entry;
        if (text.startsWith(u'/')) {
            // Local paths are stored bare, and the slash added here makes the URL name a
            // directory.
            entry = QUrl::fromLocalFile(text.endsWith(u'/') ? text : text + u'/');
        } else {
            entry = QUrl(text, QUrl::StrictMode);
            if (!entry.isValid() || entry.scheme().isEmpty()) {
                continue;
            }
        }
        removeIdentity(history.urls, PLMHistoryIdentityForURL(entry));
        history.urls.append(entry);
    }
    if (!url.isEmpty()) {
        removeIdentity(history.urls, PLMHistoryIdentityForURL(url));
        history.urls.append(url);
    }
    while (history.urls.size() > kPLMHistoryLimit) {
        history.urls.removeFirst();
    }
    // The newest entry becomes the current one; an empty history gets -1.
    history.index = history.urls.size() - 1;
    return history;
}

QStringList PLMDirectoryHistory::storedStrings() const
{
    QStringList strings;
    for (qsizetype i = std::max<qsizetype>(0, urls.size() - kPLMHistoryLimit); i < urls.size(); ++i) {
        const QUrl &url = urls.at(i);
        QString text;
        if (url.isLocalFile()) {
            text = PLMHistoryIdentityForURL(url);
            if (text.isEmpty()) {
                text = url.path();
            }
        } else {
            text = url.toString(QUrl::FullyEncoded);
        }
        if (!text.isEmpty()) {
            strings.append(text);
        }
    }
    return strings;
}

bool PLMDirectoryHistory::record(const QUrl &url)
{
    if (url.isEmpty()) {
        return false;
    }
    const QString identity = PLMHistoryIdentityForURL(url);
    // Recording the current place again changes nothing, so the forward entries survive a reload.
    if (index >= 0 && index < urls.size() && PLMHistoryIdentityForURL(urls.at(index)) == identity) {
        return false;
    }
    // Drops the forward entries: with five URLs and index 2, three remain. An index of -1 leaves
    // none.
    urls.resize(std::clamp<qsizetype>(index + 1, 0, urls.size()));
    removeIdentity(urls, identity);
    urls.append(url);
    index = urls.size() - 1;
    while (urls.size() > kPLMHistoryLimit) {
        urls.removeFirst();
        // Each removal at the front shifts the entries down, so the index follows to stay on the
        // new one.
        --index;
    }
    return true;
}

QList<PLMHistoryMenuEntry> PLMDirectoryHistory::menuEntries() const
{
    QList<PLMHistoryMenuEntry> entries;
    QSet<QString> paths;
    // Runs from the current entry back to the oldest, so of entries with the same path the most
    // recent is listed. Forward entries are left out.
    for (qsizetype i = std::min(index, urls.size() - 1); i >= 0 && entries.size() < kPLMHistoryLimit; --i) {
        const QUrl &url = urls.at(i);
        const QString path = url.adjusted(QUrl::StripTrailingSlash).path();
        if (paths.contains(path)) {
            continue;
        }
        paths.insert(path);
        entries.append(PLMHistoryMenuEntry{menuTitleForURL(url), url});
    }
    return entries;
}

QString PLMDirectoryHistory::menuTitleForURL(const QUrl &url)
{
    const QString path = url.adjusted(QUrl::StripTrailingSlash).path();
    if (path == QLatin1String("/")) {
        return QStringLiteral("/");
    }
    if (url.isLocalFile() && QDir::cleanPath(path) == QDir::cleanPath(QDir::homePath())) {
        return QStringLiteral("~");
    }
    if (!path.isEmpty()) {
        return path;
    }
    return url.toString();
}
