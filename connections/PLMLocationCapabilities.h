// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

// What the location of `url` can do, as the provider that serves it answers
// (PLMProvider::capabilities), without making a provider of each kind.
// Connections read the store: main thread.
PLMProviderCapabilities PLMCapabilitiesForURL(const QUrl &url);
