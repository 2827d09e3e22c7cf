// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMTimedListing.h"

#include <chrono>
#include <optional>

// A shorter local listing time limit for a test that waits out a time-out on
// a dead mount; the 8-second limit is back when the guard goes, whichever way
// the test ends.
class PLMScopedListingTimeout
{
public:
    explicit PLMScopedListingTimeout(std::chrono::milliseconds timeout)
    {
        PLMSetLocalListingTimeoutForTesting(timeout);
    }
    ~PLMScopedListingTimeout() { PLMSetLocalListingTimeoutForTesting(std::nullopt); }
    PLMScopedListingTimeout(const PLMScopedListingTimeout &) = delete;
    PLMScopedListingTimeout &operator=(const PLMScopedListingTimeout &) = delete;
};
