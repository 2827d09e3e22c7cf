// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMArchiveExtractionJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTreeRemoval.h"
#include "platform/PLMTreeWalk.h"
#include "providers/PLMArchiveProvider.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The names in a local folder, as bytes; empty when it cannot be read.
QSet<QByteArray> entryNames(const QByteArray &folder)
{
    // Copies entries out of an archive into a local folder as a job and, for a move, deletes them
    // from the archive afterwards. The worker block in run() finds out what was made by reading
    // the folder's names before and after the extraction and taking the difference, so the first
    // reading has to come before anything is written. An Outcome carries the result back through
    // PLMDispatch::async to `done`, which alone touches the job's members. An unreadable folder
    // gives an empty set here, the same as an empty folder.
    const std::optional<std::vector<QByteArray>> names = PLMFolderEntryNamesAt(folder);
    return names ? QSet<QByteArray>(names->cbegin(), names->cend()) : QSet<QByteArray>();
}

// What an extraction made in `folder`: the names that were not there before,
// in entry order where the entry kept its name, the rest after them.
QList<QUrl> createdItems(const QUrl &folder, const QSet<QByteArray> &before, const QList<QUrl> &entries)
{
    const QByteArray path = PLMCleanLocalPathBytes(folder);
    // With a.txt there before and a.txt and b.txt there now, b.txt is what was made.
    QSet<QByteArray> made = entryNames(path) - before;
    QList<QUrl> result;
    for (const QUrl &entry : entries) {
        const QByteArray name
            = PLMSafeFileName(PLMArchiveProvider::entryPathForArchiveURL(entry).section(u'/', -1)).toUtf8();
        // remove() both tests for the name and takes it out, so two entries with the same last
        // component do not list one item twice, and what is left over is the rest.
        if (made.remove(name)) {
            result.append(PLMChildFileURL(folder, name));
        }
    }
    QList<QByteArray> rest(made.begin(), made.end());
    // A QSet has no dependable order; sorting makes the result the same each time.
    std::sort(rest.begin(), rest.end());
    for (const QByteArray &name : rest) {
        result.append(PLMChildFileURL(folder, name));
    }
    return result;
}

// What the worker hands back. `created` is emptied after a failed or cancelled extraction, but
// stays filled when just the deletion at the end of a move failed, because the copies are then
// complete.
struct Outcome {
    PLMOptionalError error;
    QList<QUrl> created;
    bool cancelled = false;
};

} // namespace

PLMArchiveExtractionJob::PLMArchiveExtractionJob(QList<QUrl> entries, QUrl folder, PLMCopyMoveOperation operation,
                                                 QObject *parent)
    : PLMJob(QStringLiteral("Extract"), QString(), parent)
    , m_entries(std::move(entries))
    , m_folder(std::move(folder))
    , m_move(operation == PLMCopyMoveOperation::Move)
{
}

QString PLMArchiveExtractionJob::runningTitle() const
{
    if (m_move) {
        return QStringLiteral("Moving archive items");
    }
    return QStringLiteral("Extracting %1 archive item%2")
        .arg(m_entries.size())
        .arg(m_entries.size() == 1 ? QString() : QStringLiteral("s"));
}

void PLMArchiveExtractionJob::run()
{
    // Runs after the worker has finished, when the job may already be gone; the QPointer is then
    // null and the outcome is dropped.
    auto done = [job = QPointer<PLMArchiveExtractionJob>(this)](const Outcome &outcome) {
        if (!job) {
            return;
        }
        const bool failed = outcome.error.has_value() || outcome.cancelled;
        job->m_created = outcome.created;
        QList<QUrl> folders{job->m_folder};
        // A copy leaves the archive as it was, so the entries' folders count as changed for a move
        // alone.
        if (job->m_move) {
            for (const QUrl &entry : std::as_const(job->m_entries)) {
                if (const QUrl folder = PLMParentURL(entry); !folders.contains(folder)) {
                    folders.append(folder);
                }
            }
        }
        job->addChangedFolders(folders);
        const QString title = outcome.cancelled ? QStringLiteral("Archive transfer cancelled")
            : job->m_move ? (failed ? QStringLiteral("Archive move failed") : QStringLiteral("Archive move complete"))
                          : (failed ? QStringLiteral("Archive copy failed") : QStringLiteral("Archive copy complete"));
        // The worker may report an error along with a cancel; it is left out here so that the
        // cancel does not look like a failure.
        job->complete(outcome.cancelled ? PLMOptionalError() : outcome.error, title);
    };
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-transfer"))
        ->async([entries = m_entries, folder = m_folder, move = m_move, token = cancellation(),
                 done = std::move(done)]() mutable {
            Outcome outcome;
            // Must be read before the extraction: a name missing from this set is later taken for
            // something the job made, and is removed if the job fails.
            const QSet<QByteArray> before = entryNames(PLMCleanLocalPathBytes(folder));
            const PLMResult<void> extracted = PLMArchiveProvider::extractArchiveEntryURLs(entries, folder, &token);
            outcome.created = createdItems(folder, before, entries);
            // A cancel shows either in the token or as an error that means cancellation. One that
            // arrives after the last entry was written still counts, and the finished items are
            // removed below.
            outcome.cancelled = token.isCancelled() || (!extracted && PLMErrorIsCancellation(extracted.error()));
            if (!extracted || outcome.cancelled) {
                // Nothing half-made stays behind; the entries were not touched.
                for (const QUrl &url : std::as_const(outcome.created)) {
                    (void)PLMRemoveTree(PLMCleanLocalPathBytes(url));
                }
                outcome.created.clear();
                if (!extracted) {
                    outcome.error = extracted.error();
                }
            } else if (move) {
                if (PLMResult<void> deleted = PLMArchiveProvider::deleteEntries(entries); !deleted) {
                    outcome.error = deleted.error();
                }
            }
            PLMDispatch::async([done = std::move(done), outcome = std::move(outcome)]() mutable { done(outcome); });
        });
}
