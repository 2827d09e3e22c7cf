// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commands/PLMCommandRegistry.h"
#include "core/PLMKeymap.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// Every key of the registry with the first command that claimed it; a key
// claimed twice is reported as "key: first, second".
QStringList keysClaimedTwice()
{
    QHash<QString, PLMCommand> owners;
    QStringList clashes;
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        for (const QString &key : PLMCommandRegistry::keys(row.command)) {
            const QString canonical = PLMKeymap::canonicalShortcutString(key).toLower();
            const auto found = owners.constFind(canonical);
            if (found != owners.constEnd() && *found != row.command) {
                clashes.append(QStringLiteral("%1: %2, %3")
                                   .arg(key)
                                   .arg(PLMCommandNumber(*found))
                                   .arg(PLMCommandNumber(row.command)));
            } else {
                owners.insert(canonical, row.command);
            }
        }
    }
    return clashes;
}

} // namespace

TEST(PLMCommandRegistryTest, NoKeyRunsTwoCommands)
{
    PLMKeymap::resetDefaultHotkeys();
    EXPECT_EQ(keysClaimedTwice(), QStringList());
    EXPECT_EQ(PLMCommandRegistry::keys(PLMCommand::MakeSymlink), QStringList{QStringLiteral("Cmd+L")});
    EXPECT_EQ(PLMCommandRegistry::keys(PLMCommand::RotateImagesCounterclockwise), QStringList());

    // A key the user gives a numbered command is the key map's: the fixed key
    // of a named command steps aside rather than being shown for nothing.
    PLMKeymap::setHotkeys(QStringList{QStringLiteral("Cmd+L")}, PLMCommand::RotateImagesCounterclockwise);
    EXPECT_EQ(keysClaimedTwice(), QStringList());
    EXPECT_EQ(PLMCommandRegistry::keys(PLMCommand::MakeSymlink), QStringList());
    EXPECT_EQ(PLMCommandRegistry::keys(PLMCommand::RotateImagesCounterclockwise), QStringList{QStringLiteral("Cmd+L")});
    PLMKeymap::resetDefaultHotkeys();
}
