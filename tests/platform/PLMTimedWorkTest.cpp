// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTimedWork.h"

#include "tests/support/PLMTestGate.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

enum class Answer { None, Work, TimedOut };

struct Row {
    const char *name;
    int stuckOnGlobalQueue; // beyond the global queue's width
    bool stuckAheadOnSameQueue;
    bool workStalls;
    int stuckLimit; // 0: the default
    int stuckEarlier;
    Answer expected;
    bool workRuns;
    std::chrono::milliseconds answeredWithin;
};

const int kGlobalWidth = int(std::max(2U, std::thread::hardware_concurrency()));
constexpr auto kLimit = 300ms;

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
    ASSERT_TRUE(PLMWaitFor([&] { return started->load() >= std::min(row.stuckOnGlobalQueue, kGlobalWidth); }));

    PLMSetStuckThreadLimitForTesting(row.stuckLimit);
    std::atomic<int> earlierAnswers{0};
    for (int i = 0; i < row.stuckEarlier; ++i) {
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
    ASSERT_TRUE(PLMWaitFor([&] { return answers > 0; }, 10s)) << "no answer at all";
    EXPECT_LT(std::chrono::steady_clock::now() - start, row.answeredWithin);
    EXPECT_EQ(answer, row.expected);

    gate->release();
    ASSERT_TRUE(PLMWaitFor([] { return PLMStuckThreadCount() == 0; })) << "stuck threads were not counted out";
    // A late result after the time-out would be queued by now; it must not
    // arrive.
    PLMWaitFor([] { return false; }, 100ms);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(ran.load(), row.workRuns);
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMTimedWorkTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });
