// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMPaneProviders.h"

#include "agents/PLMCodexProvider.h"
#include "connections/PLMConnectionProvider.h"
#include "pane/location/PLMLocationIdentity.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMRegisteredProviders.h"
#include "providers/PLMTrashProvider.h"

// Makes a pane's providers and picks the one that answers for a URL. The constructor asks the
// factory for seven kinds at once and keeps the factory, because the agents' provider is made
// later, when forURL() first needs it. A lookup starts in forLocation() or forURL(): a registered
// provider goes before the built-in kinds, and the local one takes whatever has no provider of its
// own.
std::unique_ptr<PLMProvider> PLMMakeRealPaneProvider(PLMProviderKind kind)
{
    switch (kind) {
    case PLMProviderKind::Local:
        return std::make_unique<PLMLocalProvider>();
    case PLMProviderKind::Trash:
        return std::make_unique<PLMTrashProvider>();
    case PLMProviderKind::Applications:
        return std::make_unique<PLMApplicationsProvider>();
    case PLMProviderKind::Process:
        return std::make_unique<PLMProcessProvider>();
    case PLMProviderKind::Archive:
        return std::make_unique<PLMArchiveProvider>();
    case PLMProviderKind::Device:
        return std::make_unique<PLMDeviceProvider>();
    case PLMProviderKind::Connection:
        return std::make_unique<PLMConnectionProvider>();
    // Both agent kinds are served by the same provider type.
    case PLMProviderKind::Codex:
    case PLMProviderKind::CodexChat:
        return std::make_unique<PLMCodexProvider>();
    }
    // A kind without a case above still gets a provider, so the result is never null.
    return std::make_unique<PLMLocalProvider>();
}

// Calling an empty std::function throws, so an empty factory is replaced by the real one before
// the first call below.
PLMPaneProviders::PLMPaneProviders(Factory factory)
    : m_factory(factory ? std::move(factory) : Factory(PLMMakeRealPaneProvider))
{
    m_local = m_factory(PLMProviderKind::Local);
    m_archive = m_factory(PLMProviderKind::Archive);
    m_applications = m_factory(PLMProviderKind::Applications);
    m_trash = m_factory(PLMProviderKind::Trash);
    m_process = m_factory(PLMProviderKind::Process);
    m_connection = m_factory(PLMProviderKind::Connection);
    m_device = m_factory(PLMProviderKind::Device);
}

PLMPaneProviders::~PLMPaneProviders() = default;

PLMProvider *PLMPaneProviders::forURL(const QUrl &url)
{
    if (const std::shared_ptr<PLMProvider> registered = PLMRegisteredProviderForURL(url)) {
        return registered.get();
    }
    switch (PLMProviderKindForURL(url)) {
    case PLMProviderKind::Trash:
        return m_trash.get();
    case PLMProviderKind::Applications:
        return m_applications.get();
    case PLMProviderKind::Archive:
        return m_archive.get();
    case PLMProviderKind::Connection:
        return m_connection.get();
    case PLMProviderKind::Device:
        return m_device.get();
    case PLMProviderKind::Codex:
        // Made once and then reused, so later calls return the same pointer for as long as this
        // object lives.
        if (!m_codex) {
            m_codex = m_factory(PLMProviderKind::Codex);
        }
        return m_codex.get();
    case PLMProviderKind::Process:   // only the current location may be the process viewer
    case PLMProviderKind::CodexChat: // never listed: the chat view shows it
    case PLMProviderKind::Local:
        break;
    }
    // Every kind that leaves the switch by break ends here, which is how a process or chat URL
    // comes to the local provider.
    return m_local.get();
}

PLMProvider *PLMPaneProviders::forLocation(const QUrl &location)
{
    // The process viewer has to be tested before forURL(), which would answer with the local
    // provider. For this scheme the registered providers are not asked.
    return PLMURLIsProcessViewer(location) ? m_process.get() : forURL(location);
}
