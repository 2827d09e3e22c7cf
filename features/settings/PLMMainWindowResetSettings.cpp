// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/settings/PLMMainWindowResetSettings.h"

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "providers/PLMProvider.h"
#include "ui/PLMAlert.h"

#include <QMessageBox>
#include <QPointer>

// Returns the settings to their defaults after a question, then brings the open window into line
// with them. The answer arrives through a callback, which goes on to reset only for the first
// button and only while the window still exists. reset changes the stores first (listed layout
// keys, saved connections, then the remaining settings) and touches panes and panels afterwards,
// so what they reload comes from stores already reset.
const QStringList &PLMMainWindowResetSettings::removedKeys()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QStringList keys{
        QLatin1String(PLMVisibleFileColumnsKey),
        QLatin1String(PLMFilePaneColumnWidthsKey),
        QLatin1String(PLMFilePaneSortKeyKey),
        QLatin1String(PLMFilePaneSortAscendingKey),
        QLatin1String(PLMSettingHistory),
        QLatin1String(PLMVisibilityAIBarKey),
        QLatin1String(PLMVisibilityStatusBarKey),
        QLatin1String(PLMVisibilityButtonsBarKey),
        QLatin1String(PLMVisibilityResourceBarKey),
        QLatin1String(PLMVisibilityTabsBarKey),
        QLatin1String(PLMVisibilityBreadcrumbsBarKey),
        QLatin1String(PLMVisibilityColumnHeadersKey),
        QLatin1String(PLMVisibilityStatsBarKey),
        QLatin1String(PLMSkipTemporaryDownloadWarningKey),
        QLatin1String(PLMCommandHistoryKey),
        QLatin1String(PLMShowFoldersOnTopKey),
        QLatin1String(PLMLeftPaneTabSessionKey),
        QLatin1String(PLMRightPaneTabSessionKey),
    };
    return keys;
}

void PLMMainWindowResetSettings::confirmReset(PLMWindowHost &window)
{
    QMessageBox *alert = PLMAlert(
        QStringLiteral("Reset settings to defaults?"),
        QStringLiteral("This resets app preferences, appearance, view options, interface visibility, terminal, "
                       "command settings, and favorites, and removes saved connections and their passwords. "
                       "Keyboard shortcuts stay unchanged."));
    alert->setIcon(QMessageBox::Warning);
    // The order gives the buttons their meaning: Reset stands first and is therefore FirstButton
    // in the callback.
    PLMConfigureAlertButtons(alert, {QStringLiteral("Reset"), QStringLiteral("Cancel")});
    // The window can be gone by the time the question is answered. The weak pointer then tests
    // false and nothing is reset, where a captured reference would dangle.
    const PLMWindowHostPointer weak(window);
    PLMBeginAlertSheet(alert, window.window(), [weak](PLMAlertAnswer answer) {
        if (answer == PLMAlertAnswer::FirstButton && weak) {
            reset(*weak);
        }
    });
}

void PLMMainWindowResetSettings::reset(PLMWindowHost &window)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    for (const QString &key : removedKeys()) {
        settings.setLayoutValue(QVariant(), key);
    }
    PLMConnectionStore &connections = PLMConnectionStore::sharedStore();
    for (const PLMConnection &connection : connections.connections()) {
        connections.deleteConnection(connection);
    }
    // The store writes its file by itself, off the GUI thread.
    settings.resetDefaults();
    // Either pane may be null. A pane on one of these three schemes is sent home, since the
    // connection behind it may just have been deleted; a pane on a file URL stays where it is and
    // only has its volumes refreshed.
    for (PLMPane *pane : {window.leftPane(), window.rightPane()}) {
        if (pane == nullptr) {
            continue;
        }
        const QString scheme = pane->currentURL().scheme();
        if (scheme == QLatin1String(PLMConnectionURLScheme) || scheme == QLatin1String(PLMCodexProviderScheme)
            || scheme == QLatin1String(PLMCodexChatScheme)) {
            pane->goToHomeFolder();
        }
        if (pane->volumes()) {
            pane->volumes()->refresh();
        }
    }
    if (PLMWindowPanelsService *panels = window.service<PLMWindowPanelsService>()) {
        panels->settingsWereReset();
    }
    // A second pass, so that both panes have left their remote locations and the panels have been
    // told before either pane reloads its defaults.
    for (PLMPane *pane : {window.leftPane(), window.rightPane()}) {
        if (pane) {
            pane->reloadSettingsDefaults();
        }
    }
    window.setStatusMessage(QStringLiteral("Settings reset to defaults"));
}
