// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/deletion/PLMPermanentRemovalJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMParentURL.h"
#include "providers/PLMTrashProvider.h"

#include <QPointer>

namespace {

// Runs PLMRemoveURLsPermanently() on a serial queue made for the job and brings progress and the
// result back through PLMDispatch::async. The worker has its own copies of the URLs and title and
// reaches the job only through a QPointer tested in the dispatched blocks. The end stores the
// result, names the parent folders of what went and completes the job.
QString runningTitleFor(qsizetype count)
{
    return QStringLiteral("Deleting %1 item%2 permanently")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// The base class takes its title before `urls` is moved from. The second title reads `m_urls`,
// which is declared, and so initialised, ahead of `m_runningTitle`.
PLMPermanentRemovalJob::PLMPermanentRemovalJob(QList<QUrl> urls, QObject *parent)
    : PLMJob(QStringLiteral("Delete"), runningTitleFor(urls.size()), parent)
    , m_urls(std::move(urls))
    , m_runningTitle(runningTitleFor(m_urls.size()))
{
}

void PLMPermanentRemovalJob::run()
{
    const qsizetype count = m_urls.size();
    const QPointer<PLMPermanentRemovalJob> job(this);
    PLMPermanentRemovalHooks hooks;
    hooks.isCancelled = cancelCheck();
    // Called on the worker after each URL that went, hence the captured copies instead of members
    // of the job.
    hooks.removed = [job, count, title = m_runningTitle](const QUrl &url, qsizetype removed) {
        // An item of the Trash goes with its record, whatever comes after.
        PLMTrashProvider::forgetTrashedURLs({url});
        PLMDispatch::async([job, count, title, removed] {
            if (job) {
                // Starts from 0.05 and ends at 1: with 4 items, the first gives 0.05 + 0.95 * 1 /
                // 4 = 0.2875.
                job->report({.fraction = 0.05 + 0.95 * double(removed) / double(count),
                             .items = quint64(removed),
                             .totalItems = quint64(count),
                             .title = title});
            }
        });
    };
    auto done = [this](PLMPermanentRemovalResult result) {
        m_result = std::move(result);
        // What went, also when the removal stopped part way.
        for (const QUrl &url : std::as_const(m_result.removed)) {
            addChangedFolders({PLMParentURL(url)});
        }
        // A cancel still passes its error to complete(); only the closing words differ.
        const bool cancelled = m_result.error && PLMErrorIsCancellation(*m_result.error);
        complete(m_result.error,
                 cancelled            ? QStringLiteral("Delete cancelled")
                     : m_result.error ? QStringLiteral("Delete failed")
                                      : QStringLiteral("Delete done"));
    };
    // The worker holds copies, the cancel check and a guarded way back.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.delete-permanently"))
        ->async([urls = m_urls, hooks, job, done = std::move(done)]() mutable {
            PLMPermanentRemovalResult result = PLMRemoveURLsPermanently(urls, hooks);
            PLMDispatch::async([job, done = std::move(done), result = std::move(result)]() mutable {
                // `done` holds a plain `this`, so it may run only after this test.
                if (job) {
                    done(std::move(result));
                }
            });
        });
}
