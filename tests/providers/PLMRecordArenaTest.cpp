// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"
#include "core/PLMItem.h"

#include <gtest/gtest.h>

#include <vector>

// Records made in an arena must stay whole after the arena is gone, also
// those made after its room ran out, and until the last one is released.
TEST(PLMRecordArena, RecordsOutliveTheArenaAndOverflowToTheHeap)
{
    const size_t fits = PLMRecordArena::kMinimumBytes / PLMRecordArena::recordBytes<PLMItem>();
    std::vector<std::shared_ptr<PLMItem>> records;
    {
        PLMRecordArena arena(PLMRecordArena::kMinimumBytes);
        ASSERT_TRUE(arena.isMapped());
        for (size_t index = 0; index < fits + 100; ++index) {
            auto record = arena.make<PLMItem>();
            record->name = QStringLiteral("entry %1").arg(index);
            record->size = index;
            records.push_back(std::move(record));
        }
    }
    for (size_t index = 0; index < records.size(); ++index) {
        ASSERT_EQ(records[index]->name, QStringLiteral("entry %1").arg(index));
        ASSERT_EQ(records[index]->size, index);
    }
    // Released out of order, the last one holding the mapping alone.
    records.erase(records.begin(), records.begin() + qsizetype(records.size() / 2));
    std::vector<std::shared_ptr<PLMItem>> last{records.back()};
    records.clear();
    EXPECT_EQ(last.front()->size, fits + 99);
}
