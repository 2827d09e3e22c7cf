// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMItem.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(PLMItem, FactorySetsSevenFieldsAndLeavesTheRestEmpty)
{
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const auto item = PLMItem::itemWithName(QStringLiteral("a.txt"), QUrl::fromLocalFile(QStringLiteral("/x/a.txt")),
                                            PLMItemKindFile, 12, modified, QDateTime(), std::nullopt);
    EXPECT_EQ(item->name, QStringLiteral("a.txt"));
    EXPECT_EQ(item->size, 12u);
    EXPECT_EQ(item->modifiedDate, modified);
    EXPECT_FALSE(item->createdDate.isValid());
    EXPECT_FALSE(item->accessDate.isValid());
    EXPECT_EQ(item->localizedKind, QStringLiteral("item"));
    EXPECT_FALSE(item->tagNames || item->posixPermissions || item->storageClass || item->restoreStatus
                 || item->processExecutablePath);
    EXPECT_TRUE(item->resolvedDirectoryURL.isEmpty());
    EXPECT_EQ(item->processCPUPercent, 0);
    EXPECT_FALSE(item->isHidden());

    const auto emptyKind = PLMItem::itemWithName(QStringLiteral("b"), QUrl(), PLMItemKindFile, 0, {}, {}, QString());
    EXPECT_TRUE(emptyKind->localizedKind.isEmpty());
}

// Records cross threads after hand-over; nobody may change one in place.
static_assert(std::is_const_v<PLMItemRef::element_type>);

TEST(PLMItem, DirectoryFollowsKindAndResolvedFolder)
{
    struct Case {
        PLMItemKind kind;
        bool resolved;
        bool directory;
    };
    const Case cases[] = {
        {PLMItemKindFile, false, false}, {PLMItemKindFolder, false, true}, {PLMItemKindLink, false, false},
        {PLMItemKindLink, true, true},   {PLMItemKindParent, false, true}, {PLMItemKindInfo, false, false},
    };
    for (const Case &c : cases) {
        PLMItem item = *PLMItem::itemWithName(QStringLiteral("n"), QUrl(), c.kind, 0, {}, {}, std::nullopt);
        if (c.resolved) {
            item.resolvedDirectoryURL = QUrl::fromLocalFile(QStringLiteral("/target"));
        }
        EXPECT_EQ(item.isDirectory(), c.directory) << int(c.kind) << " resolved " << c.resolved;
    }
}
