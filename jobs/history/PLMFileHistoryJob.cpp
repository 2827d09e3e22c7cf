// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/history/PLMFileHistoryJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QFileInfo>
#include <QPointer>

namespace {

QString capitalised(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

QString verb(bool undo)
{
    return undo ? QStringLiteral("undo") : QStringLiteral("redo");
}

} // namespace

// The base class is initialised before the members, so the title is read before the record is
// moved into m_operation.
PLMFileHistoryJob::PLMFileHistoryJob(PLMFileOperationRef operation, bool undo, QObject *parent)
    : PLMJob(capitalised(verb(undo)), operation->title, parent), m_operation(std::move(operation)), m_undo(undo)
{
}

QString PLMFileHistoryJob::runningTitle() const
{
    return QStringLiteral("%1ing %2...").arg(capitalised(verb(m_undo)), m_operation->title.toLower());
}

void PLMFileHistoryJob::run()
{
    const QString title = m_operation->title.toLower();
    const QString word = capitalised(verb(m_undo));
    // Runs on the main thread after the worker is done. The job may have been deleted by then, so
    // it is held by a guarded pointer.
    auto end = [job = QPointer<PLMFileHistoryJob>(this), title, word](const PLMOptionalError &error) {
        if (!job) {
            return;
        }
        // Stored before complete(), because PLMFileHistory reads it when the job finishes.
        job->m_runError = error;
        if (PLMErrorIsCancellation(error)) {
            // A cancel ends the job without an error, just with its own message; m_runError still
            // holds the cancellation.
            job->complete(std::nullopt, QStringLiteral("%1 %2 cancelled").arg(word, title));
            return;
        }
        if (!error) {
            // Asked for after the run, when the record holds the final places.
            job->addChangedFolders(PLMFileHistoryChangedFolders(*job->m_operation, job->m_undo));
        }
        job->complete(
            error,
            QStringLiteral("%1 %2 %3").arg(word, title, error ? QStringLiteral("failed") : QStringLiteral("complete")));
    };
    PLMFileHistoryRunHooks hooks;
    hooks.cancelled = cancelCheck();
    // Called on the worker. The guarded pointer is tested in the queued block on the main thread,
    // not here.
    hooks.progress = [job = QPointer<PLMFileHistoryJob>(this),
                      running = runningTitle()](qsizetype done, qsizetype total, const QUrl &current) {
        PLMJobProgress progress;
        // Counts the items before the current one, so the first of three is reported as 0 of 3.
        progress.items = quint64(done);
        progress.totalItems = quint64(total);
        progress.currentName = QFileInfo(PLMCleanLocalPath(current)).fileName();
        progress.title = running;
        PLMDispatch::async([job, progress] {
            if (job) {
                job->report(progress);
            }
        });
    };
    // The worker holds the record (on neither stack meanwhile), the cancel
    // check and a guarded way back: the job may go with its window first.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([operation = m_operation, undo = m_undo, hooks = std::move(hooks), end = std::move(end)]() mutable {
            // The run updates the record itself, with new identities and places, so the opposite
            // run can verify the items.
            PLMOptionalError error = PLMPerformFileHistoryOperation(*operation, undo, hooks).optionalError();
            PLMDispatch::async([end = std::move(end), error]() mutable { end(error); });
        });
}
