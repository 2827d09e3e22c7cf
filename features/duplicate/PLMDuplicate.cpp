// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/duplicate/PLMDuplicate.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"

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

void duplicateSelection(PLMWindowHost &host)
{
    PLMWindowTargetsService *targets = host.service<PLMWindowTargetsService>();
    if (targets == nullptr) {
        return;
    }
    if (targets->fileActionUsesApplicationsResource()) {
        if (auto *transfers = host.service<PLMWindowTransfersService>()) {
            transfers->rejectApplicationCatalogTransferForAction(QStringLiteral("Duplicate"));
        }
        return;
    }
    const QList<QUrl> urls = targets->fileActionURLs();
    if (urls.isEmpty()) {
        return;
    }
    const QPointer<PLMPane> active(host.activePane());
    // A job the window's tracker follows: it shows no task, as before, and
    // its end tells every pane what it changed, however it ends. It stands
    // for what both panes show.
    const QPointer<PLMDrivenJob> job(new PLMDrivenJob(QStringLiteral("Duplicate"), QStringLiteral("Duplicate")));
    job->addChangedFolders(PLMFoldersShownBy({host.leftPane(), host.rightPane()}));
    host.jobs().follow(job);
    const PLMWindowHostPointer window(host);
    auto done = [window, active, job](const Duplicates &result) {
        if (!window || !job) {
            return;
        }
        job->addChangedFolders(PLMFoldersOfURLs(result.destinations));
        QObject::connect(job.data(), &PLMJob::finished, window->hostObject(), [window, active, result] {
            if (auto *history = window->service<PLMFileHistoryService>()) {
                history->fileHistory().registerCompletedLocalPasteSources(result.sources, result.destinations, false);
            }
            if (result.error) {
                window->showError(*result.error);
            }
            PLMFlashCreatedURLsInPanes(result.destinations, {window->leftPane(), window->rightPane()});
            const QUrl folder = PLMParentURL(result.first);
            auto *targets = window->service<PLMWindowTargetsService>();
            PLMPane *chosen = targets ? targets->paneDisplayingDirectoryURL(folder, active.data()) : nullptr;
            if (!result.error && !result.first.isEmpty() && chosen != nullptr
                && folderPath(chosen->currentURL()) == folderPath(folder)) {
                PLMRevealListedURL(chosen, result.first);
            }
        });
        job->end(result.error, QString());
    };
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([urls, done = std::move(done)]() mutable {
        Duplicates result = duplicateItems(urls);
        PLMDispatch::async([done = std::move(done), result = std::move(result)]() mutable { done(result); });
    });
}

} // namespace

void PLMRegisterDuplicateCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(
        PLMCommand::DuplicateSelection, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { duplicateSelection(host); },
        &PLMMenuRules::enabledWithSelection);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 85, {PLMCommand::DuplicateSelection});
}
