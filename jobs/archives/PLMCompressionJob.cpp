// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMCompressionJob.h"

#include "core/PLMAppCatalog.h"
#include "platform/PLMDispatch.h"

#include <QFileInfo>
#include <QPointer>

// Runs one compression on the global queue and brings its events back to the job. The worker gets
// copies of the request, title and name and does not touch the job itself. Process, progress and
// result are posted through PLMDispatch::async, and the QPointer is tested there before use.
PLMCompressionJob::PLMCompressionJob(PLMCompressionRequest request, QObject *parent)
    : PLMJob(QStringLiteral("Compress"), QStringLiteral("Compressing"), parent), m_request(std::move(request))
{
}

QString PLMCompressionJob::runningTitle() const
{
    return QStringLiteral("Compressing %1").arg(archiveURL().fileName());
}

void PLMCompressionJob::run()
{
    addChangedFolders({QUrl::fromLocalFile(QFileInfo(m_request.archivePath).path() + u'/')});
    // Taken now, because the posted blocks may run when the job is gone.
    const QString title = runningTitle();
    const QString name = archiveURL().fileName();
    const QPointer<PLMCompressionJob> job(this);
    PLMCompressionHooks hooks;
    hooks.started = [job](std::shared_ptr<PLMLongRunningProcess> process) {
        // Only read on the main thread, where the job may be gone by now.
        PLMDispatch::async([job, process] {
            if (job) {
                job->adoptChildProcess(process);
            }
        });
    };
    hooks.progress = [job, title](double progress) {
        PLMDispatch::async([job, title, progress] {
            if (job) {
                job->report({.fraction = progress, .title = title});
            }
        });
    };
    hooks.isCancelled = cancelCheck();
    // Copied here, so a log set after this point is not used. Unlike the hooks above, it is called
    // directly on the worker.
    hooks.log = m_log;
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([request = m_request, hooks = std::move(hooks), job, name]() mutable {
            // It looks at the disk, so here rather than on the GUI thread.
            hooks.baseEnvironment = PLMCommandExecutionEnvironment().toStringList();
            const PLMOptionalError error = PLMCreateArchive(request, hooks);
            PLMDispatch::async([job, error, name] {
                if (job) {
                    // A cancel arrives as an error too, so it also gets the failure text.
                    job->complete(
                        error, error ? QStringLiteral("Compression failed") : QStringLiteral("Created %1").arg(name));
                }
            });
        });
}
