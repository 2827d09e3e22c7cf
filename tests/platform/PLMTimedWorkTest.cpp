// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTimedWork.h"

#include "tests/support/PLMTestGate.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// None stays in place until a callback runs, so a missing answer cannot pass for either outcome.
enum class Answer { None, Work, TimedOut };

struct Row {
    const char *name;
    int stuckOnGlobalQueue; // beyond the global queue's width
    bool stuckAheadOnSameQueue;
    bool workStalls;
    int stuckLimit; // 0: the default
    int stuckEarlier;
    Answer expected;
    // Kept apart from the answer because work can run and still time out, as in the row whose work
    // stalls.
    bool workRuns;
    std::chrono::milliseconds answeredWithin;
};

// hardware_concurrency may return 0 when the count is unknown, and the floor of 2 covers that.
// With 8 threads the width is 8, and the rows that fill the queue add 10 blocks.
const int kGlobalWidth = int(std::max(2U, std::thread::hardware_concurrency()));
constexpr auto kLimit = 300ms;

// Most rows allow 5 s, far beyond the 300 ms limit, to tolerate a slow machine. The refusal row
// allows only 150 ms, half the limit, so an answer that came from waiting out the limit would fail
// it.
const Row kRows[] = {
    {"answers with the work's result", 0, false, false, 0, 0, Answer::Work, true, 5s},
    {"times out while stuck blocks fill the global queue", kGlobalWidth + 2, false, true, 0, 0, Answer::TimedOut, true,
     5s},
    {"answers while stuck blocks fill the global queue", kGlobalWidth + 2, false, false, 0, 0, Answer::Work, true, 5s},
    {"skips work still waiting behind a stuck call", 0, true, false, 0, 0, Answer::TimedOut, false, 5s},
    {"refuses new work at once while the stuck bound is reached", 0, false, false, 2, 2, Answer::TimedOut, false,
     kLimit / 2},
    {"starts work below the stuck bound", 0, false, false, 2, 1, Answer::Work, true, 5s},
};

} // namespace

class PLMTimedWorkTable : public ::testing::TestWithParam<Row>
{
protected:
    // The limit outlives a single test, so it goes back to the default here, even when an ASSERT
    // has left the body early.
    void TearDown() override { PLMSetStuckThreadLimitForTesting(0); }
};

TEST_P(PLMTimedWorkTable, AnswersOnceWithinItsBound)
{
    const Row &row = GetParam();
    // Shared: blocks queued behind the stuck ones start after this test.
    auto gate = std::make_shared<PLMTestGate>();
    const PLMTestGateRelease releaseAtEnd{gate};
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < row.stuckOnGlobalQueue; ++i) {
        PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([gate, started] {
            ++*started;
            gate->wait();
        });
    }
    // Blocks beyond the width may not start until the gate opens, so waiting for all of them could
    // hang. With width 8 and 10 blocks it waits for 8; with none it passes at once.
    ASSERT_TRUE(PLMWaitFor([&] { return started->load() >= std::min(row.stuckOnGlobalQueue, kGlobalWidth); }));

    // Set before the earlier calls, so that the same bound holds for them and for the call under
    // test.
    PLMSetStuckThreadLimitForTesting(row.stuckLimit);
    std::atomic<int> earlierAnswers{0};
    for (int i = 0; i < row.stuckEarlier; ++i) {
        // Each of these calls outlasts its 10 ms limit at the gate, so its time-out answers while
        // its thread stays stuck and counted.
        PLMRunTimedWork(
            10ms,
            [gate]() -> PLMBlock {
                gate->wait();
                return {};
            },
            [&earlierAnswers] { ++earlierAnswers; });
    }
    ASSERT_TRUE(PLMWaitFor([&] { return earlierAnswers.load() == row.stuckEarlier; }));
    EXPECT_EQ(PLMStuckThreadCount(), row.stuckEarlier);

    const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    if (row.stuckAheadOnSameQueue) {
        // The queue is serial, so the work under test cannot start until this block leaves the
        // gate.
        queue->async([gate] { gate->wait(); });
    }
    std::atomic<bool> ran{false};
    int answers = 0;
    Answer answer = Answer::None;
    const auto start = std::chrono::steady_clock::now();
    PLMRunTimedWork(
        queue, kLimit,
        [&]() -> PLMBlock {
            ran = true;
            if (row.workStalls) {
                gate->wait();
            }
            return [&] {
                ++answers;
                answer = Answer::Work;
            };
        },
        [&] {
            ++answers;
            answer = Answer::TimedOut;
        });
    // Waits longer than any row allows, so a late answer fails on its time below and only a
    // missing one fails here.
    ASSERT_TRUE(PLMWaitFor([&] { return answers > 0; }, 10s)) << "no answer at all";
    EXPECT_LT(std::chrono::steady_clock::now() - start, row.answeredWithin);
    EXPECT_EQ(answer, row.expected);

    gate->release();
    // The work holds references to locals of this test, so it has to finish before they go. Stuck
    // threads left over would also count against the next row.
    ASSERT_TRUE(PLMWaitFor([] { return PLMStuckThreadCount() == 0; })) << "stuck threads were not counted out";
    // A late result after the time-out would be queued by now; it must not
    // arrive.
    PLMWaitFor([] { return false; }, 100ms);
    EXPECT_EQ(answers, 1);
    // In the row stuck on the same queue, the gate is open by now, so this also shows that work
    // skipped at the time-out does not run afterwards.
    EXPECT_EQ(ran.load(), row.workRuns);
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMTimedWorkTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 // GoogleTest takes only letters, digits and underscores in these
                                 // names: "work's result" becomes "work_s_result". The cast is
                                 // needed because isalnum is undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Work that acts before it returns takes the answer first: claimed in time,
// its block answers even when it then runs past the limit; claimed after the
// time-out answered, it must not act and its block is dropped.
TEST(PLMTimedWorkTest, AClaimDecidesWhoAnswers)
{
    const struct Case {
        const char *name;
        bool stallBeforeClaim;
        bool claimed;
        Answer expected;
    } cases[] = {
        {"claimed in time, then past the limit", false, true, Answer::Work},
        {"claimed after the time-out", true, false, Answer::TimedOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<PLMTestGate>();
        const PLMTestGateRelease releaseAtEnd{gate};
        // -1 means the claim has not been asked for yet, 0 that it was refused and 1 that it was
        // granted.
        auto claimed = std::make_shared<std::atomic<int>>(-1);
        int answers = 0;
        Answer answer = Answer::None;
        PLMRunClaimableTimedWork(
            50ms,
            [&, gate, claimed, stall = c.stallBeforeClaim](const PLMTimedWorkClaim &claim) -> PLMBlock {
                if (stall) {
                    gate->wait();
                }
                *claimed = claim() ? 1 : 0;
                EXPECT_EQ(claim(), *claimed == 1) << "asking again answers the same";
                // Having claimed within the 50 ms, the work now holds on past the limit, which
                // must no longer bring a time-out answer.
                if (!stall) {
                    gate->wait();
                }
                // Returned even when the claim was refused, so a block that was wrongly run would
                // raise answers to 2.
                return [&] {
                    ++answers;
                    answer = Answer::Work;
                };
            },
            [&] {
                ++answers;
                answer = Answer::TimedOut;
            });
        if (!c.stallBeforeClaim) {
            ASSERT_TRUE(PLMWaitFor([&] { return claimed->load() >= 0; }));
            PLMWaitFor([] { return false; }, 200ms); // well past the limit
            EXPECT_EQ(answers, 0) << "the time-out does not answer once claimed";
        } else {
            // The time-out has to answer before the gate opens; otherwise the claim could still
            // come in time.
            ASSERT_TRUE(PLMWaitFor([&] { return answers > 0; }));
        }
        gate->release();
        // Each case has one half still open here: the early claim waits for its answer, the late
        // one for its claim to be refused.
        ASSERT_TRUE(PLMWaitFor([&] { return answers > 0 && claimed->load() >= 0; }));
        ASSERT_TRUE(PLMWaitFor([] { return PLMStuckThreadCount() == 0; }));
        PLMWaitFor([] { return false; }, 100ms);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(claimed->load() == 1, c.claimed);
    }
}
