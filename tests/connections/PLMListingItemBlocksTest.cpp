// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/private/PLMListingItemBlocks.h"

#include <gtest/gtest.h>

namespace {

PLMItem itemNumbered(const QString &shared, qsizetype number)
{
    PLMItem item;
    item.name = shared;
    item.url = QUrl(QStringLiteral("plm-connection://c/%1").arg(number));
    item.size = quint64(number);
    return item;
}

// Enough items to fill blocks past the first one-by-one items.
constexpr qsizetype kItems = PLMListingItemBlocks::kItemsOneByOne + 20000;

TEST(PLMListingItemBlocksTest, ItemsKeepTheirFieldsAndOutliveTheMaker)
{
    const QString shared = QString::fromLatin1("a shared name"); // counted, unlike a literal
    QList<PLMItemRef> items;
    {
        PLMListingItemBlocks blocks;
        for (qsizetype number = 0; number < kItems; ++number)
            items.append(blocks.make(itemNumbered(shared, number)));
    }
    for (qsizetype number = 0; number < kItems; ++number) {
        ASSERT_EQ(items[number]->size, quint64(number));
        ASSERT_EQ(items[number]->url.path(), QStringLiteral("/%1").arg(number));
    }
    // One item of a late block, kept alone, still reads right.
    const PLMItemRef kept = items.last();
    items.clear();
    EXPECT_EQ(kept->size, quint64(kItems - 1));
    EXPECT_EQ(kept->name, shared);
}

TEST(PLMListingItemBlocksTest, ReleasingTheLastItemDestroysEveryItemOfItsBlock)
{
    const QString shared = QString::fromLatin1("a shared name"); // counted, unlike a literal
    {
        QList<PLMItemRef> items;
        PLMListingItemBlocks blocks;
        for (qsizetype number = 0; number < kItems; ++number)
            items.append(blocks.make(itemNumbered(shared, number)));
        EXPECT_FALSE(shared.isDetached());
    }
    // Every copy of the name was in an item; none is left.
    EXPECT_TRUE(shared.isDetached());
}

} // namespace
