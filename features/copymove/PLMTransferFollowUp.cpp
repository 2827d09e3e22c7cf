// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMTransferFollowUp.h"

#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"

#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMWindowHost.h"
#include "jobs/deletion/PLMDeleteFeedback.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/transfers/PLMArchiveAdditionJob.h"
#include "jobs/transfers/PLMClipboardPaste.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "jobs/transfers/PLMTransferTaskGroupJob.h"
#include "jobs/transfers/PLMTransferUpdateCoalescer.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"
#include "providers/PLMTrashProvider.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "ui/PLMAlert.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace {

// Queues local copies, moves, pastes and deletes with the transfer engine and follows their tasks
// for one window. Checks and enqueues run on workers; their answers come back to the main thread
// through lifetime guards, and there the host, the job tracker, the history and the delete
// feedback learn of the tasks. The engine's task updates are gathered into batches, which become
// progress, highlights, selection changes and failure alerts. A failure alert can queue the same
// transfer again, to the same destination.
constexpr std::chrono::milliseconds kFailureAlertDelay{250};
constexpr std::chrono::milliseconds kSheetRecheckDelay{350};
constexpr std::chrono::milliseconds kRetryDelay{350};

// Work that stats the sources may hang on a dead mount: each request gets a
// serial queue of its own, never the GUI thread, never a queue another
// request waits behind.
PLMDispatchQueueRef transferPreparationQueue()
{
    return PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.window-transfers"));
}

// The word fills "Could not %1 %2" in the failure alert. A copy breaks out of the switch and
// shares the last return with a value outside the cases.
QString alertVerb(PLMTransferOperation operation)
{
    switch (operation) {
    case PLMTransferOperationMove:
        return QStringLiteral("move");
    case PLMTransferOperationDelete:
        return QStringLiteral("delete");
    case PLMTransferOperationCopy:
        break;
    }
    return QStringLiteral("copy");
}

QUrl folderOfItem(const QUrl &url)
{
    return PLMFileURLFromBytes(PLMLocalParentPathBytes(url));
}

PLMLocalTransferKind kindOf(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move ? PLMLocalTransferKind::Move : PLMLocalTransferKind::Copy;
}

PLMTransferOperation engineOperationOf(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move ? PLMTransferOperationMove : PLMTransferOperationCopy;
}

// The tasks of one copy or move as one job (PLMTransferTaskGroupJob). The
// engine keeps it, so that a cancel with its window still ends it once its
// tasks have ended, and other windows hear what they changed.
PLMTransferTaskGroupJob *makeTaskGroupJob(PLMTransferEngine &engine, const QList<PLMTransferEngine::TaskRef> &tasks,
                                          PLMTransferOperation operation)
{
    // The engine is the parent and the job deletes itself after `finished`, so callers own nothing
    // and must not keep the pointer beyond the job's end.
    auto *job = new PLMTransferTaskGroupJob(engine, tasks, operation, &engine);
    QObject::connect(job, &PLMJob::finished, job, &QObject::deleteLater);
    return job;
}

// What the main thread runs once a worker queued `tasks` for `followUp`:
// `told` while the follow-up is there. Else its window went meanwhile: the
// tasks are a job all the same, cancelled with that window, which posts what
// they changed once they have ended.
PLMBlock toldOrCancelled(const QPointer<PLMTransferFollowUp> &followUp, PLMTransferEngine *engine,
                         const QList<PLMTransferEngine::TaskRef> &tasks, PLMCopyMoveOperation operation,
                         std::function<void()> told)
{
    // `followUp` is tested when this block runs on the main thread, not when the worker makes it,
    // because the window may close between the two.
    return [followUp, engine, tasks, operation, told = std::move(told)] {
        if (followUp) {
            told();
            return;
        }
        if (tasks.isEmpty()) {
            return;
        }
        PLMTransferTaskGroupJob *job = makeTaskGroupJob(*engine, tasks, engineOperationOf(operation));
        // No tracker is left to post the notice for this job, so it is connected here, before
        // start(), and a job that settles early is still heard.
        QObject::connect(job, &PLMJob::changedFoldersSettled, &PLMNotifyChangedFolders);
        job->start();
        job->cancel();
    };
}

// Failures a retry cannot mend: the source is already in the folder, or a
// folder would move into itself.
bool checkFailureOffersRetry(const PLMErrorValue &error)
{
    // The domain is compared along with the code, since the same number in another domain is
    // another error. Any other failure, a time-out included, offers Retry.
    return !(error.domain() == QLatin1String(PLMErrorDomain)
             && (error.code() == PLMTransferAlreadyInFolderError || error.code() == PLMTransferIntoItselfError));
}

// The destinations an overwriting transfer of `sources` into `directory`
// finds taken; none when nothing is overwritten. Reads the disk: workers.
QList<QUrl> existingDestinations(const QList<QUrl> &sources, const QUrl &directory, PLMTransferOverwrite overwrite)
{
    QList<QUrl> existing;
    // The empty list also tells trackUndoableTransferTasks that no task met an existing item, so
    // all of them may be undone.
    if (overwrite != PLMTransferOverwrite::On) {
        return existing;
    }
    const QByteArray folder = PLMCleanLocalPathBytes(directory);
    for (const QUrl &source : sources) {
        const QByteArray path = PLMCleanLocalPathBytes(source);
        // The last part of the source path is put under the folder: /a/b.txt into /c gives
        // /c/b.txt. For a path without a slash lastIndexOf gives -1, so mid(0) keeps all of it.
        const QByteArray destination = folder + '/' + path.mid(path.lastIndexOf('/') + 1);
        if (PLMPathExists(destination)) {
            existing.append(PLMFileURLForPathBytes(destination));
        }
    }
    return existing;
}

} // namespace

PLMTransferFollowUp::PLMTransferFollowUp(PLMTransferFollowUpHost &host, PLMTransferEngine &engine, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_engine(engine)
    , m_updates(std::make_unique<PLMTransferUpdateCoalescer>(
          [this](const QList<PLMTransferTaskSnapshot> &tasks) { followTransferTasks(tasks); }))
{
    // Task updates are gathered first while folder changes act as they come, so foldersDidChange
    // has to flush the batch itself to keep the two in order.
    connect(&engine, &PLMTransferEngine::taskDidUpdate, this, &PLMTransferFollowUp::transferUpdated);
    connect(&engine, &PLMTransferEngine::foldersWillChange, this, &PLMTransferFollowUp::foldersWillChange);
    connect(&engine, &PLMTransferEngine::foldersDidChange, this, &PLMTransferFollowUp::foldersDidChange);
}

PLMTransferFollowUp::~PLMTransferFollowUp() = default;

QList<PLMPane *> PLMTransferFollowUp::panes() const
{
    // The host's list may hold null entries. They are dropped here, so callers can use each pane
    // without a test.
    QList<PLMPane *> shown = m_host.transferPanes();
    shown.removeAll(nullptr);
    return shown;
}

// Queues without asking anything. The sources are normalised on the worker, and when none remain
// the request ends there without a message. Otherwise the tasks come back to
// didQueueLocalTransferTasks on the main thread.
void PLMTransferFollowUp::enqueueLocalTransferURLs(const QList<QUrl> &urls, const QUrl &directory,
                                                   PLMCopyMoveOperation operation, PLMTransferOverwrite overwrite)
{
    if (urls.isEmpty()) {
        return;
    }
    // The guard makes this a no-op once the follow-up is gone. The tasks are not lost then:
    // toldOrCancelled tests its own weak pointer and wraps them in a cancelled job.
    auto queued = m_lifetime.guard(
        [this, operation](const QList<PLMTransferEngine::TaskRef> &tasks, const QList<QUrl> &existing) {
            didQueueLocalTransferTasks(tasks, engineOperationOf(operation), existing);
        });
    PLMTransferEngine *engine = &m_engine;
    const QPointer<PLMTransferFollowUp> self(this);
    transferPreparationQueue()->async(
        [self, engine, urls, directory, operation, overwrite, queued = std::move(queued)] {
            const QList<QUrl> sources = PLMNormalizeLocalTransferSources(urls);
            if (sources.isEmpty()) {
                return;
            }
            // Has to be read before the enqueue. Once tasks run, the items they create would be
            // found here too and would wrongly be kept out of the undo record.
            const QList<QUrl> existing = existingDestinations(sources, directory, overwrite);
            const QList<PLMTransferEngine::TaskRef> tasks = operation == PLMCopyMoveOperation::Move
                ? engine->enqueueMoveURLs(sources, directory, overwrite, {}, PLMTransferEndNotice::Caller)
                : engine->enqueueCopyURLs(sources, directory, overwrite, {}, PLMTransferEndNotice::Caller);
            PLMDispatch::async(toldOrCancelled(self, engine, tasks, operation,
                                               [queued, tasks, existing]() mutable { queued(tasks, existing); }));
        });
}

// For sources that checkLocalTransfer has passed. `queued` runs on the main thread after the tasks
// are tracked; it does not run for an empty list or when the window went meanwhile.
void PLMTransferFollowUp::enqueueCheckedLocalTransferURLs(const QList<QUrl> &sources, const QUrl &directory,
                                                          PLMCopyMoveOperation operation,
                                                          PLMTransferOverwrite overwrite, std::function<void()> queued)
{
    if (sources.isEmpty()) {
        return;
    }
    auto answer = m_lifetime.guard([this, operation, queued = std::move(queued)](
                                       const QList<PLMTransferEngine::TaskRef> &tasks, const QList<QUrl> &existing) {
        didQueueLocalTransferTasks(tasks, engineOperationOf(operation), existing);
        if (queued) {
            queued();
        }
    });
    // The check normalised the sources already. The engine's enqueue still
    // stats (numbered copy names) and writes the history: not on this thread.
    PLMTransferEngine *engine = &m_engine;
    const QPointer<PLMTransferFollowUp> self(this);
    transferPreparationQueue()->async(
        [self, engine, sources, directory, operation, overwrite, answer = std::move(answer)] {
            const QList<QUrl> existing = existingDestinations(sources, directory, overwrite);
            const QList<PLMTransferEngine::TaskRef> tasks = operation == PLMCopyMoveOperation::Move
                ? engine->enqueueMoveURLs(sources, directory, overwrite, {}, PLMTransferEndNotice::Caller)
                : engine->enqueueCopyURLs(sources, directory, overwrite, {}, PLMTransferEndNotice::Caller);
            PLMDispatch::async(toldOrCancelled(self, engine, tasks, operation,
                                               [answer, tasks, existing]() mutable { answer(tasks, existing); }));
        });
}

// Queues to destinations the caller has already settled, as a paste or a retry does, instead of
// deriving them from the folder. `existing` is the caller's knowledge of what stood there and
// serves only the undo record; the disk is not read for it here. With no sources `queued` still
// runs, at once, so a caller that waits for it goes on.
void PLMTransferFollowUp::enqueueAtDestinations(const QList<QUrl> &sources, const QUrl &directory,
                                                const QList<QUrl> &destinations, PLMCopyMoveOperation operation,
                                                PLMTransferOverwrite overwrite, const PLMTransferSkips &skips,
                                                const QList<QUrl> &existing, std::function<void()> queued)
{
    if (sources.isEmpty()) {
        if (queued) {
            queued();
        }
        return;
    }
    auto answer = m_lifetime.guard(
        [this, operation, existing, queued = std::move(queued)](const QList<PLMTransferEngine::TaskRef> &tasks) {
            didQueueLocalTransferTasks(tasks, engineOperationOf(operation), existing);
            if (queued) {
                queued();
            }
        });
    // The engine's enqueue stats (a move's check) and writes the history.
    PLMTransferEngine *engine = &m_engine;
    const QPointer<PLMTransferFollowUp> self(this);
    transferPreparationQueue()->async(
        [self, engine, sources, directory, destinations, operation, overwrite, skips, answer = std::move(answer)] {
            const QList<PLMTransferEngine::TaskRef> tasks
                = engine->enqueueURLsAtDestinations(engineOperationOf(operation), sources, directory, destinations,
                                                    overwrite, skips, PLMTransferEndNotice::Caller);
            PLMDispatch::async(
                toldOrCancelled(self, engine, tasks, operation, [answer, tasks]() mutable { answer(tasks); }));
        });
}

// Checks the paste and plans its free names under a time limit, then queues it from the same
// worker. A refusal or a time-out is shown and passed to `queued`. An accepted paste, even one
// whose plan turns out empty, gives `queued` no refusal. When the window goes first, `queued` does
// not run.
void PLMTransferFollowUp::enqueueLocalPaste(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                                            std::function<void(const PLMOptionalError &refusal)> queued)
{
    struct Prepared {
        PLMOptionalError refusal;
        PLMLocalPastePlan plan;
    };
    auto answer = m_lifetime.guard([this, folder, operation, queued](const Prepared &prepared) {
        if (prepared.refusal) {
            m_host.showTransferError(*prepared.refusal);
            if (queued) {
                queued(prepared.refusal);
            }
            return;
        }
        // For an empty plan this queues nothing, but enqueueAtDestinations still calls back, and
        // so `queued` hears that there was no refusal.
        enqueueAtDestinations(prepared.plan.sources, folder, prepared.plan.destinations, operation,
                              PLMTransferOverwrite::Off, {}, {}, [queued] {
                                  if (queued) {
                                      queued(std::nullopt);
                                  }
                              });
    });
    // As F5: the worker that planned the free names queues the tasks itself,
    // unless the window closed or the plan's time ran out meanwhile.
    WorkerQueue queue = queueFromWorker(operation, [queued] {
        if (queued) {
            queued(std::nullopt);
        }
    });
    PLMTransferEngine *engine = &m_engine;
    // The sources and the folder may lie on a dead mount.
    PLMRunClaimableTimedWork(
        PLMLocalListingTimeout(),
        [urls, folder, operation, answer, queue, engine](const PLMTimedWorkClaim &claim) -> PLMBlock {
            Prepared prepared;
            prepared.refusal = PLMClipboardPasteRefusal(urls, folder);
            if (!prepared.refusal) {
                prepared.plan = PLMPlanLocalPaste(urls, folder, operation);
            }
            // claim() stands last so that it is asked only when there are tasks to queue. A
            // refusal or an empty plan leaves the claim alone and goes back to the main thread as
            // a plain answer.
            if (!prepared.refusal && !prepared.plan.sources.isEmpty() && claim()) {
                return queue([&] {
                    return engine->enqueueURLsAtDestinations(
                        engineOperationOf(operation), prepared.plan.sources, folder, prepared.plan.destinations,
                        PLMTransferOverwrite::Off, {}, PLMTransferEndNotice::Caller);
                });
            }
            return [answer, prepared = std::move(prepared)]() mutable { answer(prepared); };
        },
        [answer]() mutable {
            // The time-out takes the form of a refusal, so it is shown and passed on in the same
            // way as a failed check.
            answer(Prepared{PLMLocalListingTimeoutError(), {}});
        });
}

// Builds a function for a worker to call with its enqueue step. It must be made on the main
// thread, while `this` is there, because it takes its guards from m_lifetime. The result is the
// block to run on the main thread next, or an empty one when nothing was queued. No existing
// destinations are handed on, so every task becomes undoable; use it only where nothing is
// overwritten, as both callers do by passing Off.
PLMTransferFollowUp::WorkerQueue PLMTransferFollowUp::queueFromWorker(PLMCopyMoveOperation operation,
                                                                      std::function<void()> queued)
{
    auto didQueue = m_lifetime.guard(
        [this, operation, queued = std::move(queued)](const QList<PLMTransferEngine::TaskRef> &tasks) {
            didQueueLocalTransferTasks(tasks, engineOperationOf(operation));
            if (queued) {
                queued();
            }
        });
    // Tells on the worker whether the window still wants the transfer: one
    // closed while its check ran queues nothing.
    auto wanted = m_lifetime.guard([](bool &still) { still = true; });
    return [didQueue, wanted, self = QPointer<PLMTransferFollowUp>(this), engine = &m_engine,
            operation](const Enqueue &enqueue) mutable -> PLMBlock {
        // `wanted` can set this only while its guard still lets calls through, so false after the
        // call means that the window has gone.
        bool still = false;
        wanted(still);
        if (!still) {
            return {};
        }
        const QList<PLMTransferEngine::TaskRef> tasks = enqueue();
        // The window may still close between the test above and the main thread's turn.
        // toldOrCancelled covers that gap by cancelling the tasks already queued.
        return toldOrCancelled(self, engine, tasks, operation, [didQueue, tasks]() mutable { didQueue(tasks); });
    };
}

// One check with two ways on. If no destination is taken, the worker that checked queues the tasks
// itself. Otherwise the overwrite question is asked and enqueueCheckedLocalTransferURLs queues
// after the answer. A declined question or a dismissed failure arrives as an empty list, and then
// neither tasks nor `queued` follow.
void PLMTransferFollowUp::checkAndEnqueueLocalTransfer(const QList<QUrl> &urls, const QUrl &folder,
                                                       PLMCopyMoveOperation operation, std::function<void()> queued)
{
    PLMTransferEngine *engine = &m_engine;
    // `queued` is copied into this path and moved only into the completion below, because it is
    // not yet known which of the two will run.
    AtOnce atOnce = [engine, folder, operation,
                     queue = queueFromWorker(operation, queued)](const QList<QUrl> &sources) -> PLMBlock {
        // Nothing stood at the destinations: nothing is overwritten.
        return queue([&] {
            return operation == PLMCopyMoveOperation::Move
                ? engine->enqueueMoveURLs(sources, folder, PLMTransferOverwrite::Off, {}, PLMTransferEndNotice::Caller)
                : engine->enqueueCopyURLs(sources, folder, PLMTransferOverwrite::Off, {}, PLMTransferEndNotice::Caller);
        });
    };
    checkLocalTransfer(
        urls, folder, PLMTransferActionWord(operation), operation,
        [this, folder, operation, queued = std::move(queued)](const QList<QUrl> &sources, bool allowOverwrite) {
            enqueueCheckedLocalTransferURLs(sources, folder, operation,
                                            allowOverwrite ? PLMTransferOverwrite::On : PLMTransferOverwrite::Off,
                                            queued);
        },
        std::move(atOnce));
}

void PLMTransferFollowUp::followTasks(const QList<PLMTransferEngine::TaskRef> &tasks, PLMTransferOperation operation)
{
    // The tasks are one job of the window's: it posts the folders they
    // changed when the last one ends and cancels them when the window goes.
    // It shows no task of its own; the engine's tasks keep their rows.
    if (tasks.isEmpty()) {
        return;
    }
    PLMTransferTaskGroupJob *job = makeTaskGroupJob(m_engine, tasks, operation);
    // A tracker takes the job over whole. Without one, the change notice is connected and the job
    // started by hand, so that other panes and windows still hear of the changed folders.
    if (m_jobs != nullptr) {
        m_jobs->follow(job);
    } else {
        connect(job, &PLMJob::changedFoldersSettled, &PLMNotifyChangedFolders);
        job->start();
    }
}

// Serves main-thread blocks that may run after the follow-up has gone, so it works from a weak
// pointer and uses no member without testing it. With the window gone, the job is started and
// cancelled at once: the remaining work stops, and the folders already changed are still
// announced.
void PLMTransferFollowUp::followTasksOf(const QPointer<PLMTransferFollowUp> &followUp, PLMTransferEngine &engine,
                                        const QList<PLMTransferEngine::TaskRef> &tasks, PLMTransferOperation operation)
{
    if (followUp) {
        followUp->followTasks(tasks, operation);
        return;
    }
    if (tasks.isEmpty()) {
        return;
    }
    PLMTransferTaskGroupJob *job = makeTaskGroupJob(engine, tasks, operation);
    QObject::connect(job, &PLMJob::changedFoldersSettled, &PLMNotifyChangedFolders);
    job->start();
    job->cancel();
}

// Queued copies, moves and pastes all enter the window here, on the main thread: first the host's
// rows, then the job that follows them, then the signal with their identifiers, and last the undo
// record. Deletes do not pass through here; queueDelete has its own order.
void PLMTransferFollowUp::didQueueLocalTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                     PLMTransferOperation operation, const QList<QUrl> &existing)
{
    m_host.trackQueuedTransferTasks(tasks, operation);
    followTasks(tasks, operation);
    QStringList identifiers;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        identifiers.append(task->identifier());
    }
    Q_EMIT localTransferTasksQueued(identifiers);
    trackUndoableTransferTasks(tasks, operation, existing);
}

// Tasks whose destination was already taken are left out, so undo covers only what the transfer
// newly made. For example, when b.txt and c.txt go into /d and `existing` holds /d/b.txt, only the
// task for c.txt is handed to the history. Without a history nothing is recorded.
void PLMTransferFollowUp::trackUndoableTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                     PLMTransferOperation operation, const QList<QUrl> &existing)
{
    if (m_fileHistory == nullptr) {
        return;
    }
    QList<PLMTransferEngine::TaskRef> undoable;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        const QByteArray destination = PLMCleanLocalPathBytes(task->destinationURL());
        const bool existed = std::any_of(existing.begin(), existing.end(), [&destination](const QUrl &url) {
            // Both sides go through the same path cleaning before they are compared, so two
            // spellings that clean to the same bytes count as one place.
            return PLMCleanLocalPathBytes(url) == destination;
        });
        if (!existed) {
            undoable.append(task);
        }
    }
    PLMFileOperationKind kind = PLMFileOperationKind::Copy;
    if (operation == PLMTransferOperationMove) {
        kind = PLMFileOperationKind::Move;
    } else if (operation == PLMTransferOperationDelete) {
        // A delete is recorded as a move to the trash. That holds because queueDelete comes here
        // only for deletes that can be undone.
        kind = PLMFileOperationKind::Trash;
    }
    m_fileHistory->trackUndoableTransferTasks(undoable, kind, PLMTransferTypeForOperation(operation));
}

// With a count of zero `completion` runs before this returns; otherwise it runs from the sheet, so
// callers must cope with both. Only the first button means yes, and any other answer counts as no.
// If the window goes while the sheet is open, `completion` does not run.
void PLMTransferFollowUp::confirmOverwriteCount(quint64 count, const QString &action,
                                                std::function<void(bool)> completion)
{
    if (count == 0) {
        completion(true);
        return;
    }
    const PLMJobQuestion question = PLMOverwriteCountQuestion(count, action);
    QMessageBox *alert = PLMAlert(question.text, question.detail);
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Continue"), QStringLiteral("Cancel")});
    PLMBeginAlertSheet(alert, m_host.transferSheetWindow(),
                       m_lifetime.guard([this, completion = std::move(completion)](PLMAlertAnswer response) {
                           m_host.transferSheetDidClose();
                           completion(response == PLMAlertAnswer::FirstButton);
                       }));
}

// An empty checker brings the usual PLMPlanLocalTransfer back, since each check tests for one when
// it starts.
void PLMTransferFollowUp::setCheckerForTesting(Checker checker)
{
    m_checker = std::move(checker);
}

// With an empty AtOnce the worker queues nothing itself, so the outcome reaches `completion` even
// when no destination is taken.
void PLMTransferFollowUp::confirmLocalTransferOverwriteForURLs(const QList<QUrl> &urls, const QUrl &folder,
                                                               const QString &action, PLMCopyMoveOperation operation,
                                                               Confirmation completion)
{
    checkLocalTransfer(urls, folder, action, operation, std::move(completion), {});
}

// Plans the transfer on a worker and decides on the main thread. A plan without sources gives
// `completion` an empty list, an error opens the failure alert, and the rest goes through the
// overwrite question. When `atOnce` has taken the sources on the worker, `completion` is not
// called at all, so a caller that passes both must be able to finish from either.
void PLMTransferFollowUp::checkLocalTransfer(const QList<QUrl> &urls, const QUrl &folder, const QString &action,
                                             PLMCopyMoveOperation operation, Confirmation completion, AtOnce atOnce)
{
    // A copy of its own goes to the worker, which therefore never reads the member from another
    // thread.
    Checker checker = m_checker;
    if (!checker) {
        checker = [](const QList<QUrl> &sources, const QUrl &destination, PLMCopyMoveOperation kind) {
            return PLMPlanLocalTransfer(sources, destination, kindOf(kind));
        };
    }
    auto answer = m_lifetime.guard(
        [this, folder, action, operation, completion = std::move(completion)](const PLMLocalTransferPlan &plan) {
            if (plan.sources.isEmpty()) {
                completion({}, false);
                return;
            }
            if (plan.error) {
                showCheckFailure(plan.sources, folder, action, operation, *plan.error, completion);
                return;
            }
            const quint64 existing = plan.existingCount;
            // With three sources of which two are taken, the question names 2 and Continue passes
            // on all three with true. With none taken there is no question and the flag is false.
            confirmOverwriteCount(existing, action, [sources = plan.sources, existing, completion](bool proceed) {
                if (proceed) {
                    completion(sources, existing != 0);
                } else {
                    completion({}, false);
                }
            });
        });
    m_host.showTransferStatus(QStringLiteral("Checking items..."));
    // A source or destination on a dead mount never answers: the check ends
    // with the time-out error instead, which offers Retry. Work that acts at
    // once claims the answer first, so a check that timed out queues nothing.
    PLMRunClaimableTimedWork(
        PLMLocalListingTimeout(),
        [checker = std::move(checker), urls, folder, operation, answer,
         atOnce = std::move(atOnce)](const PLMTimedWorkClaim &claim) -> PLMBlock {
            PLMLocalTransferPlan plan = checker(urls, folder, operation);
            // Only a plan with sources, without an error and with nothing to overwrite may skip
            // the main thread. claim() comes last, so any other plan leaves the claim alone.
            if (atOnce && !plan.error && plan.existingCount == 0 && !plan.sources.isEmpty() && claim()) {
                return atOnce(plan.sources);
            }
            return [answer, plan = std::move(plan)]() mutable { answer(plan); };
        },
        [answer, urls]() mutable {
            // The requested URLs go into the plan along with the error. With an empty list the
            // first test in `answer` would end the request silently, and Retry would have nothing
            // to check.
            answer(PLMLocalTransferPlan{urls, 0, PLMLocalListingTimeoutError()});
        });
}

// Retry runs the whole check again with the same arguments after a short wait, so a plan made
// before the failure is not reused. Any other answer ends the request by giving `completion` an
// empty list.
void PLMTransferFollowUp::showCheckFailure(const QList<QUrl> &urls, const QUrl &folder, const QString &action,
                                           PLMCopyMoveOperation operation, const PLMErrorValue &error,
                                           Confirmation completion)
{
    const bool retry = checkFailureOffersRetry(error);
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Could not prepare the %1").arg(action.toLower()), error.localizedDescription());
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert,
                             retry ? QStringList{QStringLiteral("Retry"), QStringLiteral("Dismiss")}
                                   : QStringList{QStringLiteral("Dismiss")});
    PLMBeginAlertSheet(alert, m_host.transferSheetWindow(),
                       m_lifetime.guard([this, retry, urls, folder, action, operation,
                                         completion = std::move(completion)](PLMAlertAnswer response) mutable {
                           m_host.transferSheetDidClose();
                           // When no retry is offered, Dismiss is the first button. The answer
                           // alone cannot tell the two apart, so `retry` is tested as well.
                           if (!retry || response != PLMAlertAnswer::FirstButton) {
                               completion({}, false);
                               return;
                           }
                           PLMDispatch::after(
                               kRetryDelay, PLMDispatch::mainQueue(), m_lifetime,
                               [this, urls, folder, action, operation, completion = std::move(completion)]() mutable {
                                   // The second check carries no AtOnce, so even a transfer with
                                   // nothing in its way is now queued through `completion`.
                                   confirmLocalTransferOverwriteForURLs(urls, folder, action, operation,
                                                                        std::move(completion));
                               });
                       }));
}

void PLMTransferFollowUp::transferUpdated(const PLMTransferTaskSnapshot &task)
{
    if (task.identifier.isEmpty()) {
        return;
    }
    m_updates->add(task);
}

void PLMTransferFollowUp::followTransferTasks(const QList<PLMTransferTaskSnapshot> &tasks)
{
    // One batch: the status row and progress windows first, then what the
    // finished tasks leave behind.
    m_host.showTransferTaskProgress(tasks);
    // A finished move from /a/x to /b/x adds /b/x to `created` and /a/x to `removedSources`. A
    // copy adds only to the first and a delete only to the second. A failed task adds to none of
    // the lists and asks for the alert instead.
    QList<QUrl> created;
    QList<QUrl> removedSources;
    QList<QUrl> leftTrash;
    for (const PLMTransferTaskSnapshot &task : tasks) {
        const PLMTransferStatus status = task.status; // one reading decides
        // Relies on the order of the status values: everything below Done is still waiting or
        // running, and everything from Done on has ended. A new status has to be placed with that
        // in mind.
        if (status < PLMTransferStatusDone) {
            continue;
        }
        if (m_fileHistory != nullptr) {
            m_fileHistory->updatePendingUndoRecordForTransferTask(task);
        }
        if (m_deleteFeedback != nullptr) {
            m_deleteFeedback->finishDeleteFeedbackForTask(task);
        }
        const bool done = status == PLMTransferStatusDone;
        if (done && task.operation != PLMTransferOperationDelete && !task.destinationURL.isEmpty()) {
            created.append(task.destinationURL);
        }
        if (done && task.operation == PLMTransferOperationMove
            && PLMTrashProvider::URLLooksInsideTrash(task.sourceURL)) {
            leftTrash.append(task.sourceURL);
        }
        if (done && task.operation != PLMTransferOperationCopy) {
            removedSources.append(task.sourceURL);
        }
        if (status == PLMTransferStatusFailed) {
            scheduleFailureAlertForTask(task);
        }
    }
    if (!leftTrash.isEmpty()) {
        // Reads and removes the items' restore records.
        transferPreparationQueue()->async([leftTrash] { PLMTrashProvider::forgetTrashedURLs(leftTrash); });
    }
    // The panes list again when the job's folders change (foldersDidChange);
    // the selection near removed items and the highlights wait for that.
    if (!removedSources.isEmpty()) {
        // Each pane gets only the removed items whose parent folder it shows, so its selection
        // does not react to removals elsewhere. The list may be empty for a pane.
        for (PLMPane *pane : panes()) {
            QList<QUrl> shown;
            for (const QUrl &url : std::as_const(removedSources)) {
                if (pane->reloadTriggers().showsChangedFolder({folderOfItem(url)})) {
                    shown.append(url);
                }
            }
            pane->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(shown);
        }
    }
    flashCreatedURLsInVisiblePanes(created);
}

void PLMTransferFollowUp::foldersWillChange(const PLMTransferFolderChange &change)
{
    for (PLMPane *pane : panes()) {
        pane->reloadTriggers().transferWillChangeFolders(change.job, change.folders);
    }
}

// The tasks queued in this file all ask for the Caller notice, so the panes wait for the one their
// group job posts and do not list the folders twice. For other jobs no such notice follows, so the
// panes list at once.
void PLMTransferFollowUp::foldersDidChange(const PLMTransferFolderChange &change)
{
    // The job's last updates first: the selection near removed items and the
    // highlights are in place before the panes list again.
    m_updates->flush();
    // A job of the tasks' own lists the folders with its notice, next.
    const PLMTransferEndListing listing = change.endNotice == PLMTransferEndNotice::Caller
        ? PLMTransferEndListing::ByNotice
        : PLMTransferEndListing::AtOnce;
    for (PLMPane *pane : panes()) {
        pane->reloadTriggers().transferDidChangeFolders(change.job, change.folders, listing);
    }
}

void PLMTransferFollowUp::flashCreatedURLsInVisiblePanes(const QList<QUrl> &urls)
{
    PLMFlashCreatedURLsInPanes(urls, panes());
}

// Sets the pending flag, which stays set until the alert is answered or given up. Failures that
// arrive meanwhile get no alert of their own, though their tasks keep their status. Without a
// window nothing is scheduled and the flag stays clear.
void PLMTransferFollowUp::scheduleFailureAlertForTask(const PLMTransferTaskSnapshot &task)
{
    // One alert at a time: a batch with several failures shows one.
    if (task.identifier.isEmpty() || m_failureAlertPending || !m_host.transferSheetWindow()) {
        return;
    }
    m_failureAlertPending = true;
    PLMDispatch::after(kFailureAlertDelay, PLMDispatch::mainQueue(), m_lifetime,
                       [this, task] { presentFailureAlertForTask(task); });
}

// Runs after the delay and comes back every 350 ms while another sheet is open on the window. The
// flag stays set during that wait, so no second alert is scheduled. The window is asked for anew
// each time, since it may have closed or been hidden since the last try.
void PLMTransferFollowUp::presentFailureAlertForTask(const PLMTransferTaskSnapshot &task)
{
    if (!m_failureAlertPending) {
        return;
    }
    QWidget *window = m_host.transferSheetWindow();
    // Giving up has to clear the flag, or no later failure in this window could show an alert.
    if (!window || !window->isVisible()) {
        m_failureAlertPending = false;
        return;
    }
    if (PLMWindowHasOpenSheet(window)) {
        PLMDispatch::after(kSheetRecheckDelay, PLMDispatch::mainQueue(), m_lifetime,
                           [this, task] { presentFailureAlertForTask(task); });
        return;
    }
    // fileName() is empty for a path that ends in a slash, so a folder /a/b/ needs the slash
    // removed to be named b. The root still gives an empty name and is called "item".
    const QString name = task.sourceURL.adjusted(QUrl::StripTrailingSlash).fileName();
    const QString message = QStringLiteral("Could not %1 %2")
                                .arg(alertVerb(task.operation), name.isEmpty() ? QStringLiteral("item") : name);
    // A missing message and an empty one are treated alike and get the general sentence below.
    QString informative = task.errorMessage.value_or(QString());
    if (informative.isEmpty()) {
        informative = QStringLiteral("The operation could not be completed.");
    }
    if (task.operation != PLMTransferOperationDelete) {
        informative += QStringLiteral("\n\nRetry safely continues into any partial destination and replaces "
                                      "same-name files.");
    }
    // An item that could not be read need not stop the rest: Skip leaves it
    // out, Skip All every item that cannot be read.
    const bool skippable = task.operation != PLMTransferOperationDelete && !task.unreadablePath.isEmpty();
    if (skippable) {
        informative += QStringLiteral(" Skip leaves out “%1”; Skip All leaves out every item that can’t be read.")
                           .arg(QFileInfo(QFile::decodeName(task.unreadablePath)).fileName());
    }
    QMessageBox *alert = PLMAlert(message, informative);
    alert->setIcon(QMessageBox::Warning);
    // The order of the buttons gives the answers their meaning in the handler below, so the two
    // have to change together.
    PLMConfigureAlertButtons(alert,
                             skippable ? QStringList{QStringLiteral("Retry"), QStringLiteral("Skip"),
                                                     QStringLiteral("Skip All"), QStringLiteral("Dismiss")}
                                       : QStringList{QStringLiteral("Retry"), QStringLiteral("Dismiss")});
    PLMBeginAlertSheet(alert, window, m_lifetime.guard([this, task, skippable](PLMAlertAnswer response) {
        // Cleared for every answer, Dismiss included, so that the next failure can be shown.
        m_failureAlertPending = false;
        m_host.transferSheetDidClose();
        // In the alert with two buttons the second one is Dismiss. SecondButton therefore means
        // Skip only when `skippable` is set.
        const bool skipOne = skippable && response == PLMAlertAnswer::SecondButton;
        const bool skipAll = skippable && response == PLMAlertAnswer::ThirdButton;
        if (response != PLMAlertAnswer::FirstButton && !skipOne && !skipAll) {
            return;
        }
        // Starts from the skips the failed task already had, so choices add up over several
        // retries: a task that skipped one file and now fails on another is retried without both.
        // A Skip All chosen earlier also stays on.
        PLMTransferSkips skips = task.skips;
        if (skipOne) {
            skips.paths.append(task.unreadablePath);
        }
        skips.unreadable = skips.unreadable || skipAll;
        PLMDispatch::after(kRetryDelay, PLMDispatch::mainQueue(), m_lifetime,
                           [this, task, skips] { retryFailedTransferTask(task, skips); });
    }));
}

// The empty refusal lets the worker queue without a test. Only the retry of a failed delete passes
// one.
void PLMTransferFollowUp::enqueueDeleteURLs(const QList<QUrl> &urls, bool undoable)
{
    queueDelete(urls, undoable, {});
}

// `refusal` runs on the worker because it may read the disk. A message from it is shown as an
// error and nothing is queued; an empty string, or no function at all, lets the delete go on. The
// undo record is made only for `undoable` deletes, while the rows, the delete feedback and the job
// are set up for both kinds.
void PLMTransferFollowUp::queueDelete(const QList<QUrl> &urls, bool undoable, std::function<QString()> refusal)
{
    // Followed also when the window went before the tasks were queued.
    auto queued = m_lifetime.guard([this, undoable](const QList<PLMTransferEngine::TaskRef> &tasks) {
        m_host.trackQueuedTransferTasks(tasks, PLMTransferOperationDelete);
        // Items removed for good cannot come back: no record to undo.
        if (undoable) {
            trackUndoableTransferTasks(tasks, PLMTransferOperationDelete);
        }
        if (m_deleteFeedback != nullptr) {
            m_deleteFeedback->trackDeleteFeedbackForTasks(tasks);
        }
    });
    auto refused = m_lifetime.guard(
        [this](const QString &message) { m_host.showTransferError(PLMError(PLMFileNoSuchFileError, message)); });
    transferPreparationQueue()->async([engine = &m_engine, urls, queued = std::move(queued),
                                       refusal = std::move(refusal), refused = std::move(refused),
                                       followUp = QPointer<PLMTransferFollowUp>(this)]() mutable {
        if (const QString message = refusal ? refusal() : QString(); !message.isEmpty()) {
            PLMDispatch::async([refused, message]() mutable { refused(message); });
            return;
        }
        const QList<PLMTransferEngine::TaskRef> tasks = engine->enqueueDeleteURLs(urls, PLMTransferEndNotice::Caller);
        // Following the tasks stays outside the lifetime guard, so that they become a job even
        // when the window has gone. `queued` then does the window's own part, or nothing.
        PLMDispatch::async([queued, tasks, followUp, engine]() mutable {
            followTasksOf(followUp, *engine, tasks, PLMTransferOperationDelete);
            queued(tasks);
        });
    });
}

// Keeps the skips the task already had. The failure alert calls the overload below, with its own
// choice added.
void PLMTransferFollowUp::retryFailedTransferTask(const PLMTransferTaskSnapshot &task)
{
    retryFailedTransferTask(task, task.skips);
}

// Queues a new task in place of the failed one; the old task is not restarted. A delete goes back
// through queueDelete. A copy or move is first checked on a worker, then sent from the main thread
// to enqueueAtDestinations with its old destination. Without a source URL there is nothing to
// repeat.
void PLMTransferFollowUp::retryFailedTransferTask(const PLMTransferTaskSnapshot &task, const PLMTransferSkips &skips)
{
    if (task.sourceURL.isEmpty()) {
        return;
    }
    if (task.operation == PLMTransferOperationDelete) {
        queueDelete({task.sourceURL}, true, [source = task.sourceURL] {
            // An empty string is the go-ahead that queueDelete expects; the text is what the user
            // sees when the item has gone.
            return PLMPreflightURLExists(source) ? QString()
                                                 : QStringLiteral("The item is no longer available to delete.");
        });
        return;
    }
    auto unavailable = m_lifetime.guard(
        [this](const QString &message) { m_host.showTransferError(PLMError(PLMFileNoSuchFileError, message)); });
    // A paste that failed at "/d/b 2.txt" is queued again with folder /d and that full path as its
    // destination.
    const QUrl folder = folderOfItem(task.destinationURL);
    // Deletes have returned above, so whatever is not a move here is a copy.
    const PLMCopyMoveOperation operation
        = task.operation == PLMTransferOperationMove ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy;
    // The same destination again: a free name a paste chose stays that
    // name, and only what stands there is continued into or replaced.
    auto again = m_lifetime.guard(
        [this, source = task.sourceURL, destination = task.destinationURL, folder, operation, skips](bool overwrite) {
            // When overwriting, the destination is also passed as existing, which keeps the new
            // task out of the undo record. Otherwise the list is empty and the task can be undone.
            enqueueAtDestinations({source}, folder, {destination}, operation,
                                  overwrite ? PLMTransferOverwrite::On : PLMTransferOverwrite::Off, skips,
                                  overwrite ? QList<QUrl>{destination} : QList<QUrl>{}, {});
        });
    transferPreparationQueue()->async(
        [task, folder, again = std::move(again), unavailable = std::move(unavailable)]() mutable {
            // An empty destination is tested first, since `folder` was derived from it and would
            // mean nothing. The source and the folder are looked up again because either may have
            // gone while the alert was open.
            if (task.destinationURL.isEmpty() || !PLMPreflightURLExists(task.sourceURL)
                || !PLMPreflightURLIsDirectory(folder)) {
                PLMDispatch::async([unavailable]() mutable {
                    unavailable(QStringLiteral("The source item or destination folder is no longer available."));
                });
                return;
            }
            // A partial result of the failed attempt is continued into.
            const bool overwrite = task.overwriteExistingItems || PLMPreflightURLExists(task.destinationURL);
            // A task first queued with overwriting off that left a partial item at its destination
            // is sent again with it on. If nothing stands there, the task's own setting is kept.
            PLMDispatch::async([again, overwrite]() mutable { again(overwrite); });
        });
}
