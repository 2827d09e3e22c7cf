// SPDX-License-Identifier: GPL-3.0-or-later
// keymap [LOOKUPS] [--actions N]: turns synthetic key presses into command
// numbers against the effective bindings, as every key press does, and prints
// the time per lookup. With N quick actions stored (in a settings file of its
// own), the same presses are then looked up as the key routing looks up a
// quick action: the press's shortcut text in the stored key map.
#include "bench/PLMBench.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMUserDefaults.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

int PLMBenchKeyMap(const QStringList &args)
{
    const long long lookups = args.isEmpty() || args.first().startsWith(u'-') ? 200000 : args.first().toLongLong();
    const long long actionCount
        = PLMBenchOptionValue(args, QStringLiteral("--actions")).value_or(QStringLiteral("0")).toLongLong();
    if (lookups <= 0) {
        std::fprintf(stderr, "keymap: the number of lookups must be positive\n");
        return 2;
    }
    // A mix of bound and unbound keys, with and without modifiers.
    std::vector<std::unique_ptr<QKeyEvent>> events;
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_F6, Qt::ShiftModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    events.push_back(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+")));
    events.push_back(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_9,
                                                 Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));

    long long found = 0;
    QElapsedTimer timer;
    timer.start();
    for (long long i = 0; i < lookups; ++i) {
        found += PLMKeymap::commandForEvent(*events[size_t(i) % events.size()]) != PLMCommand::None;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("lookups: %lld (%lld bound)\n", lookups, found);
    std::printf("per lookup: %.3f microseconds\n", seconds * 1e6 / double(lookups));
    double actionSeconds = 0;
    if (actionCount > 0) {
        QTemporaryDir folder;
        PLMUserDefaults defaults(folder.filePath(QStringLiteral("settings.plist")));
        PLMSettingsStore settings(defaults);
        PLMQuickActionStore store(settings);
        QList<PLMQuickAction> actions;
        for (long long i = 0; i < actionCount; ++i) {
            PLMQuickAction action;
            action.name = QStringLiteral("Action %1").arg(i);
            action.target = QStringLiteral("true");
            // The first actions take every combination of these modifiers
            // with a letter or digit; the others have no shortcut.
            static const char *const modifiers[]
                = {"Ctrl+",           "Opt+",          "Ctrl+Opt+", "Opt+Cmd+", "Ctrl+Cmd+Shift+",
                   "Ctrl+Opt+Shift+", "Ctrl+Opt+Cmd+", "Opt+Shift+"};
            static const char keys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            constexpr long long keyCount = std::size(keys) - 1;
            if (i < (long long)std::size(modifiers) * keyCount) {
                action.shortcut = QString::fromLatin1(modifiers[i / keyCount]) + QChar::fromLatin1(keys[i % keyCount]);
            }
            actions.append(action);
        }
        store.replaceActions(actions);
        store.unloadForTesting();
        long long actionHits = 0;
        QElapsedTimer actionTimer;
        actionTimer.start();
        for (long long i = 0; i < lookups; ++i) {
            const QString shortcut = PLMKeymap::shortcutStringForEvent(*events[size_t(i) % events.size()]);
            actionHits += store.actionIdentifierForShortcutWithoutLoading(shortcut).has_value();
        }
        actionSeconds = double(actionTimer.nsecsElapsed()) / 1e9;
        std::printf("quick actions stored: %lld, loaded: %s, lookups found: %lld\n", actionCount,
                    store.areActionsLoaded() ? "yes" : "no", actionHits);
        std::printf("per quick action lookup: %.3f microseconds\n", actionSeconds * 1e6 / double(lookups));
    }
    std::printf("seconds: %.6f\n", seconds + actionSeconds);
    return 0;
}
