// SPDX-License-Identifier: GPL-3.0-or-later
// Duplicate: a copy of each selected local item beside it under the next
// free "(n)" name, recorded in the file history as a copy.
#include "platform/PLMParentURL.h"
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowState.h"

#include "host/PLMFileOperationHelpers.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "window/status/PLMJobTracker.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMMainWindowCopyMove.h"

#include <QApplication>
#include <QDir>
#include <QPointer>

#include <cerrno>

namespace {

struct Duplicates {
    QList<QUrl> sources;
    QList<QUrl> destinations;
    QUrl first; // the first name chosen, copied or not
    PLMOptionalError error;
};

// Copies each item beside itself; the first failure ends the run. The copy
// is committed without replacing, so a name taken meanwhile moves on to the
// next number, up to kPLMFreeNameAttempts times. Blocks on the disk: workers only.
Duplicates duplicateItems(const QList<QUrl> &urls)
{
    Duplicates result;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QByteArray source = PLMCleanLocalPathBytes(url);
        for (int attempt = 1;; ++attempt) {
            const QUrl destination = PLMUniqueURLForBaseURL(url);
            if (result.first.isEmpty()) {
                result.first = destination;
            }
            PLMResult<void> copied = PLMCopyItemNoReplace(source, PLMCleanLocalPathBytes(destination));
            if (copied) {
                result.sources.append(url);
                result.destinations.append(destination);
                break;
            }
            // Taken since it was chosen: the next free one, a bounded number
            // of times (something may be taking every name).
            if (PLMPOSIXCodeOfError(copied.error()) != EEXIST || destination == url
                || attempt == kPLMFreeNameAttempts) {
                result.error = copied.error();
                return result;
            }
        }
    }
    return result;
}

QString folderPath(const QUrl &url)
{
    return QDir::cleanPath(PLMCleanLocalPath(url));
}

} // namespace

void PLMMainWindowController::duplicateSelection()
{
    if (d->targets->fileActionUsesApplicationsResource()) {
        d->copyMove->rejectApplicationCatalogTransferForAction(QStringLiteral("Duplicate"));
        return;
    }
    const QList<QUrl> urls = d->targets->fileActionURLs();
    if (urls.isEmpty()) {
        return;
    }
    const QPointer<PLMPane> active(d->activePane);
    // A job the window's tracker follows: it shows no task, as before, and
    // its end tells every pane what it changed, however it ends. It stands
    // for what both panes show.
    const QPointer<PLMDrivenJob> job(new PLMDrivenJob(QStringLiteral("Duplicate"), QStringLiteral("Duplicate")));
    job->addChangedFolders(PLMFoldersShownBy({d->leftPane, d->rightPane}));
    PLMJobTracker::forWindow(*this).follow(job);
    auto done = d->lifetime.guard([this, active, job](const Duplicates &result) {
        if (!job) {
            return;
        }
        job->addChangedFolders(PLMFoldersOfURLs(result.destinations));
        connect(job.data(), &PLMJob::finished, this, [this, active, result] {
            fileHistory().registerCompletedLocalPasteSources(result.sources, result.destinations, false);
            if (result.error) {
                showError(*result.error);
            }
            PLMFlashCreatedURLsInPanes(result.destinations, {d->leftPane, d->rightPane});
            const QUrl folder = PLMParentURL(result.first);
            PLMPane *chosen = d->targets->paneDisplayingDirectoryURL(folder, active.data());
            if (!result.error && !result.first.isEmpty() && chosen != nullptr
                && folderPath(chosen->currentURL()) == folderPath(folder)) {
                PLMRevealListedURL(chosen, result.first);
            }
        });
        job->end(result.error, QString());
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([urls, done = std::move(done)]() mutable {
        Duplicates result = duplicateItems(urls);
        PLMDispatch::async([done = std::move(done), result = std::move(result)]() mutable { done(result); });
    });
}
