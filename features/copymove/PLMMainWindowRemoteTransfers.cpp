// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMMainWindowRemoteTransfers.h"

#include "core/PLMErrors.h"
#include "features/copymove/PLMTransferFollowUp.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMFollowedStep.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/PLMJob.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "providers/PLMArchiveProvider.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QFile>
#include <QPointer>

#include <cerrno>

namespace {

// Runs the window's transfers with connections: downloads to a local folder, uploads, and copies
// between connections by way of a local staging folder. PLMRemoteTransfers carries the batches;
// this class gives it the listed items, shows its jobs, questions and errors, and announces
// results in the panes. A batch's job picks up its changed folders from m_startingJobFolders,
// which is filled only for the length of the call that starts it. After an upload, a move's
// originals are removed only once that upload has succeeded. Staging folders and deletions are
// handled on a serial queue, whose results return to the main thread.
QString skippedNote(quint64 skipped)
{
    return skipped == 0 ? QString() : QStringLiteral(", %1 special file(s) skipped").arg(skipped);
}

// One queue for the whole process, shared by all windows. Its blocks run one at a time, so a long
// archive rewrite holds back the making of the next staging folder.
PLMDispatchQueueRef deletionQueue()
{
    static const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.remote-transfer-originals"));
    return queue;
}

} // namespace

// The service is dereferenced to build m_transfers, so it must not be null, and its member must be
// initialised before that one.
PLMMainWindowRemoteTransfers::PLMMainWindowRemoteTransfers(const PLMWindowHost &window, PLMWindowJobs &tracker,
                                                           PLMTransferWindowService &windowSide,
                                                           PLMTransferFollowUp &followUp,
                                                           std::unique_ptr<PLMRemoteTransferService> service,
                                                           QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_tracker(tracker)
    , m_windowSide(windowSide)
    , m_followUp(followUp)
    , m_service(std::move(service))
    , m_transfers(std::make_unique<PLMRemoteTransfers>(static_cast<PLMRemoteTransferHost &>(*this), *m_service))
{
}

PLMMainWindowRemoteTransfers::~PLMMainWindowRemoteTransfers() = default;

// Looks the URLs up in the selections of both panes. A URL selected in neither is simply absent
// from the result, and callers must then judge by the URL alone. The left pane is searched first
// and the first match is kept.
QHash<QUrl, PLMItemRef> PLMMainWindowRemoteTransfers::selectedConnectionItemsForURLs(const QList<QUrl> &urls) const
{
    QHash<QUrl, PLMItemRef> found;
    for (PLMPane *pane : {m_window.leftPane(), m_window.rightPane()}) {
        if (pane == nullptr) {
            continue;
        }
        for (const PLMItemRef &item : pane->selectedItems()) {
            for (const QUrl &url : urls) {
                // URLs are compared as text, and the entry is keyed by the caller's own URL, so
                // that a later look-up with an element of `urls` finds it.
                if (item && !found.contains(url) && item->url.toString() == url.toString()) {
                    found.insert(url, item);
                }
            }
        }
    }
    return found;
}

// Lends the changed folders to the job of the batch that is about to start. It must live across
// the call that starts the batch, because showRemoteTransferJob takes the list while that call
// runs. A second one made in the meantime would replace the list of the first.
PLMMainWindowRemoteTransfers::StartingJob::StartingJob(PLMMainWindowRemoteTransfers &owner, const QList<QUrl> &folders)
    : m_owner(owner)
{
    m_owner.m_startingJobFolders = folders;
}

PLMMainWindowRemoteTransfers::StartingJob::~StartingJob()
{
    // A call that ended without a batch leaves nothing for a later one.
    m_owner.m_startingJobFolders.clear();
}

// Shows what a batch brought: the message, the highlight in both panes and, after a move, a
// selection near the rows that went. The receiving pane goes before the source pane. Both may be
// null when they have closed; the selection is then left alone, and a reveal falls back to the
// window's target pane.
void PLMMainWindowRemoteTransfers::announceCreated(const QString &message, const QList<QUrl> &created,
                                                   const QList<QUrl> &removed, PLMCopyMoveOperation operation,
                                                   const Trigger &trigger, bool reveal)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    Q_EMIT statusMessageRequested(message);
    PLMFlashCreatedURLsInPanes(created, {m_window.leftPane(), m_window.rightPane()});
    PLMPane *selectionPane = trigger.receivingPane != nullptr ? trigger.receivingPane : trigger.sourcePane;
    if (move && selectionPane != nullptr) {
        selectionPane->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(removed);
    }
    PLMPane *shown = trigger.receivingPane != nullptr ? trigger.receivingPane : m_window.targetPane();
    // Only local items can be revealed; the pane ignores others.
    if (reveal && shown != nullptr && !created.isEmpty()) {
        // Of several new items the last one is revealed: for a, b and c that is c.
        shown->reveal().revealURL(created.last());
    }
}

// Downloads connection items into a local folder. The move flag goes to the batch, and nothing
// here removes the sources, unlike in an upload, where the removal is a step of its own.
void PLMMainWindowRemoteTransfers::copyRemoteItemsToLocalFolder(const QList<QUrl> &sources, const QUrl &folder,
                                                                PLMCopyMoveOperation operation, Trigger trigger)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    // The panes are held weakly, since they may close while the batch runs. `dropped` is kept
    // beside them because a receiver that has become null would otherwise look like a command.
    const QPointer<PLMPane> source(trigger.sourcePane);
    const QPointer<PLMPane> receiver(trigger.receivingPane);
    const bool dropped = trigger.receivingPane != nullptr;
    // The batch's job names the folders its items went into or left; it
    // stands for what the acting panes show too, and a move for the
    // sources' folders, however it ends.
    const QList<PLMPane *> acting
        = dropped ? QList<PLMPane *>{receiver.data()} : QList<PLMPane *>{m_window.leftPane(), m_window.rightPane()};
    // A copy names only the folders the acting panes show; a move puts the sources' folders in
    // front of them. The object needs its name: a temporary would be destroyed, and its list
    // cleared, before the download starts.
    const StartingJob starting(*this, (move ? PLMFoldersOfURLs(sources) : QList<QUrl>()) + PLMFoldersShownBy(acting));
    m_transfers->downloadToLocalFolder(
        sources, selectedConnectionItemsForURLs(sources), folder, move,
        m_lifetime.guard([this, move, operation, source, receiver, dropped,
                          sources](const PLMRemoteTransferResult &result, PLMOptionalError error) {
            // Entries the listings left out: the rest arrived and is shown,
            // and the message says what is missing.
            const bool leftOut = error && error->code() == PLMRemoteTransferLeftOutError;
            // There are three ways to end with an error: a cancel stops in silence, a failure is
            // shown and stops, and left-out entries are shown and then followed by the
            // announcement of what arrived.
            if (error) {
                if (!PLMErrorIsCancellation(error)) {
                    Q_EMIT errorOccurred(*error);
                }
                if (!leftOut) {
                    return;
                }
            }
            // Only a drop stops here. A command goes on even if its source pane has closed, since
            // it announces in the panes the window has now.
            if (dropped && !receiver) {
                return;
            }
            // The count is of the items created, not of those asked for: if 3 of 4 arrive, a copy
            // reads "Copied 3 remote item(s)".
            announceCreated(QStringLiteral("%1 %2 remote item(s)")
                                .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                                .arg(result.created.size()),
                            result.created, sources, operation, {source.data(), receiver.data()}, true);
        }));
}

// Uploads `localURLs` and, for a move, then removes `originals`. The two lists are separate
// because what is uploaded need not be what the user moved: the originals may be entries of an
// archive.
void PLMMainWindowRemoteTransfers::uploadLocalItems(const QList<QUrl> &localURLs, const QList<QUrl> &originals,
                                                    const QUrl &remoteFolder, PLMCopyMoveOperation operation,
                                                    Trigger trigger, std::function<void()> finished)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    const QPointer<PLMPane> source(trigger.sourcePane);
    const QPointer<PLMPane> receiver(trigger.receivingPane);
    const bool dropped = trigger.receivingPane != nullptr;
    // What removes the moved originals after the batch tells their folders.
    QList<PLMPane *> acting{receiver.data()};
    // A drop names only the receiving pane. A command's copy names the target pane, as the source
    // side does not change, and its move names both panes.
    if (!dropped) {
        acting = move ? QList<PLMPane *>{m_window.leftPane(), m_window.rightPane()}
                      : QList<PLMPane *>{m_window.targetPane()};
    }
    const StartingJob starting(*this, PLMFoldersShownBy(acting));
    m_transfers->uploadToConnectionFolder(
        localURLs, remoteFolder, move ? QStringLiteral("Moving") : QStringLiteral("Copying"),
        m_lifetime.guard([this, move, operation, source, receiver, dropped, originals,
                          finished](const PLMRemoteTransferResult &result, PLMOptionalError error) {
            // Comes first, after a failure or a cancel too, and before any original is removed: it
            // tells the end of the upload, not that of the move.
            if (finished) {
                finished();
            }
            if (error) {
                if (!PLMErrorIsCancellation(error)) {
                    Q_EMIT errorOccurred(*error);
                }
                // Every error, a cancel included, ends here, before the removal, so the originals
                // stay when the upload did not succeed.
                return;
            }
            QString message;
            // Two items moved by a drop read "Moved 2 dragged item(s)", by a command "Moved 2
            // item(s) to remote target". If one special file was left out, ", 1 special file(s)
            // skipped" follows.
            if (dropped) {
                message = QStringLiteral("%1 %2 dragged item(s)")
                              .arg(move ? QStringLiteral("Moved") : QStringLiteral("Uploaded"))
                              .arg(result.created.size());
            } else {
                message = (move ? QStringLiteral("Moved %1 item(s) to remote target")
                                : QStringLiteral("Uploaded %1 item(s)"))
                              .arg(result.created.size());
            }
            message += skippedNote(result.skippedSpecialFiles);
            // A text in `failure` takes the place of the message, but the highlight comes either
            // way, because the uploads did arrive. Nothing is revealed, as the new items are not
            // local.
            const auto announce = [this, message, created = result.created, originals, operation, source, receiver,
                                   dropped](const QString &failure) {
                if (dropped && !receiver) {
                    return;
                }
                announceCreated(failure.isEmpty() ? message : failure, created, originals, operation,
                                {source.data(), receiver.data()}, false);
            };
            // The removal of the originals is the move's last step: its end
            // is the move's end, and its message the move's.
            if (move) {
                removeUploadedOriginals(originals, m_lifetime.guard(announce));
            } else {
                announce({});
            }
        }));
}

// Announces only the start; the outcome goes straight to `completion`. An empty title reads
// "Uploading file..." in the status line, while the transfer is still given the empty one.
void PLMMainWindowRemoteTransfers::uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite,
                                                    const QString &title,
                                                    std::function<void(PLMOptionalError)> completion)
{
    Q_EMIT statusMessageRequested((title.isEmpty() ? QStringLiteral("Uploading file") : title) + QStringLiteral("..."));
    m_transfers->uploadFile(localFile, remoteURL, allowOverwrite, title, std::move(completion));
}

// Downloads the sources into a new staging folder. The queue makes the folders, `made` then starts
// the download on the main thread, and `completion` gets the local URLs and the staging folder,
// which the caller must clean up. After an error it gets empty values, and the cleaning up is done
// here. Each source has a numbered subfolder of its own, so two items both named a.txt become
// 0/a.txt and 1/a.txt and don't collide.
void PLMMainWindowRemoteTransfers::stageRemoteItems(const QList<QUrl> &sources, StagedCompletion completion,
                                                    std::shared_ptr<PLMRemoteTransferResult> arrived)
{
    // Read now, while the selection is still the one the user acted on; the download starts only
    // after the queue has done its part.
    const QHash<QUrl, PLMItemRef> listed = selectedConnectionItemsForURLs(sources);
    struct Made {
        QString folder;
        PLMOptionalError error;
    };
    auto made = m_lifetime.guard([this, sources, listed, completion, arrived](const Made &result) {
        if (result.error) {
            completion({}, {}, result.error);
            return;
        }
        const QUrl stagingFolder = QUrl::fromLocalFile(result.folder + u'/');
        QList<QUrl> folders;
        QList<QUrl> staged;
        // Uses the same numbers as the queue's loop that made the folders. Entry n of `sources`,
        // `folders` and `staged` belongs to the same item, so the three must stay in step.
        for (qsizetype n = 0; n < sources.size(); ++n) {
            const QUrl folder = QUrl::fromLocalFile(QStringLiteral("%1/%2/").arg(result.folder).arg(n));
            const PLMItemRef item = listed.value(sources.at(n));
            // Without a listed item the URL decides: /docs/ counts as a folder, /docs as a file.
            const bool directory = item ? item->isDirectory() : sources.at(n).path().endsWith(u'/');
            folders.append(folder);
            // The path is worked out before the item exists, so the name is taken from
            // PLMRemoteTransfers, which also does the download; a name built differently here
            // could point at nothing.
            staged.append(PLMChildFileURL(folder, PLMRemoteTransfers::localNameForSource(sources.at(n), item).toUtf8(),
                                          directory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File));
        }
        m_transfers->downloadToSeparateFolders(sources, listed, folders,
                                               [staged, stagingFolder, completion, arrived](
                                                   const PLMRemoteTransferResult &downloaded, PLMOptionalError error) {
                                                   // Filled before `completion` runs, which may read
                                                   // it, and after an error as well. Callers that don't
                                                   // need it pass null.
                                                   if (arrived) {
                                                       *arrived = downloaded;
                                                   }
                                                   // Any error discards the whole staging folder,
                                                   // together with the items that did arrive.
                                                   if (error) {
                                                       PLMCleanupManagedTemporaryURLs({stagingFolder});
                                                       completion({}, {}, error);
                                                       return;
                                                   }
                                                   completion(staged, stagingFolder, std::nullopt);
                                               });
    });
    // Making the folders touches the disk: not on this thread.
    deletionQueue()->async([count = sources.size(), made = std::move(made)]() mutable {
        Made result;
        const PLMResult<QString> folder = PLMMakeStagingFolder(PLMStagingArea::RemoteDrag);
        if (!folder) {
            result.error = folder.error();
        } else {
            result.folder = *folder;
            // Stops at the first folder that can't be made. Mode 0700 opens the folders to their
            // owner alone.
            for (qsizetype n = 0; n < count && !result.error; ++n) {
                const QByteArray path = QFile::encodeName(QStringLiteral("%1/%2").arg(*folder).arg(n));
                if (const int failure = PLMMakeFolder(path, 0700); failure != 0) {
                    result.error = PLMErrorValue::fromFileErrno(failure, QFile::decodeName(path), PLMFileAccess::Write);
                }
            }
            // A partly made staging folder is removed at once, on this queue; `made` sees the
            // error and passes no folder on.
            if (result.error) {
                PLMCleanupManagedTemporaryURLsNow({QUrl::fromLocalFile(*folder + u'/')});
            }
        }
        PLMDispatch::async([made = std::move(made), result = std::move(result)]() mutable { made(result); });
    });
}

// Copies between connections by way of the local disk: a download into staging, an upload from
// there and, for a move, the removal of the originals. Each leg is started by the successful end
// of the one before, so an error or a cancel in the first two leaves the originals in place.
void PLMMainWindowRemoteTransfers::copyRemoteItemsToConnectionFolder(const QList<QUrl> &sources,
                                                                     const QUrl &remoteFolder,
                                                                     PLMCopyMoveOperation operation,
                                                                     PLMPane *receivingPane)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    const QPointer<PLMPane> receiver(receivingPane);
    const auto fail = [this](const PLMErrorValue &error) {
        if (!PLMErrorIsCancellation(error)) {
            Q_EMIT errorOccurred(error);
        }
    };
    // Shared by the legs: the staging download fills it, and the removal reads it after the
    // upload.
    auto arrived = std::make_shared<PLMRemoteTransferResult>();
    stageRemoteItems(
        sources,
        m_lifetime.guard([this, sources, remoteFolder, move, operation, receiver, fail,
                          arrived](const QList<QUrl> &staged, const QUrl &stagingFolder, PLMOptionalError error) {
            // Staging has already cleaned up after itself, so only the error is left to show.
            if (error) {
                fail(*error);
                return;
            }
            // Meant for the upload's job alone; the staging download was started without a list,
            // since it changes no folder a pane was asked to show.
            const StartingJob starting(*this, PLMFoldersShownBy({receiver.data()}));
            m_transfers->uploadToConnectionFolder(
                staged, remoteFolder, move ? QStringLiteral("Moving") : QStringLiteral("Copying"),
                m_lifetime.guard([this, sources, move, operation, receiver, fail, stagingFolder,
                                  arrived](const PLMRemoteTransferResult &result, PLMOptionalError error) {
                    // The one ending for everything after staging. It cleans up the staging folder
                    // first, whatever the outcome, then shows the error or announces the items.
                    // With no receiving pane, or one that has closed, a success ends without a
                    // message.
                    const auto end = [this, sources, move, operation, receiver, fail, stagingFolder,
                                      created = result.created](PLMOptionalError error) {
                        PLMCleanupManagedTemporaryURLs({stagingFolder});
                        if (error) {
                            fail(*error);
                            return;
                        }
                        if (!receiver) {
                            return;
                        }
                        announceCreated(QStringLiteral("%1 %2 remote item(s)")
                                            .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                                            .arg(created.size()),
                                        created, sources, operation, {nullptr, receiver.data()}, false);
                    };
                    // A copy is complete with the upload. A move whose upload failed ends here
                    // too, before any original is touched.
                    if (error || !move) {
                        end(error);
                        return;
                    }
                    // Only what the staging download brought, and only now that
                    // every upload succeeded: an item the listings did not
                    // show stays, with its folder. The removal follows the
                    // upload's job, so it tells the sources' folders itself,
                    // also when it stops part way.
                    PLMRunFollowedStep(m_tracker, QStringLiteral("Move"), PLMFoldersOfURLs(sources),
                                       [this, arrived, end](const PLMStepDone &done) {
                                           m_transfers->removeArrivedOriginals(
                                               *arrived, m_lifetime.guard([end, done](PLMOptionalError removal) {
                                                   // The step is closed first because `end` is given
                                                   // the error by move; in the other order `done` would
                                                   // read a moved-from value.
                                                   done(removal, {});
                                                   end(std::move(removal));
                                               }));
                                       });
                }));
        }),
        arrived);
}

// Removes the originals of a finished upload: archive entries by rewriting their archive, other
// items through the engine's delete tasks. One archive entry in the list sends the whole list the
// archive way. `removed` hears once, at the end, with an empty text for success or the message to
// show instead of the move's own.
void PLMMainWindowRemoteTransfers::removeUploadedOriginals(const QList<QUrl> &originals,
                                                           std::function<void(const QString &failure)> removed)
{
    if (PLMURLsContainArchiveEntryURL(originals)) {
        // Deleting rewrites the archive: a step whose end tells every pane
        // the entries' folders and what both panes show.
        PLMRunFollowedStep(m_tracker, QStringLiteral("Move"),
                           PLMFoldersOfURLs(originals) + PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}),
                           [this, removed, originals](const PLMStepDone &done) {
                               auto deleted = m_lifetime.guard([this, removed, done](PLMOptionalError error) {
                                   if (error) {
                                       Q_EMIT errorOccurred(*error);
                                   }
                                   // The step ends before `removed` announces, so the announcement
                                   // comes last, with the error's text after a failure.
                                   done(error, {});
                                   removed(error ? error->localizedDescription() : QString());
                               });
                               // Only the deletion runs on the queue. Its result goes back to the
                               // main thread, because `deleted` emits a signal and ends the step.
                               deletionQueue()->async([originals, deleted = std::move(deleted)]() mutable {
                                   const PLMResult<void> result = PLMArchiveProvider::deleteEntries(originals);
                                   PLMOptionalError error
                                       = result ? PLMOptionalError() : PLMOptionalError(result.error());
                                   PLMDispatch::async([deleted = std::move(deleted),
                                                       error = std::move(error)]() mutable { deleted(error); });
                               });
                           });
        return;
    }
    // Queueing stats the items: not on this thread.
    auto queued = m_lifetime.guard([this, removed](const QList<PLMTransferEngine::TaskRef> &tasks) {
        // A task that ended already may still have its last update on the
        // way: it is folded too, but not waited for.
        QStringList running;
        QStringList ended;
        for (const PLMTransferEngine::TaskRef &task : tasks) {
            (task->snapshot().isFinished() ? ended : running).append(task->identifier());
        }
        // Of three tasks with one finished already, this call gets one identifier and the next
        // gets two; only the next carries the callback that ends the move.
        m_windowSide.foldTransferTaskFinishes(ended);
        m_windowSide.foldTransferTaskFinishes(running, m_lifetime.guard([tasks, removed] {
            // Takes fresh snapshots, as those read at queueing are out of date by now. The first
            // task in any state but done decides the message: with a done and b and c failed, b's
            // text is shown, or "Delete failed" if it has none.
            for (const PLMTransferEngine::TaskRef &task : tasks) {
                const PLMTransferTaskSnapshot state = task->snapshot();
                if (state.status != PLMTransferStatusDone) {
                    const QString message = state.errorMessage.value_or(QString());
                    removed(message.isEmpty() ? QStringLiteral("Delete failed") : message);
                    return;
                }
            }
            removed({});
        }));
        // Comes after both folds are asked for, so that an end seen by the tracking finds its fold
        // in place.
        m_windowSide.trackTransferTasks(tasks, PLMTransferOperationDelete);
    });
    // The tasks are one job of the window's, whose end lists the originals'
    // folders; also when the window went before they were queued.
    deletionQueue()->async(
        [originals, queued = std::move(queued), followUp = QPointer<PLMTransferFollowUp>(&m_followUp)]() mutable {
            PLMTransferEngine &engine = PLMTransferEngine::sharedEngine();
            // With the Caller notice, telling the end of these tasks is left to this side;
            // followTasksOf below takes that on.
            const QList<PLMTransferEngine::TaskRef> tasks
                = engine.enqueueDeleteURLs(originals, PLMTransferEndNotice::Caller);
            PLMDispatch::async([queued = std::move(queued), tasks, followUp, &engine]() mutable {
                // Runs first and outside the guard, with a follow-up pointer that may be null by
                // now. Only `queued`, which needs this object, goes through the guard.
                PLMTransferFollowUp::followTasksOf(followUp, engine, tasks, PLMTransferOperationDelete);
                queued(tasks);
            });
        });
}

// Called back by a batch to show its job. The exchange takes the folders and leaves the list
// empty, so a second job shown during the same call does not claim them again. They are added
// before the start, since the job may end soon after it.
void PLMMainWindowRemoteTransfers::showRemoteTransferJob(PLMJob *job, const QString &title)
{
    job->addChangedFolders(std::exchange(m_startingJobFolders, {}));
    m_tracker.startWithProgressWindow(job, title, title, title, 0);
}

// The question is the follow-up's, which also asks it for local transfers, so the window has one
// place for it; `answer` is handed over and not called here.
void PLMMainWindowRemoteTransfers::confirmRemoteOverwriteCount(quint64 count, const QString &action,
                                                               std::function<void(bool)> answer)
{
    m_followUp.confirmOverwriteCount(count, action, std::move(answer));
}

// Errors met inside a transfer leave by the same signal as those of the batch callbacks above.
void PLMMainWindowRemoteTransfers::showRemoteTransferError(const PLMErrorValue &error)
{
    Q_EMIT errorOccurred(error);
}
