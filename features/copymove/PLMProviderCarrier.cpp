// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMProviderCarrier.h"

#include "features/copymove/PLMMainWindowCopyMove.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMProviderTransferJob.h"
#include "providers/PLMRegisteredProviders.h"

// Turns each get, put and paste step into one provider transfer job and hands it to the step's
// window to start. The constructor's test accepts a URL when a provider is registered for it. The
// steps differ in the folder given to the job and in what its end reports: nothing, the staged
// URLs with their cleanup, the bare end, or whether something was placed.
PLMProviderCarrier::PLMProviderCarrier()
    : PLMWindowCarrier([](const QUrl &url) { return PLMRegisteredProviderForURL(url) != nullptr; })
{
}

void PLMProviderCarrier::getBy(const Step &step)
{
    step.window.startProviderTransfer(new PLMProviderTransferJob(step.items, step.folder, step.operation), {});
}

void PLMProviderCarrier::getIntoTemporaryBy(const Step &step, Gotten gotten)
{
    // The staged copies go once the put has ended.
    step.window.startProviderTransfer(new PLMProviderTransferJob(step.items, {}, step.operation),
                                      [gotten = std::move(gotten)](const PLMProviderTransferJob *job, bool done) {
                                          // A missing or unfinished job counts as nothing staged,
                                          // so `gotten` still runs, with an empty list.
                                          const QList<QUrl> staged = job && done ? job->staged() : QList<QUrl>();
                                          gotten(staged, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
                                      });
}

void PLMProviderCarrier::putBy(const Step &step, Finished finished)
{
    auto *job = new PLMProviderTransferJob(step.items, step.folder, step.operation);
    job->setOriginals(step.originals);
    step.window.startProviderTransfer(job, [finished = std::move(finished)](const PLMProviderTransferJob *, bool) {
        if (finished) {
            finished();
        }
    });
}

void PLMProviderCarrier::pasteBy(const Step &step, const Placed &placed)
{
    step.window.startProviderTransfer(new PLMProviderTransferJob(step.items, step.folder, step.operation),
                                      [placed](const PLMProviderTransferJob *job, bool done) {
                                          // A job that is done but placed nothing reports false.
                                          tell(placed, job && done && !job->placed().isEmpty());
                                      });
}
