// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"

#include <gtest/gtest.h>

// The one connection of the settings while it lives: a Codex agent, as the
// user adds one, so the agent's projects and chats list.
class PLMTestCodexConnection
{
public:
    PLMTestCodexConnection()
    {
        PLMSettingsStore::sharedStore().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        PLMConnection codex;
        codex.provider = QLatin1String(PLMConnectionProviderCodex);
        codex.name = QStringLiteral("Codex");
        EXPECT_TRUE(PLMConnectionStore::sharedStore().saveConnection(codex, std::nullopt, std::nullopt));
    }
    ~PLMTestCodexConnection()
    {
        PLMSettingsStore::sharedStore().setArray({}, QLatin1String(PLMSettingConnectionsItems));
    }
    PLMTestCodexConnection(const PLMTestCodexConnection &) = delete;
    PLMTestCodexConnection &operator=(const PLMTestCodexConnection &) = delete;
};
