// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionStore.h"

#include "platform/PLMNotificationCenter.h"

PLMQuickActionStore &PLMQuickActionStore::sharedStore()
{
    static PLMQuickActionStore store;
    return store;
}

void PLMQuickActionStore::replaceActions(QList<PLMQuickAction> actions)
{
    m_actions = std::move(actions);
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMQuickActionsDidChangeNotification), this);
}

std::optional<PLMQuickAction> PLMQuickActionStore::actionWithIdentifier(const QString &identifier) const
{
    for (const PLMQuickAction &action : m_actions) {
        if (action.identifier == identifier) {
            return action;
        }
    }
    return std::nullopt;
}
