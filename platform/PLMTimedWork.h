// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMBlock.h"
#include "platform/PLMDispatch.h"

#include <chrono>
#include <functional>

// Work that may hang in the kernel: a stat, open or readdir on a mount whose
// server stopped answering can wait for minutes, and nothing can take the
// thread back.
//
// - Such work never runs on the global queue: it has only as many threads as
//   cores, and a few stuck calls would leave none for the work behind them.
//   It runs on a serial queue (each serial queue with work has a thread of
//   its own), and a queue holding a stuck call is left to it.
// - Time-outs are timed by the dispatch layer's timer thread and run on
//   PLMTimeOutQueue(), which runs nothing else: no stuck call can delay them.
//   A time-out block only decides and hands over; it never touches a file.
// - Work still running when its limit passes is abandoned: the caller has
//   had its time-out answer, and the thread counts as stuck until the call
//   returns. At most PLMStuckThreadLimit() threads are stuck at a time; while
//   that many are, new work is not started and gets its time-out answer at
//   once, so a dead server cannot make us start threads without end.

inline constexpr int kPLMDefaultStuckThreadLimit = 16;

// The serial queue that runs time-out blocks, and nothing else.
PLMDispatchQueueRef PLMTimeOutQueue();

// Runs `work` on `queue` under a time limit counted from this call. Exactly
// one answer runs, on the main queue: the block `work` returned, or
// `timedOut` when the limit passes first (a late answer is dropped). Work
// still waiting in the queue when its time is up is skipped. `whenStuck`,
// when given, runs on the time-out queue (before `timedOut` is queued) when
// the limit passed while the work was running: the queue is held by a call
// stuck in the kernel and its owner moves later work elsewhere. A limit not
// above 0 means 8 seconds. Any thread.
void PLMRunTimedWork(const PLMDispatchQueueRef &queue, std::chrono::milliseconds limit, std::function<PLMBlock()> work,
                     PLMBlock timedOut, std::function<void()> whenStuck = {});

// The same on a serial queue of the work's own, so that nothing ever waits
// behind it.
void PLMRunTimedWork(std::chrono::milliseconds limit, std::function<PLMBlock()> work, PLMBlock timedOut);

// Work that acts on what it found before it returns (it queues what it
// checked, say) first takes the right to answer: `claim()` true means the
// time-out will not answer and the block `work` returns is the answer; false
// means the time-out has answered and the work must not act. Asking again
// gives the same answer. Work that never claims answers as above.
using PLMTimedWorkClaim = std::function<bool()>;
void PLMRunClaimableTimedWork(const PLMDispatchQueueRef &queue, std::chrono::milliseconds limit,
                              std::function<PLMBlock(const PLMTimedWorkClaim &claim)> work, PLMBlock timedOut,
                              std::function<void()> whenStuck = {});
void PLMRunClaimableTimedWork(std::chrono::milliseconds limit,
                              std::function<PLMBlock(const PLMTimedWorkClaim &claim)> work, PLMBlock timedOut);

// Threads abandoned to calls that have not returned yet. Any thread.
int PLMStuckThreadCount();
int PLMStuckThreadLimit();
// For tests: a lower bound; 0 restores the default.
void PLMSetStuckThreadLimitForTesting(int limit);
