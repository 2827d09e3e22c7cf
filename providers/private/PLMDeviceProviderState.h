// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMDeviceProvider.h"

#include <mutex>

// What a device provider's queued work shares with it: the options, and the
// cache of device rows under its lock. Queued work holds it, never the
// provider, so that a provider may be released while its work runs.
struct PLMDeviceProvider::State {
    explicit State(PLMDeviceProviderOptions options) : options(std::move(options)) { }

    const PLMDeviceProviderOptions options;

    mutable std::mutex mutex;
    std::optional<PLMItemList> cache; // none before the first detection
    bool refreshing = false;

    QList<PLMDeviceDescriptor> detect() const;
    PLMItemList detectRows() const;
    // Stores `rows` as the cache; true when they differ from it.
    bool storeRows(const PLMItemList &rows);
    std::optional<PLMDeviceDescriptor> descriptorFor(const QString &identifier) const;
    PLMResult<std::unique_ptr<PLMIOSDeviceBridge>> bridgeFor(const PLMDeviceDescriptor &descriptor) const;
    // Detection, kind check and a new connection for the device `host` names.
    PLMResult<std::unique_ptr<PLMIOSDeviceBridge>> prepare(const QString &host) const;
};

// Runs `completion` with the arguments on the main thread.
template<typename Completion, typename... Args>
void PLMDeviceDeliver(Completion completion, Args... args)
{
    PLMDispatch::async([completion = std::move(completion), args...]() mutable { completion(std::move(args)...); });
}
