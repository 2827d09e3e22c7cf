// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMListingOrder.h"

#include "platform/PLMNameOrder.h"

#include <QDir>

#include <algorithm>

namespace {

struct SortEntry {
    int group; // 0 parent entry, 1 directory, 2 everything else
    QByteArray key;
    PLMItemRef item;
};

void sortWithGroups(PLMItemList &items, bool parentFirst)
{
    std::vector<SortEntry> entries;
    entries.reserve(items.size());
    for (PLMItemRef &item : items) {
        int group = item->isDirectory() ? 1 : 2;
        if (parentFirst && item->kind == PLMItemKindParent) {
            group = 0;
        }
        entries.push_back({group, PLMLocalizedStandardSortKey(item->name), std::move(item)});
    }
    std::sort(entries.begin(), entries.end(), [](const SortEntry &a, const SortEntry &b) {
        if (a.group != b.group) {
            return a.group < b.group;
        }
        return a.key < b.key;
    });
    items.clear();
    for (SortEntry &entry : entries) {
        items.append(std::move(entry.item));
    }
}

} // namespace

void PLMSortListing(PLMItemList &items)
{
    sortWithGroups(items, true);
}

void PLMSortFoldersFirst(PLMItemList &items)
{
    sortWithGroups(items, false);
}

PLMItemRef PLMMakeParentEntry(const QUrl &parentURL)
{
    QUrl url = parentURL;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        url.setPath(path + QLatin1Char('/'));
    }
    return PLMItem::itemWithName(QStringLiteral(".."), url, PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"));
}

QUrl PLMParentFolderURL(const QUrl &url)
{
    const QString path = QDir::cleanPath(url.path());
    if (path.isEmpty() || path == QLatin1String("/")) {
        return {};
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return {};
    }
    QUrl parent = url;
    parent.setQuery(QString());
    parent.setFragment(QString());
    parent.setPath(slash == 0 ? QStringLiteral("/") : path.left(slash));
    return parent;
}
