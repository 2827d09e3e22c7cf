// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/newitems/PLMCollectIntoFolderJob.h"

#include "core/PLMErrors.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMPathStatus.h"

#include <QFile>
#include <QPointer>
#include <QSet>

#include <cerrno>
#include <unistd.h>

// Gathers local items into a folder made for them, undoing its own work when a move fails. The
// first loop only looks and plans, filling the two path lists in step, so an error found there
// leaves the disk as it was. Only then is the folder made and each item moved by index, with a
// failure walking back over the moves already done. The job runs this on a worker with copies of
// its fields and returns to the main thread to store the new places and finish.
PLMResult<QList<QUrl>> PLMCollectSourcesIntoNewFolder(const QList<QUrl> &sources, const QUrl &folderURL)
{
    if (sources.isEmpty() || !folderURL.isLocalFile()) {
        return PLMError(PLMCollectNoValidItemsError, QStringLiteral("The folder operation has no valid local items."));
    }
    const QByteArray folder = PLMCleanLocalPathBytes(folderURL);
    // This look gives the taken-name error before the sources are examined. It does not reserve
    // the name, so the folder creation further down still has to handle EEXIST.
    if (PLMPathExists(folder)) {
        return PLMError(PLMCollectFolderExistsError, QStringLiteral("An item with that name already exists."));
    }
    QList<QByteArray> from;
    QList<QByteArray> to;
    QSet<QByteArray> taken;
    for (const QUrl &source : sources) {
        // A source that is not local gets an empty path and so ends in the same error as one that
        // has vanished.
        const QByteArray path = source.isLocalFile() ? PLMCleanLocalPathBytes(source) : QByteArray();
        const QByteArray name = PLMLocalFileNameBytes(source);
        if (path.isEmpty() || !PLMPathExists(path)) {
            const QString shown = name.isEmpty() ? QStringLiteral("A selected item") : QFile::decodeName(name);
            return PLMError(PLMCollectSourceUnavailableError,
                            QStringLiteral("%1 is no longer available. Nothing was moved.").arg(shown));
        }
        const QByteArray destination = folder + '/' + name;
        // The full destination bytes are compared, so /a/x.txt and /b/x.txt collected into /c/New
        // clash on /c/New/x.txt. The same source listed twice is caught here too.
        if (taken.contains(destination)) {
            return PLMError(PLMCollectDuplicateNameError,
                            QStringLiteral("More than one selected item would become %1. Nothing was moved.")
                                .arg(QFile::decodeName(name)));
        }
        taken.insert(destination);
        from.append(path);
        to.append(destination);
    }
    // mkdir, not a "create if missing": a folder made meanwhile is not ours.
    if (const int failure = PLMMakeFolder(folder, 0777); failure != 0) {
        if (failure == EEXIST) {
            return PLMError(PLMCollectFolderExistsError, QStringLiteral("An item with that name already exists."));
        }
        return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(folder), PLMFileAccess::Write);
    }
    for (qsizetype i = 0; i < from.size(); ++i) {
        PLMResult<void> moved = PLMMoveItemNoReplace(from[i], to[i]);
        if (moved) {
            continue;
        }
        PLMOptionalError rollback;
        // If the item at index 2 fails, index 1 is put back and then index 0. The first failure to
        // put one back ends the loop, leaving the remaining items in the new folder.
        for (qsizetype back = i - 1; back >= 0 && !rollback; --back) {
            rollback = PLMMoveItemNoReplace(to[back], from[back]).optionalError();
        }
        // rmdir removes only an empty folder, so anything another process has put there meanwhile
        // is kept and the refusal becomes the rollback error.
        if (!rollback && ::rmdir(folder.constData()) != 0) {
            rollback = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(folder), PLMFileAccess::Write);
        }
        return PLMFileHistoryFailure(moved.error(), rollback);
    }
    QList<QUrl> destinations;
    for (qsizetype i = 0; i < to.size(); ++i) {
        // The planning loop appends one entry per source or returns, so both lists share their
        // indexes. A source URL ending in a slash keeps that slash in its new place.
        const bool folderURL = sources[i].path().endsWith(u'/');
        destinations.append(PLMFileURLForPathBytes(folderURL ? to[i] + '/' : to[i]));
    }
    return destinations;
}

PLMCollectIntoFolderJob::PLMCollectIntoFolderJob(const QList<QUrl> &sources, const QUrl &folderURL, const QString &name)
    : PLMJob(QStringLiteral("Move"),
             QStringLiteral("Creating %1 and moving %2 item(s)").arg(name, QString::number(sources.size())))
    , m_sources(sources)
    , m_folderURL(folderURL)
{
    // The sources' folders lose items and the new folder's parent gains one, so all of them are
    // recorded as changed.
    for (const QUrl &source : sources) {
        addChangedFolders({PLMParentURL(source)});
    }
    addChangedFolders({PLMParentURL(folderURL)});
}

QString PLMCollectIntoFolderJob::runningTitle()
{
    return QStringLiteral("Creating folder…");
}

void PLMCollectIntoFolderJob::run()
{
    // The worker gets copies; what it moved comes back on the main thread,
    // while the job lives.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([sources = m_sources, folder = m_folderURL, job = QPointer<PLMCollectIntoFolderJob>(this)]() {
            PLMResult<QList<QUrl>> result = PLMCollectSourcesIntoNewFolder(sources, folder);
            PLMDispatch::async([job, result = std::move(result)] {
                // The job may be gone by now; the items stay where they were moved and only the
                // report is dropped.
                if (!job) {
                    return;
                }
                if (!result) {
                    job->complete(result.error(), QStringLiteral("Could not collect selection"));
                    return;
                }
                // The list is stored before completing, so whoever reacts to the end can already
                // read it.
                job->m_moved = *result;
                job->complete(std::nullopt, QStringLiteral("Folder created"));
            });
        });
}
