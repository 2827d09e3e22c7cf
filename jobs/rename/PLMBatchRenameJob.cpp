// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/rename/PLMBatchRenameJob.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMParentURL.h"

#include <future>
#include <system_error>
#include <utility>

namespace {

// The folders a plan changes, each once per run of items in it. An item
// directly in the folder of the one before is known by its path alone: the
// parent's URL is made only where the folder changes, since making it for
// each of many thousand items cost more than their renames' bookkeeping.
QList<QUrl> foldersOfPlan(const QList<PLMBatchRenameItem> &plan)
{
    QList<QUrl> folders;
    QString inFolder; // the last local folder's path and a slash; empty: none
    QString inHost;
    for (const PLMBatchRenameItem &item : plan) {
        for (const QUrl *url : {&item.sourceURL, &item.destinationURL}) {
            if (!inFolder.isEmpty() && url->isLocalFile() && url->host() == inHost) {
                const QString path = url->path();
                if (path.size() > inFolder.size() && path.startsWith(inFolder)
                    && path.indexOf(u'/', inFolder.size()) < 0) {
                    continue;
                }
            }
            const QUrl folder = PLMParentURL(*url);
            if (!folder.isEmpty() && (folders.isEmpty() || folders.constLast() != folder)) {
                folders.append(folder);
            }
            inFolder.clear();
            if (!folders.isEmpty() && folders.constLast().isLocalFile()) {
                inFolder = folders.constLast().path();
                inHost = folders.constLast().host();
                // The root's path has its slash already.
                if (!inFolder.endsWith(u'/')) {
                    inFolder += u'/';
                }
            }
        }
    }
    return folders;
}

QString items(qsizetype count)
{
    return QStringLiteral("%1 item%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

PLMBatchRenameJob::PLMBatchRenameJob(QList<PLMBatchRenameItem> plan, QObject *parent)
    : PLMJob(QStringLiteral("Rename"), runningTitle(plan.size()), parent), m_plan(std::move(plan))
{
    setCancellable(false);
}

QString PLMBatchRenameJob::runningTitle(qsizetype count)
{
    return QStringLiteral("Renaming %1").arg(items(count));
}

QString PLMBatchRenameJob::finishedTitle(qsizetype count)
{
    return QStringLiteral("Renamed %1").arg(items(count));
}

void PLMBatchRenameJob::run()
{
    // Everything that walks the plan runs on the worker: a plan of many
    // thousand items would hold up the GUI thread for tens of milliseconds.
    auto ended = m_lifetime.guard(
        [this](const PLMOptionalError &error, const QList<QUrl> &renamed, const QList<QUrl> &folders) {
            addChangedFolders(folders);
            m_renamed = renamed;
            complete(error, error ? QString() : finishedTitle(renamed.size()));
        });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([plan = m_plan, ended]() mutable {
        // The folders are found beside the renames, which wait on the disk,
        // so that the job costs no more than its renames.
        std::future<QList<QUrl>> walk;
        try {
            walk = std::async(std::launch::async, [&plan] { return foldersOfPlan(plan); });
        } catch (const std::system_error &) {
        }
        const PLMResult<void> applied = PLMBatchRenameEngine::applyPlan(plan);
        const QList<QUrl> folders = walk.valid() ? walk.get() : foldersOfPlan(plan);
        PLMOptionalError error;
        QList<QUrl> renamed;
        if (applied) {
            renamed.reserve(plan.size());
            // Read only: the window's model shares the plan, and a write
            // access would copy every item.
            for (const PLMBatchRenameItem &item : std::as_const(plan)) {
                renamed.append(item.destinationURL);
            }
        } else {
            error = applied.error();
        }
        PLMDispatch::async([ended, error, renamed, folders]() mutable { ended(error, renamed, folders); });
    });
}
