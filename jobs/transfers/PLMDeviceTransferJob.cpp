// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMDeviceTransferJob.h"

#include "core/PLMErrors.h"
#include "providers/PLMDeviceProvider.h"

#include <QPointer>

// Carries out one transfer between a device and a local folder by handing it to the device's
// provider. run() passes the URLs, the cancel check and one callback, and that callback ends the
// job as cancelled, failed or complete. The direction selects the provider call, while the move
// flag sets the wording and tells the provider whether to remove the sources.
PLMDeviceTransferJob::PLMDeviceTransferJob(PLMDeviceProvider *provider, QList<QUrl> urls, QUrl folder,
                                           Direction direction, PLMCopyMoveOperation operation, QObject *parent)
    : PLMJob(operation == PLMCopyMoveOperation::Move ? QStringLiteral("Move") : QStringLiteral("Copy"), QString(),
             parent)
    , m_provider(provider)
    , m_urls(std::move(urls))
    , m_folder(std::move(folder))
    , m_direction(direction)
    , m_move(operation == PLMCopyMoveOperation::Move)
{
}

QString PLMDeviceTransferJob::runningTitle() const
{
    const qsizetype count = m_urls.size();
    const QString verb = m_move ? QStringLiteral("Moving") : QStringLiteral("Copying");
    // Only a count of 1 drops the "s", so an empty list reads "Copying 0 device items".
    const QString plural = count == 1 ? QString() : QStringLiteral("s");
    return m_direction == Direction::Download
        ? QStringLiteral("%1 %2 device item%3").arg(verb).arg(count).arg(plural)
        : QStringLiteral("%1 %2 item%3 to device").arg(verb).arg(count).arg(plural);
}

void PLMDeviceTransferJob::run()
{
    const QString word = m_move ? QStringLiteral("move") : QStringLiteral("copy");
    // The provider may answer after the job was deleted. The QPointer is null by then, and the
    // callback returns without touching the job.
    auto done = [job = QPointer<PLMDeviceTransferJob>(this), word](QList<QUrl> created, PLMOptionalError error) {
        if (!job) {
            return;
        }
        // A cancelled job ends as cancelled even if the provider reports success. No error is
        // passed on, and m_created stays empty.
        const bool cancelled = job->isCancelled() || (error && PLMErrorIsCancellation(*error));
        if (cancelled) {
            job->complete(std::nullopt, QStringLiteral("Device transfer cancelled"));
            return;
        }
        // Stored before complete(), and on failure too, so created() is already filled when the
        // job ends.
        job->m_created = created;
        job->addChangedFolders({job->m_folder});
        job->complete(error,
                      error ? QStringLiteral("Device %1 failed").arg(word)
                            : QStringLiteral("Device %1 complete").arg(word));
    };
    // Goes through the same callback, so a job already cancelled still ends as cancelled, not
    // failed.
    if (m_provider == nullptr) {
        done({}, PLMError(PLMFileNoSuchFileError, QStringLiteral("This device is not available.")));
        return;
    }
    const PLMDeviceSources sources = m_move ? PLMDeviceSources::Remove : PLMDeviceSources::Keep;
    if (m_direction == Direction::Download) {
        m_provider->downloadURLs(m_urls, m_folder, sources, cancelCheck(), std::move(done));
    } else {
        m_provider->uploadLocalFileURLs(m_urls, m_folder, sources, cancelCheck(), std::move(done));
    }
}
