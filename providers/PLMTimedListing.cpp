// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMTimedListing.h"

#include "platform/PLMTestAdjustable.h"
#include "platform/PLMTimedWork.h"

namespace {

// Runs folder listings and file-system changes against a time limit, and moves later work off a
// queue whose job hangs. Each request becomes two answers for PLMRunTimedWork: a block built by
// the work and carrying its result, and a time-out error. The overloads taking a
// PLMReplaceableQueue read its current queue once, run there, and pass a callback that swaps out
// that same queue if it gets stuck.
constinit PLMTestAdjustable<std::chrono::milliseconds> localListingTimeout{std::chrono::milliseconds(8000)};

} // namespace

std::chrono::milliseconds PLMLocalListingTimeout()
{
    return localListingTimeout.value();
}

void PLMSetLocalListingTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout)
{
    localListingTimeout.setForTesting(timeout);
}

PLMErrorValue PLMLocalListingTimeoutError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorTimedOut,
                         QStringLiteral("The folder did not respond within 8 seconds. You can keep using Pelmar or "
                                        "try again after the drive reconnects."));
}

void PLMRunTimedLocalListing(const PLMDispatchQueueRef &queue, PLMTimedListingWork work, PLMListCompletion completion,
                             std::chrono::milliseconds timeout, std::function<void()> whenStuck)
{
    if (timeout <= std::chrono::milliseconds::zero()) {
        timeout = PLMLocalListingTimeout();
    }
    // Both answers share the one completion; only one of them ever runs.
    auto shared = std::make_shared<PLMListCompletion>(std::move(completion));
    PLMRunTimedWork(
        queue, timeout,
        [shared, work = std::move(work)]() -> PLMBlock {
            // On the heap because the returned block reads it after this function has ended.
            auto result = std::make_shared<std::pair<PLMItemList, PLMOptionalError>>();
            // `work` must call its finish function before it returns: the lambda refers to a local
            // variable, and the result is read afterwards. Work that never calls it delivers an
            // empty list without an error.
            work([&result](PLMItemList items, PLMOptionalError error) {
                *result = {std::move(items), std::move(error)};
            });
            return [shared, result] { (*shared)(result->first, result->second); };
        },
        [shared] { (*shared)({}, PLMLocalListingTimeoutError()); }, std::move(whenStuck));
}

// The queue is built from m_label, not from the moved-from parameter; this relies on m_label being
// declared before m_queue.
PLMReplaceableQueue::PLMReplaceableQueue(QString label)
    : m_label(std::move(label)), m_queue(PLMDispatch::makeSerialQueue(m_label))
{
}

PLMDispatchQueueRef PLMReplaceableQueue::current()
{
    std::lock_guard lock(m_mutex);
    return m_queue;
}

void PLMReplaceableQueue::replaceStuck(const PLMDispatchQueueRef &stuck)
{
    std::lock_guard lock(m_mutex);
    // Several requests may report the same queue. If two were started on A, the first report swaps
    // A for B; the second finds B, not A, and leaves it alone, so B is not abandoned for nothing.
    if (m_queue == stuck) {
        m_queue = PLMDispatch::makeSerialQueue(m_label);
    }
}

namespace {

std::function<void()> replaceWhenStuck(const std::shared_ptr<PLMReplaceableQueue> &queue,
                                       const PLMDispatchQueueRef &current)
{
    // Weak, so a pending time-out does not keep the owner's queue object alive; once that is gone
    // there is nothing to replace.
    std::weak_ptr<PLMReplaceableQueue> weak = queue;
    return [weak, current] {
        if (auto queue = weak.lock()) {
            queue->replaceStuck(current);
        }
    };
}

} // namespace

void PLMRunTimedLocalListing(const std::shared_ptr<PLMReplaceableQueue> &queue, PLMTimedListingWork work,
                             PLMListCompletion completion, std::chrono::milliseconds timeout)
{
    // Read once and used both to run and to report. A second call to current() could return a
    // fresh queue, which would then be replaced in place of the stuck one.
    const PLMDispatchQueueRef current = queue->current();
    PLMRunTimedLocalListing(current, std::move(work), std::move(completion), timeout, replaceWhenStuck(queue, current));
}

void PLMRunTimedFileSystemChange(const std::shared_ptr<PLMReplaceableQueue> &queue,
                                 std::function<PLMOptionalError()> work, PLMErrorCompletion completion,
                                 std::chrono::milliseconds timeout)
{
    if (timeout <= std::chrono::milliseconds::zero()) {
        timeout = PLMLocalListingTimeout();
    }
    const PLMDispatchQueueRef current = queue->current();
    auto shared = std::make_shared<PLMErrorCompletion>(std::move(completion));
    PLMRunTimedWork(
        current, timeout,
        [shared, work = std::move(work)]() -> PLMBlock { return [shared, error = work()] { (*shared)(error); }; },
        [shared] { (*shared)(PLMLocalListingTimeoutError()); }, replaceWhenStuck(queue, current));
}
