// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commands/PLMMainWindowResetSettings.h"

#include "connections/PLMConnectionStore.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMUserDefaults.h"
#include "providers/PLMProvider.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"

#include <QMessageBox>
#include <QPointer>

// Returns the application to its default settings after the user confirms. confirmReset shows the
// warning and, on the first button, calls reset, which clears the keys listed here, deletes the
// saved connections, resets the settings store and only then updates both panes. That order
// matters, because the panes are refreshed against what has already been removed. The key list is
// built once and returned by reference.
const QStringList &PLMMainWindowResetSettings::removedKeys()
{
    static const QStringList keys{
        QStringLiteral("PLMVisibleFileColumns"),
        QStringLiteral("PLMFilePaneColumnWidths"),
        QStringLiteral("PLMFilePaneSortKey"),
        QStringLiteral("PLMFilePaneSortAscending"),
        QStringLiteral("general.history"),
        QStringLiteral("PLMVisibilityAIBar"),
        QStringLiteral("PLMVisibilityStatusBar"),
        QStringLiteral("PLMVisibilityButtonsBar"),
        QStringLiteral("PLMVisibilityResourceBar"),
        QStringLiteral("PLMVisibilityTabsBar"),
        QStringLiteral("PLMVisibilityBreadcrumbsBar"),
        QStringLiteral("PLMVisibilityColumnHeaders"),
        QStringLiteral("PLMVisibilityStatsBar"),
        QStringLiteral("remoteFiles.skipTemporaryDownloadWarning"),
        QStringLiteral("command.history"),
        QStringLiteral("view.showFoldersOnTop"),
        QStringLiteral("PLMLeftPaneTabSession"),
        QStringLiteral("PLMRightPaneTabSession"),
    };
    return keys;
}

void PLMMainWindowResetSettings::confirmReset(PLMMainWindowController &window)
{
    QMessageBox *alert = PLMAlert(
        QStringLiteral("Reset settings to defaults?"),
        QStringLiteral("This resets app preferences, appearance, view options, interface visibility, terminal, "
                       "command settings, and favorites, and removes saved connections and their passwords. "
                       "Keyboard shortcuts stay unchanged."));
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Reset"), QStringLiteral("Cancel")});
    // The sheet is answered later, perhaps after the window has gone, so a guarded pointer is
    // captured and tested before the reset.
    const QPointer<PLMMainWindowController> weak(&window);
    PLMBeginAlertSheet(alert, window.window(), [weak](PLMAlertAnswer answer) {
        if (answer == PLMAlertAnswer::FirstButton && weak) {
            reset(*weak);
        }
    });
}

void PLMMainWindowResetSettings::reset(PLMMainWindowController &window)
{
    PLMUserDefaults &defaults = PLMUserDefaults::standardUserDefaults();
    // These keys are removed from the user defaults directly, apart from the reset of the settings
    // store below. A preference kept there under a new key survives a reset unless it is added to
    // removedKeys.
    for (const QString &key : removedKeys()) {
        defaults.removeObjectForKey(key);
    }
    PLMConnectionStore &connections = PLMConnectionStore::sharedStore();
    for (const PLMConnection &connection : connections.connections()) {
        connections.deleteConnection(connection);
    }
    // The store writes its file by itself, off the GUI thread.
    PLMSettingsStore::sharedStore().resetDefaults();
    for (PLMPane *pane : {window.leftPane(), window.rightPane()}) {
        if (pane == nullptr) {
            continue;
        }
        // A pane showing a saved connection, or an address with one of the two other schemes, is
        // sent home, since the connections were deleted above. Panes at other addresses keep their
        // folder.
        const QString scheme = pane->currentURL().scheme();
        if (scheme == QLatin1String(PLMConnectionURLScheme) || scheme == QLatin1String(PLMCodexProviderScheme)
            || scheme == QLatin1String(PLMCodexChatScheme)) {
            pane->goToHomeFolder();
        }
        // The refresh comes after the deletions, so it does not work from the old connections.
        if (pane->volumes()) {
            pane->volumes()->refresh();
        }
    }
    // A second pass, so that both panes have been sent away from such addresses before either
    // reloads its defaults.
    for (PLMPane *pane : {window.leftPane(), window.rightPane()}) {
        if (pane) {
            pane->reloadSettingsDefaults();
        }
    }
    window.setStatusMessage(QStringLiteral("Settings reset to defaults"));
}
