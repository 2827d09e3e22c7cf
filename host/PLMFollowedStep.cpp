// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMFollowedStep.h"

#include "host/PLMWindowHost.h"
#include "jobs/PLMDrivenJob.h"

#include <QPointer>

void PLMRunFollowedStep(PLMWindowJobs &jobs, const QString &type, const QList<QUrl> &folders,
                        const std::function<void(PLMStepDone done)> &step,
                        std::function<void(const PLMOptionalError &error)> after)
{
    auto *job = new PLMDrivenJob(type, type);
    job->addChangedFolders(folders);
    if (after) {
        QObject::connect(job, &PLMJob::finished, job,
                         [after = std::move(after)](const PLMOptionalError &error, const QString &, bool cancelled) {
                             if (!cancelled) {
                                 after(error);
                             }
                         });
    }
    const QPointer<PLMDrivenJob> guard(job);
    // A step cannot stop half-way; a cancel (its window went) ends the job
    // at once, so none waits for a completion that a gone window drops.
    job->setCancelHandler([guard] {
        if (guard) {
            guard->end({}, QString());
        }
    });
    jobs.follow(job);
    step([guard](const PLMOptionalError &error, const QList<QUrl> &changed) {
        if (!guard) {
            return;
        }
        guard->addChangedFolders(changed);
        guard->end(error, QString());
    });
}
