// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"
#include "core/PLMItem.h"

#include <gtest/gtest.h>

#include <vector>

// Records made in an arena must stay whole after the arena is gone, across
// its pieces and beyond its room, and until the last one is released.
TEST(PLMRecordArena, RecordsOutliveTheArenaAcrossPieces)
{
    const size_t perPiece = PLMRecordArena::kPiece / PLMRecordArena::recordBytes<PLMItem>();
    const size_t room = PLMRecordArena::kPiece * 2 + PLMRecordArena::kPiece / 2;
    const size_t count = room / sizeof(PLMItem) + 100; // more than fits
    std::vector<std::shared_ptr<PLMItem>> records;
    {
        PLMRecordArena arena(room);
        for (size_t index = 0; index < count; ++index) {
            auto record = arena.make<PLMItem>();
            if (index == 0) {
                ASSERT_TRUE(arena.isMapped());
            }
            record->name = QStringLiteral("entry %1").arg(index);
            record->size = index;
            records.push_back(std::move(record));
        }
        EXPECT_FALSE(arena.isMapped()); // the last ones came from the heap
    }
    for (size_t index = 0; index < records.size(); ++index) {
        ASSERT_EQ(records[index]->name, QStringLiteral("entry %1").arg(index));
        ASSERT_EQ(records[index]->size, index);
    }
    // Released out of order: the first piece's records last, one of them
    // holding its piece alone.
    std::vector<std::shared_ptr<PLMItem>> first(records.begin(), records.begin() + qsizetype(perPiece));
    records.clear();
    const std::shared_ptr<PLMItem> last = first.back();
    first.clear();
    EXPECT_EQ(last->name, QStringLiteral("entry %1").arg(perPiece - 1));
}
