// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMRegisteredProviders.h"

#include <QHash>

#include <mutex>

namespace {

// Keeps one process-wide map from scheme to provider, guarded by a single mutex. Lookups hand out
// shared ownership, so a provider found just before its removal lives until the caller lets go.
struct Registry {
    std::mutex lock;
    QHash<QString, std::shared_ptr<PLMProvider>> byScheme;
};

Registry &registry()
{
    static Registry shared;
    return shared;
}

} // namespace

void PLMRegisterProvider(std::shared_ptr<PLMProvider> provider)
{
    if (!provider) {
        return;
    }
    // Asked before locking: the mutex is not recursive, so a scheme() that used the registry would
    // deadlock under it.
    const QString scheme = provider->scheme();
    Registry &shared = registry();
    const std::lock_guard<std::mutex> locked(shared.lock);
    shared.byScheme.insert(scheme, std::move(provider));
}

void PLMUnregisterProvider(const QString &scheme)
{
    Registry &shared = registry();
    const std::lock_guard<std::mutex> locked(shared.lock);
    shared.byScheme.remove(scheme);
}

std::shared_ptr<PLMProvider> PLMRegisteredProviderForURL(const QUrl &url)
{
    Registry &shared = registry();
    const std::lock_guard<std::mutex> locked(shared.lock);
    if (shared.byScheme.isEmpty()) {
        return nullptr;
    }
    // An unknown scheme yields a null pointer.
    return shared.byScheme.value(url.scheme());
}
