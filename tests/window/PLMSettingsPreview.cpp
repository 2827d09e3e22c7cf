// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: the settings window, to look at under Xvfb.
// `settings_preview OUTPUT_FOLDER [dark]` shows every section in turn and
// saves the screen of each as OUTPUT_FOLDER/settings-SECTION.png, then the
// hotkey editor asking whether to move a shortcut another command holds
// (settings-hotkeys-conflict.png). "dark" gives the application a dark
// palette first, as a desktop switching to dark does. Run it with a
// temporary HOME: the pages store what they mend.
#include "core/PLMKeymap.h"
#include "features/settings/PLMSettingsHotkeysPage.h"
#include "features/settings/PLMSettingsWindowController.h"
#include "tests/support/PLMPreviewAppearance.h"
#include "ui/PLMFeatureTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QThread>

namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool saveScreen(const QString &path)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    PLMUseStandardIconTheme();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        return 2;
    }
    const QString output = arguments.at(1);
    if (arguments.value(2) == QLatin1String("dark")) {
        PLMPreviewUseDarkPalette();
    }
    PLMSettingsWindowController settings;
    settings.showWindow();
    settings.window()->move(0, 0);
    for (const PLMSettingsWindowController::Section &section : PLMSettingsWindowController::sections()) {
        settings.showSection(section.identifier);
        settle(400);
        if (!saveScreen(QStringLiteral("%1/settings-%2.png").arg(output, section.identifier))) {
            return 1;
        }
    }
    // Refresh learns the key of Rename: the editor asks before moving it.
    settings.showSection(QStringLiteral("hotkeys"));
    settle(200);
    const int row = int(PLMKeymap::editableCommands().indexOf(PLMCommand::Refresh));
    settings.hotkeyTable()->scrollTo(settings.hotkeyTable()->model()->index(row, 0));
    settings.hotkeys().beginLearningRow(row);
    settle(200);
    saveScreen(QStringLiteral("%1/settings-hotkeys-learning.png").arg(output));
    settings.hotkeys().learnShortcut(PLMKeymap::hotkeysForCommand(PLMCommand::Rename).value(0));
    settle(500);
    return saveScreen(QStringLiteral("%1/settings-hotkeys-conflict.png").arg(output)) ? 0 : 1;
}
