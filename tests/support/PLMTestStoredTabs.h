// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"

// Forgets the tabs an earlier test's window stored, so that the next window
// starts with one tab at home instead of folders that are gone by now.
inline void PLMForgetStoredTabs()
{
    for (const char *key : {PLMLeftPaneTabSessionKey, PLMRightPaneTabSessionKey}) {
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(key));
    }
}
