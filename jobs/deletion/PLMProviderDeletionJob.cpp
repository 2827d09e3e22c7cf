// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/deletion/PLMProviderDeletionJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMProvider.h"

#include <QPointer>

// Hands the URLs to the provider's deleteURLs() and completes the job with the error it answers,
// or none. Without a provider the job fails at once.
PLMProviderDeletionJob::PLMProviderDeletionJob(PLMProvider *provider, QList<QUrl> urls, const QString &runningTitle,
                                               QObject *parent)
    : PLMJob(QStringLiteral("Delete"), runningTitle, parent), m_provider(provider), m_urls(std::move(urls))
{
}

void PLMProviderDeletionJob::run()
{
    const auto end = [this](const PLMOptionalError &error) {
        complete(error, error ? QStringLiteral("Delete failed") : QStringLiteral("Delete done"));
    };
    if (m_provider == nullptr) {
        end(PLMError(PLMFileNoSuchFileError, QStringLiteral("These items cannot be deleted here.")));
        return;
    }
    // The location may answer on any thread, and after the job is gone.
    m_provider->deleteURLs(m_urls, [job = QPointer<PLMProviderDeletionJob>(this), end](PLMOptionalError error) {
        // `end` holds a plain `this`, so the answer is first moved through the dispatcher and the
        // job is tested there, right before use.
        PLMDispatch::async([job, end, error] {
            if (job) {
                end(error);
            }
        });
    });
}
