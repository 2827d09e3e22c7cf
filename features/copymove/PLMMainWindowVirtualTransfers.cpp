// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMMainWindowVirtualTransfers.h"

#include "host/PLMFileOperationHelpers.h"
#include "host/PLMWindowHost.h"
#include "jobs/transfers/PLMArchiveAdditionJob.h"
#include "jobs/transfers/PLMArchiveExtractionJob.h"
#include "jobs/transfers/PLMCopyCarriers.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "jobs/transfers/PLMDeviceTransferJob.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"

#include <optional>

namespace {

bool isMove(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move;
}

} // namespace

// The device provider is moved into m_carriers, which from then on hands it out through
// deviceProvider(), so that reference must not outlive this object. The tracker is not among the
// arguments: m_tracker may still be null when a transfer is asked for, which is why each method
// that starts a job itself checks it first.
PLMMainWindowVirtualTransfers::PLMMainWindowVirtualTransfers(const PLMWindowHost &window, PLMStagingChain &chain,
                                                             std::unique_ptr<PLMDeviceProvider> deviceProvider,
                                                             QObject *parent)
    : QObject(parent), m_window(window), m_carriers(std::make_unique<PLMCopyCarriers>(chain, std::move(deviceProvider)))
{
}

PLMDeviceProvider &PLMMainWindowVirtualTransfers::deviceProvider() const
{
    return m_carriers->deviceProvider();
}

// Defined here because destroying a unique_ptr needs the complete type, and this file includes
// PLMCopyCarriers.h and PLMDeviceProvider.h.
PLMMainWindowVirtualTransfers::~PLMMainWindowVirtualTransfers() = default;

// Both panes are passed because the folder that received the items may be open in either of them.
void PLMMainWindowVirtualTransfers::flashCreated(const QList<QUrl> &urls)
{
    PLMFlashCreatedURLsInPanes(urls, {m_window.leftPane(), m_window.rightPane()});
}

// Runs the extraction as one tracked job and reacts when it finishes. Without a tracker the
// unstarted job is deleted here, since nothing has taken it over yet, and no signal is emitted.
void PLMMainWindowVirtualTransfers::extractArchiveEntries(const QList<QUrl> &entries, const QUrl &folder,
                                                          PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    auto *job = new PLMArchiveExtractionJob(entries, folder, operation);
    if (m_tracker == nullptr) {
        delete job;
        return;
    }
    // The extraction keeps the command's target pane.
    const QPointer<PLMPane> target(m_window.targetPane());
    // The job can outlast the pane. The QPointer turns null when the pane is destroyed, and the
    // handler then skips the selection step instead of using a dangling pointer.
    const QPointer<PLMPane> source(sourcePane);
    // A move also takes the entries out of the archive, so whatever either pane shows may change;
    // a copy only adds items on the target side. The folders are added before the start so that
    // the job has them whenever it ends.
    job->addChangedFolders(PLMFoldersShownBy(job->isMove() ? QList<PLMPane *>{m_window.leftPane(), m_window.rightPane()}
                                                           : QList<PLMPane *>{target.data()}));
    m_tracker->start(job, job->runningTitle());
    // Attached after start(), so it only hears an end that comes once start() has returned. With
    // this as the context object, the connection goes when this object is destroyed.
    connect(job, &PLMJob::finished, this,
            [this, job, source](const PLMOptionalError &error, const QString &, bool cancelled) {
                const bool move = job->isMove();
                if (error) {
                    Q_EMIT errorOccurred(*error);
                }
                // A cancel may arrive without an error, so both are tested before success is
                // announced. The number comes from what the job created, not from what was
                // requested: a move whose created() holds 2 URLs reports "Moved 2 archive
                // item(s)".
                if (!error && !cancelled) {
                    Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 archive item(s)")
                                                      .arg(move ? QStringLiteral("Moved") : QStringLiteral("Extracted"))
                                                      .arg(job->created().size()));
                    // Only a move makes the source entries disappear. The request takes effect at
                    // the pane's next reload, so it has to be made before that reload happens.
                    if (move && source) {
                        source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(job->entries());
                    }
                    flashCreated(job->created());
                }
            });
}

// Works in two steps: the carriers first turn the sources into local files, then
// startArchiveAddition() packs those. The staging callback delivers the local files, the archive
// entries a move has to delete, and a function that removes the staged copies.
void PLMMainWindowVirtualTransfers::addToArchive(const QList<QUrl> &sources, const QUrl &archiveFolder,
                                                 PLMCopyMoveOperation operation, PLMPane *sourcePane,
                                                 std::function<void()> finished)
{
    const QPointer<PLMPane> source(sourcePane);
    m_carriers->stageForArchiveAddition(
        sources, operation,
        m_lifetime.guard([this, archiveFolder, operation, source, finished](
                             const QList<QUrl> &local, const QList<QUrl> &entries, std::function<void()> cleanUp) {
            // With nothing to add no job is started, but the caller still learns that the command
            // is over.
            if (local.isEmpty()) {
                if (finished) {
                    finished();
                }
                return;
            }
            // The added flag is ignored on purpose: staged copies have to go whether the addition
            // succeeded, failed, or never started for lack of a tracker. They are removed before
            // finished runs.
            startArchiveAddition(local, entries, archiveFolder, operation, false, source,
                                 [cleanUp = std::move(cleanUp), finished](bool) {
                                     if (cleanUp) {
                                         cleanUp();
                                     }
                                     if (finished) {
                                         finished();
                                     }
                                 });
        }),
        m_lifetime.guard([this](const PLMErrorValue &error) { Q_EMIT errorOccurred(error); }));
}

// Requires a URL that resolves to an archive file and at least one file to add; otherwise it
// returns at once and ended is not called.
void PLMMainWindowVirtualTransfers::pasteIntoArchive(const QList<QUrl> &files, const QUrl &archiveFolder,
                                                     PLMCopyMoveOperation operation,
                                                     std::function<void(bool added)> ended)
{
    if (!PLMArchiveProvider::fileURLForArchiveURL(archiveFolder) || files.isEmpty()) {
        return;
    }
    // Pasted files bring no archive entries to delete and no source pane, so the selection step at
    // the end of the job does not apply to them.
    startArchiveAddition(files, {}, archiveFolder, operation, true, nullptr, std::move(ended));
}

// Shared end of addToArchive() and pasteIntoArchive(). The paste flag selects the job's start mode
// and also when ended runs: first for a command, last for a paste. If given, ended receives
// whether the archive was really added to, and false when there is no tracker.
void PLMMainWindowVirtualTransfers::startArchiveAddition(const QList<QUrl> &localURLs,
                                                         const QList<QUrl> &entriesToDelete, const QUrl &archiveFolder,
                                                         PLMCopyMoveOperation operation, bool paste,
                                                         PLMPane *sourcePane, std::function<void(bool added)> ended)
{
    auto *job = new PLMArchiveAdditionJob(localURLs, entriesToDelete, archiveFolder, operation,
                                          paste ? PLMArchiveAdditionJob::Start::Paste
                                                : PLMArchiveAdditionJob::Start::Command);
    if (m_tracker == nullptr) {
        // No window shows it: nothing is asked, nothing is added.
        job->setQuestions(nullptr);
        delete job;
        if (ended) {
            ended(false);
        }
        return;
    }
    job->addChangedFolders(PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}));
    m_tracker->start(job, job->runningTitle());
    const QPointer<PLMPane> source(sourcePane);
    // The cancelled argument is left unnamed because job->added() decides what follows. An error
    // does not end the handler early either, so a move that added its files and then reported an
    // error still restores the selection.
    connect(job, &PLMJob::finished, this,
            [this, job, source, paste, ended = std::move(ended)](const PLMOptionalError &error, const QString &, bool) {
                // Staged copies go as soon as the archive is written; a
                // paste hears of the end last, after its error and the reload.
                if (ended && !paste) {
                    ended(job->added());
                }
                if (error) {
                    Q_EMIT errorOccurred(*error);
                }
                // The pane needs the URLs it was showing. For sources from another archive,
                // localURLs() holds staged copies, so the entries are used; when there are no
                // entries to delete, the local files themselves are the originals.
                if (job->added() && job->isMove() && source) {
                    source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(
                        job->entriesToDelete().isEmpty() ? job->localURLs() : job->entriesToDelete());
                }
                if (ended && paste) {
                    ended(job->added());
                }
            });
}

// Common start for both directions, with download telling which side urls is on. Without a tracker
// the completion runs before this method returns, with an empty list and the cancelled error, so
// callers must be ready for a synchronous answer.
void PLMMainWindowVirtualTransfers::startDeviceTransfer(const QList<QUrl> &urls, const QUrl &folder, bool download,
                                                        PLMCopyMoveOperation operation, URLsCompletion completion)
{
    if (m_tracker == nullptr) {
        completion({}, PLMCopyCarriers::transferCancelledError());
        return;
    }
    PLMDeviceTransferJob *job = m_carriers->deviceTransfer(urls, folder, download, operation);
    // Both sides and what both panes show, whatever happens.
    job->addChangedFolders(PLMFoldersOfURLs(urls) << folder);
    job->addChangedFolders(PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}));
    m_tracker->start(job, job->runningTitle());
    PLMCopyCarriers::whenDeviceTransferEnds(job, std::move(completion));
}

// The sources are on the device and folder is local, hence download is true.
void PLMMainWindowVirtualTransfers::downloadDeviceURLsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder,
                                                                    PLMCopyMoveOperation operation,
                                                                    URLsCompletion completion)
{
    startDeviceTransfer(urls, folder, true, operation, std::move(completion));
}

// Same route in the other direction: local sources, a device folder as destination, and download
// false.
void PLMMainWindowVirtualTransfers::uploadLocalURLsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder,
                                                            PLMCopyMoveOperation operation, URLsCompletion completion)
{
    startDeviceTransfer(urls, deviceFolder, false, operation, std::move(completion));
}

// Goes straight to the carriers without startDeviceTransfer() or its tracker check. The completion
// is passed on as given, not wrapped by m_lifetime, so it must not rely on this object being
// alive.
void PLMMainWindowVirtualTransfers::resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion)
{
    m_carriers->resolveDeviceURLsToLocalFiles(urls, std::move(completion));
}

// Success goes only to send; a staging error comes back here and is emitted as errorOccurred.
void PLMMainWindowVirtualTransfers::stageVirtualItemsThenSend(const QList<QUrl> &urls, const QString &action,
                                                              LocalSend send)
{
    m_carriers->stageVirtualItemsThenSend(
        urls, action, std::move(send),
        m_lifetime.guard([this](const PLMErrorValue &error) { Q_EMIT errorOccurred(error); }));
}

// Adds the visible outcome to downloadDeviceURLsToLocalFolder(): a message, the highlight and, for
// a move, the selection.
void PLMMainWindowVirtualTransfers::copyDeviceItemsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder,
                                                                 PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    const bool move = isMove(operation);
    const QPointer<PLMPane> source(sourcePane);
    downloadDeviceURLsToLocalFolder(
        urls, folder, operation,
        m_lifetime.guard(
            [this, move, source, urls, folder](const QList<QUrl> &created, const std::optional<PLMErrorValue> &error) {
                // An error ends the handling here, so items listed in created beside an error are
                // neither counted nor highlighted. The missing tracker's cancelled error takes
                // this path too.
                if (error) {
                    Q_EMIT errorOccurred(*error);
                    return;
                }
                Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 device item(s)")
                                                  .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                                                  .arg(created.size()));
                flashCreated(created);
                if (move && source) {
                    source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
                }
            }));
}

// Upload counterpart of copyDeviceItemsToLocalFolder(), with an extra finished callback for
// callers that must act once the transfer is over.
void PLMMainWindowVirtualTransfers::copyLocalItemsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder,
                                                           PLMCopyMoveOperation operation, PLMPane *sourcePane,
                                                           std::function<void()> finished)
{
    const bool move = isMove(operation);
    const QPointer<PLMPane> source(sourcePane);
    uploadLocalURLsToDevice(
        urls, deviceFolder, operation,
        m_lifetime.guard([this, move, source, urls, finished, deviceFolder](const QList<QUrl> &created,
                                                                            const std::optional<PLMErrorValue> &error) {
            // Runs before the error check so that the caller hears of the end after a failure as
            // well. It gets no result; the outcome is told only through the signals.
            if (finished) {
                finished();
            }
            if (error) {
                Q_EMIT errorOccurred(*error);
                return;
            }
            Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 item(s) to device")
                                              .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                                              .arg(created.size()));
            flashCreated(created);
            // After a move the sources in urls are gone from the pane, so the selection is to land
            // near where they were; a copy leaves them in place.
            if (move && source) {
                source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
            }
        }));
}
