// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QString>
#include <QUrl>

#include <memory>

// Providers of kinds of location that have no row of their own
// (PLMProviderKindForURL), found by their scheme. A location registered here
// is listed by the panes, answers PLMCapabilitiesForURL and is copied into
// and out of through its getURL and putFileURL by the copy job's provider
// carrier, so a new kind of location is one provider. A registered scheme
// wins over the built-in rows. Any thread; unregister only while nothing
// shows the location (panes keep the provider's address).

// Registers `provider` under its scheme(), replacing one registered before.
void PLMRegisterProvider(std::shared_ptr<PLMProvider> provider);
void PLMUnregisterProvider(const QString &scheme);
// The provider registered for the URL's scheme, or none.
std::shared_ptr<PLMProvider> PLMRegisteredProviderForURL(const QUrl &url);
