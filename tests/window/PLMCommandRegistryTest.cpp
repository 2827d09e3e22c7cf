// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMCommandRegistry.h"
#include "core/PLMKeymap.h"

#include <QHash>
#include <QSet>

#include <vector>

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

// Each command has one owner: the feature whose registration function gives
// its row (run and enabled rule) and names it in its menu places. A feature
// moved out of the window that left its row or its menu item behind, or two
// features claiming one command, show here.
TEST(PLMCommandRegistryTest, EachCommandComesFromTheFeatureThatRegistersIt)
{
    QHash<int, QString> owners;
    for (const PLMWindowFeature &feature : PLMCommandRegistry::features()) {
        if (feature.registerCommands == nullptr) {
            continue;
        }
        const QString name = QString::fromLatin1(feature.name);
        std::vector<PLMCommandRegistryRow> slots(PLMCommandRegistry::rows().size());
        std::vector<PLMMenuRun> runs;
        PLMCommandRegistrar registrar(slots, runs);
        feature.registerCommands(registrar);
        QSet<int> own;
        for (const PLMCommandRegistryRow &row : slots) {
            if (row.command == PLMCommand::None) {
                continue;
            }
            const int number = PLMCommandNumber(row.command);
            EXPECT_FALSE(owners.contains(number))
                << number << " is registered by " << owners.value(number).toStdString() << " and "
                << name.toStdString();
            owners.insert(number, name);
            own.insert(number);
            const PLMCommandRegistryRow *installed = PLMCommandRegistry::row(row.command);
            ASSERT_NE(installed, nullptr) << number;
            EXPECT_EQ(installed->run, row.run) << number;
            EXPECT_EQ(installed->rule, row.rule) << number;
        }
        for (const PLMMenuRun &run : runs) {
            for (const PLMMenuEntry &entry : run.entries) {
                if (entry.command != PLMCommand::None) {
                    EXPECT_TRUE(own.contains(PLMCommandNumber(entry.command)))
                        << name.toStdString() << " places " << PLMCommandNumber(entry.command)
                        << " in a menu without registering it";
                }
            }
        }
    }
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        if (row.command != PLMCommand::None) {
            EXPECT_TRUE(owners.contains(PLMCommandNumber(row.command))) << PLMCommandNumber(row.command);
        }
    }
}
