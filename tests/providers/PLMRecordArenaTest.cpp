// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"
#include "core/PLMItem.h"

#include <gtest/gtest.h>

#include <thread>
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

// Arenas of several threads share one room: each thread's records stay whole
// while the others fill the same pieces, beyond the room (from the heap), and
// after the arenas and the room are gone, whatever order they are released in.
TEST(PLMRecordArena, ThreadsShareOneRoom)
{
    constexpr int kThreads = 4;
    constexpr size_t perThread = PLMRecordArena::kPiece / PLMRecordArena::recordBytes<PLMItem>();
    std::vector<std::vector<std::shared_ptr<PLMItem>>> made(kThreads);
    {
        // Room for about two and a half threads' records: the rest come
        // from the heap.
        PLMRecordRoom room(PLMRecordArena::kPiece * 2 + PLMRecordArena::kPiece / 2);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&room, &made, thread] {
                PLMRecordArena arena(room);
                for (size_t index = 0; index < perThread; ++index) {
                    auto record = arena.make<PLMItem>();
                    record->name = QStringLiteral("thread %1 entry %2").arg(thread).arg(index);
                    record->size = index;
                    made[size_t(thread)].push_back(std::move(record));
                }
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        for (size_t index = 0; index < perThread; ++index) {
            ASSERT_EQ(made[size_t(thread)][index]->name, QStringLiteral("thread %1 entry %2").arg(thread).arg(index));
            ASSERT_EQ(made[size_t(thread)][index]->size, index);
        }
    }
    // Released thread by thread, every other record first: pieces shared by
    // several threads stay until the last of their records is gone.
    for (int thread = 0; thread < kThreads; ++thread) {
        std::vector<std::shared_ptr<PLMItem>> &records = made[size_t(thread)];
        for (size_t index = 0; index < records.size(); index += 2) {
            records[index].reset();
        }
        for (int other = thread + 1; other < kThreads; ++other) {
            ASSERT_EQ(made[size_t(other)].back()->size, perThread - 1);
        }
        records.clear();
    }
}

// Records released while their arena still fills their block, on the
// arena's thread and on another, and an arena moved midway: each block goes
// once, with its last record or its arena, whichever is later.
TEST(PLMRecordArena, RecordsReleasedWhileTheirBlockFills)
{
    PLMRecordRoom room(PLMRecordArena::kPiece);
    PLMRecordArena arena(room);
    std::vector<std::shared_ptr<PLMItem>> kept;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::shared_ptr<PLMItem>> early;
        for (int index = 0; index < 20; ++index) {
            auto record = arena.make<PLMItem>();
            ASSERT_TRUE(arena.isMapped());
            record->name = QStringLiteral("round %1 entry %2").arg(round).arg(index);
            (index % 2 ? kept : early).push_back(std::move(record));
        }
        std::thread([&early] { early.clear(); }).join();
    }
    PLMRecordArena moved(std::move(arena));
    auto last = moved.make<PLMItem>();
    last->name = QStringLiteral("last");
    moved = PLMRecordArena(room);
    for (size_t index = 0; index < kept.size(); ++index) {
        ASSERT_EQ(kept[index]->name, QStringLiteral("round %1 entry %2").arg(index / 10).arg(index % 10 * 2 + 1));
    }
    kept.clear();
    EXPECT_EQ(last->name, QStringLiteral("last"));
}
