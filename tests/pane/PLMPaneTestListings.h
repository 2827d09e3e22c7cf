// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QStringList>
#include <QUrl>

// A folder listing: ".." then the named children of `folder`.
inline PLMItemList PLMFolderListing(const QString &folder, const QStringList &names)
{
    PLMItemList items;
    // Drops the last part: "/data/start" gives "/data", and "/data" gives an empty string, which
    // becomes "/" below. Pass `folder` without a slash at its end, or the parent would be the
    // folder itself.
    const QString parent = folder.section(u'/', 0, -2);
    items.append(PLMItem::itemWithName(QStringLiteral(".."), QUrl::fromLocalFile(parent.isEmpty() ? "/" : parent),
                                       PLMItemKindParent, 0, {}, {}, QStringLiteral("folder")));
    for (const QString &name : names) {
        items.append(PLMItem::itemWithName(name, QUrl::fromLocalFile(folder + u'/' + name), PLMItemKindFile, 1, {}, {},
                                           QStringLiteral("file")));
    }
    return items;
}

inline QUrl fileURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Keeps the order and any duplicates, so an index in the result is also the item's row in the
// list.
inline QStringList PLMNamesOf(const PLMItemList &items)
{
    QStringList names;
    for (const PLMItemRef &item : items) {
        names << item->name;
    }
    return names;
}
