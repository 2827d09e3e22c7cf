// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMStoredHotkeyBindings.h"

#include "platform/PLMUserDefaults.h"

// Kept on the user defaults until the settings store owns this key.

QVariant PLMStoredHotkeyBindings()
{
    return PLMUserDefaults::standardUserDefaults().objectForKey(QLatin1String(PLMHotkeyBindingsKey));
}

// An empty map is still stored, since only the optional's presence is tested; std::nullopt alone
// clears the key.
void PLMSetStoredHotkeyBindings(const std::optional<QVariantMap> &bindings)
{
    PLMUserDefaults &defaults = PLMUserDefaults::standardUserDefaults();
    if (bindings) {
        defaults.setObject(*bindings, QLatin1String(PLMHotkeyBindingsKey));
    } else {
        defaults.removeObjectForKey(QLatin1String(PLMHotkeyBindingsKey));
    }
    // Both branches end here, so a removal is written out just as a new map is.
    defaults.synchronize();
}

bool PLMIgnoreSystemFunctionKeys()
{
    return PLMUserDefaults::standardUserDefaults().boolForKey(QLatin1String(PLMIgnoreSystemFunctionKeysKey));
}
