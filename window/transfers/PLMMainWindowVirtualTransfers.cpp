// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowVirtualTransfers.h"

#include "core/PLMErrors.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "jobs/transfers/PLMArchiveAdditionJob.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "jobs/transfers/PLMDeviceTransferJob.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTreeRemoval.h"
#include "platform/PLMTreeWalk.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "window/history/PLMFileOperationHelpers.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMJobTracker.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QFile>
#include <QSet>

#include <optional>
#include <vector>

namespace {

// Runs copies and moves that have an archive or a device at one end. Extraction runs on a worker
// queue under a status task handled here, while archive additions and device transfers are jobs
// given to m_tracker, whose finished signal leads to the follow-up. Virtual sources can first be
// staged as temporary files through m_chain and are cleaned up once their receiver is done.
// Results become signals, flashed items and folder announcements. Blocks that use `this` are
// guarded by m_lifetime or connected with `this` as context, and source panes are held weakly
// because they may go away meanwhile.
QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

bool isMove(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move;
}

// The names in a local folder, as bytes; empty when it cannot be read.
QSet<QByteArray> entryNames(const QByteArray &folder)
{
    const std::optional<std::vector<QByteArray>> names = PLMFolderEntryNamesAt(folder);
    return names ? QSet<QByteArray>(names->cbegin(), names->cend()) : QSet<QByteArray>();
}

// What an extraction made in `folder`: the names that were not there before,
// in entry order where the entry kept its name, the rest after them.
QList<QUrl> createdItems(const QUrl &folder, const QSet<QByteArray> &before, const QList<QUrl> &entries)
{
    const QByteArray path = PLMCleanLocalPathBytes(folder);
    // A set difference: with a.txt before and a.txt and b.txt after, only b.txt is left. An item
    // written into a folder that was already there adds no new name at this level.
    QSet<QByteArray> made = entryNames(path) - before;
    QList<QUrl> result;
    for (const QUrl &entry : entries) {
        // The last path component, made safe as a file name, is what the entry is looked up by:
        // docs/a.txt is sought as a.txt.
        const QByteArray name
            = PLMSafeFileName(PLMArchiveProvider::entryPathForArchiveURL(entry).section(u'/', -1)).toUtf8();
        // Taking the name out as it matches keeps the result free of duplicates. For x/a.txt and
        // y/a.txt the first match takes a.txt, and whatever other name was made falls to the rest
        // below.
        if (made.remove(name)) {
            result.append(PLMChildFileURL(folder, name));
        }
    }
    // A QSet has no fixed order, so the leftover names are sorted by their bytes to give the same
    // list each time.
    QList<QByteArray> rest(made.begin(), made.end());
    std::sort(rest.begin(), rest.end());
    for (const QByteArray &name : rest) {
        result.append(PLMChildFileURL(folder, name));
    }
    return result;
}

// Best effort: a failed removal is ignored and the loop goes on with the next item.
void removeItems(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        (void)PLMRemoveTree(PLMCleanLocalPathBytes(url));
    }
}

// The one error for a device transfer that was cancelled or could not be started, so that
// completions can tell it from a finished transfer with nothing created.
PLMErrorValue transferCancelledError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorCancelled, QStringLiteral("Transfer cancelled."));
}

} // namespace

// Carries the result from the worker queue to the main thread. A cancel may come with an error or
// without one, so `cancelled` is looked at first. `created` is empty after a failed or cancelled
// extraction, but still filled when only the deletion that ends a move failed.
struct PLMMainWindowVirtualTransfers::ArchiveOutcome {
    std::optional<PLMErrorValue> error;
    QList<QUrl> created;
    bool cancelled = false;
};

// Takes ownership of the device provider alone; the other collaborators are kept as references and
// must outlive this object.
PLMMainWindowVirtualTransfers::PLMMainWindowVirtualTransfers(const PLMMainWindowTargets &targets,
                                                             PLMStatusTaskCenter &center,
                                                             PLMProgressWindows &progressWindows,
                                                             PLMTransferFollowUp &followUp, PLMStagingChain &chain,
                                                             std::unique_ptr<PLMDeviceProvider> deviceProvider,
                                                             QObject *parent)
    : QObject(parent)
    , m_targets(targets)
    , m_center(center)
    , m_progressWindows(progressWindows)
    , m_followUp(followUp)
    , m_chain(chain)
    , m_deviceProvider(std::move(deviceProvider))
{
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the full
// PLMDeviceProvider type, which the header only forward-declares.
PLMMainWindowVirtualTransfers::~PLMMainWindowVirtualTransfers() = default;

// Gives the identifier back so that the caller can use the same one for the progress window and
// for finishTask.
QString PLMMainWindowVirtualTransfers::beginTask(const QString &identifier, const QString &type, const QString &title)
{
    m_center.taskWithIdentifier(identifier, type, title);
    m_center.updateTask(identifier, 0.05, title);
    return identifier;
}

void PLMMainWindowVirtualTransfers::finishTask(const QString &identifier, double progress, const QString &runningTitle,
                                               const QString &finalTitle)
{
    // A cancelled task gets no last progress update, but it is still finished below with its final
    // title.
    if (!m_center.isCancelled(identifier)) {
        m_center.updateTask(identifier, progress, runningTitle);
    }
    m_center.finishTask(identifier, finalTitle);
}

void PLMMainWindowVirtualTransfers::reloadBothPanes(const QList<QUrl> &folders)
{
    PLMAnnounceChangedFolders(folders, {m_targets.leftPane(), m_targets.rightPane()});
}

void PLMMainWindowVirtualTransfers::flashCreated(const QList<QUrl> &urls)
{
    PLMFlashCreatedURLsInPanes(urls, {m_targets.leftPane(), m_targets.rightPane()});
}

// Returns once the work is queued. The worker block extracts, cleans up or deletes, and then sends
// its outcome to `done` on the main thread, which ends the task and updates the panes. A move is
// an extraction followed by deleting the entries, so the archive is changed only after the whole
// extraction has succeeded.
void PLMMainWindowVirtualTransfers::extractArchiveEntries(const QList<QUrl> &entries, const QUrl &folder,
                                                          PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    const bool move = isMove(operation);
    const QString title = move
        ? QStringLiteral("Moving archive items")
        : QStringLiteral("Extracting %1 archive item%2").arg(entries.size()).arg(plural(entries.size()));
    const QString identifier
        = beginTask(PLMStatusTaskIdentifier(QStringLiteral("Extract")), QStringLiteral("Extract"), title);
    // The Cancel callback and the worker block hold copies of this one token, which is how a
    // cancel from the progress window reaches the running extraction.
    PLMCancellationToken token;
    m_progressWindows.attachConnectionTransfer([token]() mutable { token.cancel(); }, identifier);

    // The extraction keeps the command's target pane.
    const QPointer<PLMPane> target(m_targets.targetPane());
    const QPointer<PLMPane> source(sourcePane);
    auto done
        = m_lifetime.guard([this, identifier, title, move, target, source, entries, folder](ArchiveOutcome outcome) {
              // A cancel can arrive after the last item was extracted, when there is no error, so
              // it has to count as a failure by itself.
              const bool failed = outcome.error.has_value() || outcome.cancelled;
              const QString finalTitle = outcome.cancelled ? QStringLiteral("Archive transfer cancelled")
                  : move ? (failed ? QStringLiteral("Archive move failed") : QStringLiteral("Archive move complete"))
                         : (failed ? QStringLiteral("Archive copy failed") : QStringLiteral("Archive copy complete"));
              finishTask(identifier, failed ? 0.0 : 1.0, title, finalTitle);
              // A cancel is told by the task's final title alone; an error that came with it is
              // not shown.
              if (outcome.error && !outcome.cancelled) {
                  Q_EMIT errorOccurred(*outcome.error);
              }
              if (!failed) {
                  Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 archive item(s)")
                                                    .arg(move ? QStringLiteral("Moved") : QStringLiteral("Extracted"))
                                                    .arg(outcome.created.size()));
                  // Has to be asked for before the reload is announced below, because it applies
                  // to the next reload.
                  if (move && source) {
                      source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(entries);
                  }
                  flashCreated(outcome.created);
              }
              // A move also changes the archive, so the entries' folders are announced along with
              // the target folder, to both panes. A copy changes the target folder only and names
              // just the pane that was the target at the start, which is null if it has gone
              // since.
              if (move) {
                  reloadBothPanes(PLMFoldersOfURLs(entries) << folder);
              } else {
                  PLMAnnounceChangedFolders({folder}, {target.data()});
              }
          });
    const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-transfer"));
    queue->async([entries, folder, move, token, done = std::move(done)]() mutable {
        ArchiveOutcome outcome;
        // Has to be read before the extraction starts, since createdItems finds the new items by
        // comparing with this list.
        const QSet<QByteArray> before = entryNames(PLMCleanLocalPathBytes(folder));
        const PLMResult<void> extracted = PLMArchiveProvider::extractArchiveEntryURLs(entries, folder, &token);
        // Listed even when the extraction failed, because the clean-up below needs to know what to
        // remove.
        outcome.created = createdItems(folder, before, entries);
        // Either sign is enough: the token may be set although the extraction ran to its end, and
        // the provider may report the cancel as an error.
        outcome.cancelled = token.isCancelled() || (!extracted && PLMErrorIsCancellation(extracted.error()));
        if (!extracted || outcome.cancelled) {
            // Nothing half-made stays behind; the entries were not touched.
            removeItems(outcome.created);
            outcome.created.clear();
            if (!extracted) {
                outcome.error = extracted.error();
            }
        } else if (move) {
            // If the deletion fails, the extracted files stay in the folder and `created` keeps
            // them, but the error makes the move count as failed.
            if (PLMResult<void> deleted = PLMArchiveProvider::deleteEntries(entries); !deleted) {
                outcome.error = deleted.error();
            }
        }
        // `done` touches panes and the task center, so it must run on the main thread and not on
        // this queue.
        PLMDispatch::async([done = std::move(done), outcome = std::move(outcome)]() mutable { done(outcome); });
    });
}

// Sources without archive entries go straight to the job. If even one is an archive entry, the
// whole list goes through the staging chain first and the job gets the local files that come back.
// `finished` is called on both routes, also when staging fails or gives nothing.
void PLMMainWindowVirtualTransfers::addToArchive(const QList<QUrl> &sources, const QUrl &archiveFolder,
                                                 PLMCopyMoveOperation operation, PLMPane *sourcePane,
                                                 std::function<void()> finished)
{
    // The caller only wants to know that the work is over, so the flag that tells whether anything
    // was added is dropped.
    const auto ended = [finished](bool) {
        if (finished) {
            finished();
        }
    };
    if (!PLMURLsContainArchiveEntryURL(sources)) {
        startArchiveAddition(sources, {}, archiveFolder, operation, false, sourcePane, ended);
        return;
    }
    const QPointer<PLMPane> source(sourcePane);
    m_chain.resolveArchiveEntryURLsToTemporaryFiles(
        sources,
        m_lifetime.guard([this, sources, archiveFolder, operation, source,
                          finished = std::move(finished)](QList<QUrl> staged, PLMOptionalError error) {
            // An empty list without an error ends the work quietly; only a real error is reported,
            // after `finished` has run.
            if (error || staged.isEmpty()) {
                if (finished) {
                    finished();
                }
                if (error) {
                    Q_EMIT errorOccurred(*error);
                }
                return;
            }
            QList<QUrl> entries;
            // The job sees only the staged files, so for a move it needs the original entries to
            // delete. From one local file and one archive entry, just the entry is listed; for a
            // copy the list stays empty.
            if (isMove(operation)) {
                std::copy_if(sources.begin(), sources.end(), std::back_inserter(entries), PLMIsArchiveEntryURL);
            }
            // The job reads the staged files, so they are cleaned up only when it ends, whether or
            // not anything was added.
            startArchiveAddition(staged, entries, archiveFolder, operation, false, source, [staged, finished](bool) {
                PLMCleanupManagedTemporaryURLs(staged);
                if (finished) {
                    finished();
                }
            });
        }));
}

// Marks the job as a paste, which picks its start mode and makes `ended` run last. There is no
// source pane, so no selection is restored after a move.
void PLMMainWindowVirtualTransfers::pasteIntoArchive(const QList<QUrl> &files, const QUrl &archiveFolder,
                                                     PLMCopyMoveOperation operation,
                                                     std::function<void(bool added)> ended)
{
    if (!PLMArchiveProvider::fileURLForArchiveURL(archiveFolder) || files.isEmpty()) {
        return;
    }
    startArchiveAddition(files, {}, archiveFolder, operation, true, nullptr, std::move(ended));
}

// The common end of addToArchive and pasteIntoArchive. `entriesToDelete` is filled only for a move
// whose sources were archive entries. `ended` may be empty; otherwise it gets true only if the job
// says it added something.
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
        // The job was never handed to a tracker, so it is deleted here.
        delete job;
        if (ended) {
            ended(false);
        }
        return;
    }
    // The finished signal is connected only after this call, so start must not emit it before
    // returning. The same holds for startDeviceTransfer.
    m_tracker->start(job, job->runningTitle());
    const QPointer<PLMPane> source(sourcePane);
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
                // The selection is restored near what the source pane was showing. After staging
                // that is the archive entries and not their temporary copies, so the entries go
                // first and the local files are used only when there are none.
                if (job->added() && job->isMove() && source) {
                    source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(
                        job->entriesToDelete().isEmpty() ? job->localURLs() : job->entriesToDelete());
                }
                // Runs after an error too, with whatever folders the job reports as changed.
                reloadBothPanes(job->changedFolders());
                if (ended && paste) {
                    ended(job->added());
                }
            });
}

// Serves both directions. The job borrows the provider as a plain pointer, while this object keeps
// owning it.
void PLMMainWindowVirtualTransfers::startDeviceTransfer(const QList<QUrl> &urls, const QUrl &folder, bool download,
                                                        PLMCopyMoveOperation operation, URLsCompletion completion)
{
    auto *job = new PLMDeviceTransferJob(
        m_deviceProvider.get(), urls, folder,
        download ? PLMDeviceTransferJob::Direction::Download : PLMDeviceTransferJob::Direction::Upload, operation);
    // Here the completion runs before this method returns, so callers must be ready for it at
    // once.
    if (m_tracker == nullptr) {
        delete job;
        completion({}, transferCancelledError());
        return;
    }
    m_tracker->start(job, job->runningTitle());
    connect(job, &PLMJob::finished, this,
            [job, completion = std::move(completion)](const PLMOptionalError &error, const QString &, bool cancelled) {
                // A cancel replaces whatever the job reports with the shared error and an empty
                // list. Any other end passes on the job's created items together with its error,
                // if there is one.
                if (cancelled) {
                    completion({}, transferCancelledError());
                } else {
                    completion(job->created(), error);
                }
            });
}

// Differs from uploadLocalURLsToDevice only in the flag it passes: true downloads from the device,
// false uploads to it.
void PLMMainWindowVirtualTransfers::downloadDeviceURLsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder,
                                                                    PLMCopyMoveOperation operation,
                                                                    URLsCompletion completion)
{
    startDeviceTransfer(urls, folder, true, operation, std::move(completion));
}

void PLMMainWindowVirtualTransfers::uploadLocalURLsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder,
                                                            PLMCopyMoveOperation operation, URLsCompletion completion)
{
    startDeviceTransfer(urls, deviceFolder, false, operation, std::move(completion));
}

void PLMMainWindowVirtualTransfers::resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion)
{
    m_chain.resolveDeviceURLsToLocalFiles(
        urls, [completion = std::move(completion)](QList<QUrl> staged, PLMOptionalError error) {
            completion(staged, error);
        });
}

// `send` gets the local files and a clean-up callback. It must call that callback when it has
// finished reading them, as nothing here removes them otherwise.
void PLMMainWindowVirtualTransfers::stageVirtualItemsThenSend(const QList<QUrl> &urls, const QString &action,
                                                              LocalSend send)
{
    m_chain.resolveVirtualURLsToTemporaryFiles(
        urls, action, m_lifetime.guard([this, send = std::move(send)](QList<QUrl> staged, PLMOptionalError error) {
            if (error) {
                Q_EMIT errorOccurred(*error);
                return;
            }
            // Empty: cancelled or declined, which says nothing.
            if (staged.isEmpty()) {
                return;
            }
            send(staged, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
        }));
}

// On an error, a cancel included, the signal is all that happens: no message, highlight or reload.
// On success the selection request comes before the folders are announced, so that it is in place
// for the reload.
void PLMMainWindowVirtualTransfers::copyDeviceItemsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder,
                                                                 PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    const bool move = isMove(operation);
    const QPointer<PLMPane> source(sourcePane);
    downloadDeviceURLsToLocalFolder(
        urls, folder, operation,
        m_lifetime.guard(
            [this, move, source, urls, folder](const QList<QUrl> &created, const std::optional<PLMErrorValue> &error) {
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
                // The source folders are announced for a copy as well as for a move, next to the
                // target folder.
                reloadBothPanes(PLMFoldersOfURLs(urls) << folder);
            }));
}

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
            // Called before the error check, so the caller can let go of its files whether the
            // upload succeeded or not.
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
            // Only a move takes items away from the source pane, and the pane may have been closed
            // during the upload.
            if (move && source) {
                source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
            }
            reloadBothPanes(PLMFoldersOfURLs(urls) << deviceFolder);
        }));
}
