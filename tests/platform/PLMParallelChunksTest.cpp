// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <vector>

// Each round covers every unit exactly once, and a round sees all of what
// the round before wrote: the serial step between rounds relies on both.
TEST(PLMChunkTeam, EveryRoundCoversEveryUnitOnceAfterTheRoundBefore)
{
    for (const size_t count : {size_t(0), size_t(1), size_t(100), size_t(10'000), size_t(100'003)}) {
        SCOPED_TRACE(count);
        std::unique_ptr<std::atomic<int>[]> visits(new std::atomic<int>[count + 1]());
        std::vector<size_t> values(count, 0);
        PLMChunkTeam team(count, 1000);
        constexpr int kRounds = 4;
        for (int round = 1; round <= kRounds; ++round) {
            team.run([&](size_t begin, size_t end) {
                ASSERT_LE(begin, end);
                ASSERT_LE(end, count);
                for (size_t i = begin; i < end; ++i) {
                    visits[i].fetch_add(1);
                    // Reads a neighbour another chunk may have written in
                    // the round before.
                    const size_t neighbour = values[(i + count / 2) % count];
                    EXPECT_EQ(neighbour, size_t(round - 1));
                    values[i] = neighbour;
                }
            });
            for (size_t i = 0; i < count; ++i) {
                values[i] = size_t(round);
            }
        }
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(visits[i].load(), kRounds) << i;
        }
    }
}
