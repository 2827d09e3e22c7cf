// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMTimedListing.h"

#include <mutex>

namespace {

// One timed listing. The lock makes the time-out and the result race safely:
// whichever finishes first takes the completion.
struct PLMLocalListAttempt {
    enum class Work { Waiting, Running, Done };

    std::mutex mutex;
    PLMListCompletion completion;
    bool finished = false;
    Work work = Work::Waiting;

    bool isFinished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }

    // Returns whether this call answered the caller.
    bool finish(PLMItemList items, PLMOptionalError error)
    {
        PLMListCompletion taken;
        {
            std::lock_guard lock(mutex);
            if (finished) {
                return false;
            }
            finished = true;
            taken = std::move(completion);
            completion = nullptr;
        }
        PLMDispatch::async(
            [taken = std::move(taken), items = std::move(items), error = std::move(error)] { taken(items, error); });
        return true;
    }
};

} // namespace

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
        timeout = kPLMLocalListingTimeout;
    }
    auto attempt = std::make_shared<PLMLocalListAttempt>();
    attempt->completion = std::move(completion);
    PLMDispatch::after(timeout, PLMDispatch::globalQueue(PLMQualityOfService::Utility),
                       [attempt, whenStuck = std::move(whenStuck)] {
                           bool running;
                           {
                               std::lock_guard lock(attempt->mutex);
                               if (attempt->finished) {
                                   return;
                               }
                               running = attempt->work == PLMLocalListAttempt::Work::Running;
                           }
                           // Move later listings away before the caller hears
                           // of the time-out and asks again.
                           if (running && whenStuck) {
                               whenStuck();
                           }
                           attempt->finish({}, PLMLocalListingTimeoutError());
                       });
    queue->async([attempt, work = std::move(work)] {
        {
            std::lock_guard lock(attempt->mutex);
            if (attempt->finished) {
                return;
            }
            attempt->work = PLMLocalListAttempt::Work::Running;
        }
        work([attempt](PLMItemList items, PLMOptionalError error) {
            attempt->finish(std::move(items), std::move(error));
        });
        std::lock_guard lock(attempt->mutex);
        attempt->work = PLMLocalListAttempt::Work::Done;
    });
}
