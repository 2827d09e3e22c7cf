// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMLocationCapabilities.h"

#include "connections/PLMConnectionProvider.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMRegisteredProviders.h"
#include "providers/PLMTrashProvider.h"

// Picks the provider that serves a URL and returns its capabilities, asking a registered provider
// first and otherwise choosing by the URL's kind.
PLMProviderCapabilities PLMCapabilitiesForURL(const QUrl &url)
{
    // A registered provider takes precedence, so the kind is not even looked up when one is found.
    if (const std::shared_ptr<PLMProvider> registered = PLMRegisteredProviderForURL(url)) {
        return registered->capabilities(url);
    }
    switch (PLMProviderKindForURL(url)) {
    case PLMProviderKind::Local:
        return PLMLocalProvider::capabilitiesForURL(url);
    case PLMProviderKind::Trash:
        return PLMTrashProvider::capabilitiesForURL(url);
    case PLMProviderKind::Applications:
        return PLMApplicationsProvider::capabilitiesForURL(url);
    case PLMProviderKind::Archive:
        return PLMArchiveProvider::capabilitiesForURL(url);
    case PLMProviderKind::Device:
        return PLMDeviceProvider::capabilitiesForURL(url);
    case PLMProviderKind::Connection:
        // Capabilities are a member function here, so a temporary provider is made for the call.
        return PLMConnectionProvider().capabilities(url);
    // These kinds have no branch of their own and get the default-constructed capabilities below.
    case PLMProviderKind::Process:
    case PLMProviderKind::Codex:
    case PLMProviderKind::CodexChat:
        break;
    }
    return {};
}
