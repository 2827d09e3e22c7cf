// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBench.h"

#include "bench/PLMBenchApplication.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "features/settings/PLMSettingsWindowController.h"

#include <QComboBox>
#include <QCoreApplication>

#include <chrono>
#include <memory>

// Every section of the settings window, the Hotkeys page over COUNT quick
// actions (default 1,000), and the Appearance page after a theme change,
// each step's longest GUI event printed, then the longest of all.
int PLMBenchSettingsPages(const QStringList &arguments)
{
    // Text that is not a number turns into 0, which runs the pages over an empty action list.
    const int count = PLMBenchOptionValue(arguments, QStringLiteral("--count")).value_or("1000").toInt();
    PLMQuickActionStore &actions = PLMQuickActionStore::sharedStore();
    // The store is shared by the whole process, so its actions are kept here and put back at the
    // end.
    const QList<PLMQuickAction> saved = actions.actions();
    QList<PLMQuickAction> fixture;
    for (int index = 0; index < count; ++index) {
        PLMQuickAction action;
        action.name = QStringLiteral("Action %1").arg(index);
        action.target = QStringLiteral("/bin/true");
        // Only the first twenty get a shortcut, and each digit comes twice: actions 3 and 13 both
        // take Opt+Shift+3.
        action.shortcut = index < 20 ? QStringLiteral("Opt+Shift+%1").arg(index % 10) : QString();
        fixture << action;
    }
    actions.replaceActions(fixture);
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QString savedTheme = settings.stringForKey(QLatin1String(PLMSettingColorPreset));

    PLMBenchApplication *application = PLMBenchApplication::instance();
    const auto start = std::chrono::steady_clock::now();
    auto window = std::make_unique<PLMSettingsWindowController>();
    window->showWindow();
    QCoreApplication::processEvents();
    std::chrono::steady_clock::duration longest{};
    // Delivers the call queued just before it, then folds that span's longest event into the
    // overall maximum.
    const auto step = [&](const QString &name) {
        QCoreApplication::processEvents();
        longest = std::max(longest, application->longestEvent());
        application->reportLongestEvent(name);
    };
    // Opening the window is left out of the event figures, though "seconds:" includes it, since
    // the clock started earlier.
    application->resetEventTimes();
    for (const PLMSettingsWindowController::Section &section : PLMSettingsWindowController::sections()) {
        // Through the section list, as a click does.
        QMetaObject::invokeMethod(
            window.get(), [&window, identifier = section.identifier] { window->showSection(identifier); },
            Qt::QueuedConnection);
        step(section.identifier);
    }
    // A direct call runs outside the event loop, so only the events it leaves queued count towards
    // the theme step.
    window->showSection(QStringLiteral("appearance"));
    QMetaObject::invokeMethod(
        window.get(),
        [&window] {
            auto *theme = window->control<QComboBox>(QLatin1String(PLMSettingColorPreset));
            // Qt emits activated only for a user's choice, not for an index set in code, so it is
            // emitted by hand.
            if (theme) {
                Q_EMIT theme->activated(theme->findText(QStringLiteral("Dracula")));
            }
        },
        Qt::QueuedConnection);
    step(QStringLiteral("theme"));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The window goes first, so no open page has to follow the restored theme and actions. The
    // clock has already stopped.
    window.reset();
    settings.applyAppearancePresetNamed(savedTheme);
    actions.replaceActions(saved);
    PLMBenchPrint(QStringLiteral("longest event: %1 ms")
                      .arg(std::chrono::duration<double, std::milli>(longest).count(), 0, 'f', 2));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
