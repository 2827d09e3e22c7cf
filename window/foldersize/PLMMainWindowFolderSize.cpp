// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/foldersize/PLMMainWindowFolderSize.h"

#include "core/PLMHumanSize.h"
#include "core/PLMItem.h"
#include "jobs/foldersize/PLMFolderSizeJob.h"
#include "pane/PLMPane.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMJobTracker.h"

#include <QPointer>

// Sums up the active pane's selection in a job and shows the result as a status message. The URLs
// and folder flags are copied out of the pane first, so the job works on its own list whatever is
// selected later. The job tracker starts the job, and the finished handler reads the totals from
// it.
void PLMCalculateFolderSize(PLMMainWindowController &window)
{
    PLMPane *pane = window.activePane();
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
    window.setStatusMessage(QStringLiteral("Calculating size..."));
    auto *job = new PLMFolderSizeJob(std::move(items));
    PLMJobTracker::forWindow(window).start(job, PLMFolderSizeJob::runningTitle());
    const QPointer<PLMMainWindowController> guard(&window);
    QObject::connect(job, &PLMJob::finished, &window,
                     [guard, job](const PLMOptionalError &, const QString &, bool cancelled) {
                         // A cancelled run shows no figures, since its totals would cover only
                         // part of the selection.
                         if (!guard || cancelled) {
                             return;
                         }
                         const PLMFolderSizeTotals &totals = job->totals();
                         // With 3 files and 2 folders the text ends in "in 3 file(s), 2
                         // folder(s)".
                         guard->setStatusMessage(QStringLiteral("%1 in %2 file(s), %3 folder(s)")
                                                     .arg(PLMHumanSize(totals.bytes))
                                                     .arg(totals.files)
                                                     .arg(totals.folders));
                     });
}
