// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/PLMAgentHomeFixture.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>

// An agent home in a temporary folder ("codex" in it), with CODEX_HOME
// pointing at it for the scope of the object.
struct PLMCodexTestHome {
    PLMTestTree tree;
    PLMAgentHomeFixture fixture;
    PLMScopedEnvironment environment;

    explicit PLMCodexTestHome(PLMAgentHomeFixture::Journal journal = PLMAgentHomeFixture::Journal::WAL)
        : fixture(tree.path(QStringLiteral("codex")), journal)
        , environment({{"CODEX_HOME", QFile::encodeName(tree.path(QStringLiteral("codex")))}})
    {
    }
};
