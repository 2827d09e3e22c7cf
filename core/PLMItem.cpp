// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMItem.h"

// Defines the constants that accessors return by reference when a record has no extras or no tags,
// and the factory that fills a record before sharing it as const.
const PLMItemExtras PLMItemExtrasBox::kNone;
// Holds an empty list, unlike nullopt, which means unknown.
const std::optional<QStringList> PLMItem::kNoTagNames = QStringList();

PLMItemRef PLMItem::itemWithName(const QString &name, const QUrl &url, PLMItemKind kind, quint64 size,
                                 const QDateTime &modifiedDate, const QDateTime &createdDate,
                                 const std::optional<QString> &localizedKind)
{
    PLMItem item;
    item.name = name;
    item.url = url;
    item.kind = kind;
    item.size = size;
    item.modifiedDate = modifiedDate;
    item.createdDate = createdDate;
    item.localizedKind = localizedKind.value_or(QStringLiteral("item"));
    return std::make_shared<const PLMItem>(std::move(item));
}
