// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "providers/PLMProvider.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One listing under a hard time limit. The caller is answered exactly once,
// on the main queue: with the work's result, or with NSURLErrorDomain -1001
// "The folder did not respond within 8 seconds. …" when the limit (counted
// from the request, not from the start of the work) passes first; a late
// result is dropped. Work still waiting in the queue when its time is up is
// skipped when its turn comes.
//
// `whenStuck`, when given, runs (on the time-out queue) when the limit passed
// while the work was running: the queue is held by a listing stuck in the
// kernel, and its owner moves later listings to a fresh queue. Time-outs and
// the bound on stuck threads are PLMRunTimedWork's (platform/PLMTimedWork.h):
// while too many threads are stuck, a listing times out at once.
using PLMTimedListingFinish = std::function<void(PLMItemList items, PLMOptionalError error)>;
using PLMTimedListingWork = std::function<void(const PLMTimedListingFinish &finish)>;

// The local listing time limit: 8 seconds unless a test of a stuck mount set
// a shorter one (std::nullopt restores it). Any thread; read when a request
// starts, which keeps the limit it started with. The time-out error's text
// names 8 seconds whatever a test set.
std::chrono::milliseconds PLMLocalListingTimeout();
void PLMSetLocalListingTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

// A time-out not above 0 means PLMLocalListingTimeout().
void PLMRunTimedLocalListing(const PLMDispatchQueueRef &queue, PLMTimedListingWork work, PLMListCompletion completion,
                             std::chrono::milliseconds timeout, std::function<void()> whenStuck = {});

// The error a timed-out listing gets.
PLMErrorValue PLMLocalListingTimeoutError();

// A serial queue that is given up when a call on it gets stuck: the stuck
// queue keeps its work, and later work goes to a fresh one. Any thread.
class PLMReplaceableQueue
{
public:
    explicit PLMReplaceableQueue(QString label);

    PLMDispatchQueueRef current();
    void replaceStuck(const PLMDispatchQueueRef &stuck);

private:
    const QString m_label;
    std::mutex m_mutex;
    PLMDispatchQueueRef m_queue;
};

// A listing on the queue's current queue, moving later work off it when it
// gets stuck.
void PLMRunTimedLocalListing(const std::shared_ptr<PLMReplaceableQueue> &queue, PLMTimedListingWork work,
                             PLMListCompletion completion, std::chrono::milliseconds timeout);

// A create, rename or delete the same way: `completion` gets the work's
// error, or the listing's time-out error when the limit passes first (a
// time-out not above 0 means PLMLocalListingTimeout()).
void PLMRunTimedFileSystemChange(const std::shared_ptr<PLMReplaceableQueue> &queue,
                                 std::function<PLMOptionalError()> work, PLMErrorCompletion completion,
                                 std::chrono::milliseconds timeout);
