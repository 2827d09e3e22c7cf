// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QUrl>

#include <functional>
#include <memory>

// The provider a pane uses for a kind when its options name no factory.
std::unique_ptr<PLMProvider> PLMMakeRealPaneProvider(PLMProviderKind kind);

// The providers one pane lists and changes its locations with, one of each
// kind, made by the pane's factory: all at once but the agents', made on
// first use. Main thread.
class PLMPaneProviders
{
public:
    using Factory = std::function<std::unique_ptr<PLMProvider>(PLMProviderKind)>;

    explicit PLMPaneProviders(Factory factory);
    ~PLMPaneProviders();
    PLMPaneProviders(const PLMPaneProviders &) = delete;
    PLMPaneProviders &operator=(const PLMPaneProviders &) = delete;

    // By scheme, a registered one first (PLMRegisteredProviders.h); the
    // process viewer's and a chat's URLs get the local one. Never null.
    PLMProvider *forURL(const QUrl &url);
    // The one that lists `location`: forURL's, but the process viewer's for
    // its scheme (only a pane's location may be the process viewer).
    PLMProvider *forLocation(const QUrl &location);
    PLMProvider *device() const { return m_device.get(); }

private:
    Factory m_factory;
    std::unique_ptr<PLMProvider> m_local;
    std::unique_ptr<PLMProvider> m_archive;
    std::unique_ptr<PLMProvider> m_applications;
    std::unique_ptr<PLMProvider> m_trash;
    std::unique_ptr<PLMProvider> m_process;
    std::unique_ptr<PLMProvider> m_connection;
    std::unique_ptr<PLMProvider> m_device;
    std::unique_ptr<PLMProvider> m_codex; // made on first use
};
