// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "providers/PLMProvider.h"

#include <chrono>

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

inline constexpr std::chrono::milliseconds kPLMLocalListingTimeout{8000};

// A time-out not above 0 means 8 seconds.
void PLMRunTimedLocalListing(const PLMDispatchQueueRef &queue, PLMTimedListingWork work, PLMListCompletion completion,
                             std::chrono::milliseconds timeout, std::function<void()> whenStuck = {});

// The error a timed-out listing gets.
PLMErrorValue PLMLocalListingTimeoutError();
