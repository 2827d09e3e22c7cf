// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMTimedListing.h"

#include "platform/PLMTimedWork.h"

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
    // Both answers share the one completion; only one of them ever runs.
    auto shared = std::make_shared<PLMListCompletion>(std::move(completion));
    PLMRunTimedWork(
        queue, timeout,
        [shared, work = std::move(work)]() -> PLMBlock {
            auto result = std::make_shared<std::pair<PLMItemList, PLMOptionalError>>();
            work([&result](PLMItemList items, PLMOptionalError error) {
                *result = {std::move(items), std::move(error)};
            });
            return [shared, result] { (*shared)(result->first, result->second); };
        },
        [shared] { (*shared)({}, PLMLocalListingTimeoutError()); }, std::move(whenStuck));
}
