// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/foldersize/PLMMainWindowFolderSize.h"

#include "core/PLMHumanSize.h"
#include "core/PLMItem.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "jobs/foldersize/PLMFolderSizeJob.h"
#include "pane/PLMPane.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include <QKeyEvent>
#include <QPointer>

// Sums the sizes of the active pane's selection in a job and reports the result in the host's
// status line. The selection is first turned into plain URL and directory-flag pairs, so the job
// is not given the pane's items. The totals are read from the job when it signals that it has
// finished. The command handler decides whether a key press means this or a selection toggle.
void PLMCalculateFolderSize(PLMWindowHost &host)
{
    PLMPane *pane = host.activePane();
    if (!pane) {
        return;
    }
    const PLMItemList selected = pane->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    QList<PLMFolderSizeItem> items;
    items.reserve(selected.size());
    for (const PLMItemRef &item : selected) {
        items.append({item->url, item->isDirectory()});
    }
    host.setStatusMessage(QStringLiteral("Calculating size..."));
    auto *job = new PLMFolderSizeJob(std::move(items));
    host.jobs().start(job, PLMFolderSizeJob::runningTitle());
    // The connection ends with the window.
    QObject::connect(job, &PLMJob::finished, host.hostObject(),
                     [&host, job](const PLMOptionalError &, const QString &, bool cancelled) {
                         // A cancelled run returns before the totals are read, so a partial sum is
                         // not presented as the size.
                         if (cancelled) {
                             return;
                         }
                         const PLMFolderSizeTotals &totals = job->totals();
                         host.setStatusMessage(QStringLiteral("%1 in %2 file(s), %3 folder(s)")
                                                   .arg(PLMHumanSize(totals.bytes))
                                                   .arg(totals.files)
                                                   .arg(totals.folders));
                     });
}

void PLMRegisterFolderSizeCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(
        PLMCommand::CalculateFolderSize, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &invocation) {
            // Space toggles the selection unless folder sizes are asked for.
            if (invocation.event != nullptr
                && PLMKeymap::shortcutStringForEvent(*invocation.event) == QLatin1String("Space")
                && !PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingCalculateFolderSizeOnSpace))) {
                // Reached for the Space key with the setting off; the return keeps one key press
                // from also starting a job.
                host.activePane()->selection().toggleCurrentSelection();
                return;
            }
            // Reached without a key event, with a key other than Space, or with Space when the
            // setting is on.
            PLMCalculateFolderSize(host);
        },
        &PLMMenuRules::enabledWithSelection);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 15, {PLMCommand::CalculateFolderSize});
}
