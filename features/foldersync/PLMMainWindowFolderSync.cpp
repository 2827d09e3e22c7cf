// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/foldersync/PLMMainWindowFolderSync.h"

#include "core/PLMErrors.h"
#include "features/foldersync/PLMFolderSyncWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMToolWindowLaunching.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"

namespace {

// Opens the compare window on the two panes' folders and registers the menu command for it.
// PLMShowFolderSync hands both URLs to PLMReadLaunchItems, whose callback either shows an error or
// builds the window. The menu rule judges pane state, while the callback judges the items it
// received, so a direct call is checked too.
constexpr qint64 kFolderSyncLocationError = 2310;

// Both panes show local folders.
PLMMenuItemValidation folderSyncRule(const PLMMenuWindowState &state, const QVariant &)
{
    return {PLMMenuRules::showsLocalFolder(state.active) && PLMMenuRules::showsLocalFolder(state.target)
                && !state.active.isProcessViewer && !state.target.isProcessViewer,
            std::nullopt, std::nullopt};
}

} // namespace

void PLMShowFolderSync(PLMWindowHost &host)
{
    // A missing pane adds an empty URL instead of being skipped, so left stays at index 0 and
    // right at 1.
    const QList<QUrl> folders{host.leftPane() ? host.leftPane()->currentURL() : QUrl(),
                              host.rightPane() ? host.rightPane()->currentURL() : QUrl()};
    PLMReadLaunchItems(host, folders, [](PLMWindowHost &window, const QList<PLMLaunchItem> &items) {
        // value() gives a default item when the list is short, where at() would assert.
        if (!PLMIsLocalFolder(items.value(0)) || !PLMIsLocalFolder(items.value(1))) {
            window.showError(PLMError(
                kFolderSyncLocationError,
                QStringLiteral("Compare & Sync folders currently works with local folders open in both panes.")));
            return;
        }
        // Created without a parent; the handler is set before the host gets the window.
        auto *sync = new PLMFolderSyncWindowController(items.value(0).url, items.value(1).url);
        // The job records both folders; the panes' too, so that they list
        // again when it ends.
        sync->startJobHandler = PLMToolJobStarter(window, true);
        window.keepUtilityWindow(sync);
    });
}

void PLMRegisterFolderSyncCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(
        PLMCommand::ShowFolderSync, PLMCommandTarget::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMShowFolderSync(host); }, &folderSyncRule);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 20, {PLMCommand::ShowFolderSync});
}
