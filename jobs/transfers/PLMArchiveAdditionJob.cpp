// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMArchiveAdditionJob.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "providers/PLMArchiveProvider.h"

#include <QPointer>
#include <QSet>

namespace {

// Adds local files to an archive folder as a job, asking first when names there are already taken.
// run() has takenNames count on the archive queue, then either asks or goes straight to add(),
// which queues the addition and, for staged entries, the deletion after it. Both outcomes, and
// every early stop, finish in end(). The queued blocks work on copies of the lists and touch the
// job only after coming back through PLMDispatch::async, behind a QPointer that is null once the
// job is gone.
PLMDispatchQueueRef archiveQueue()
{
    return PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-transfer"));
}

// How many of `localURLs` the archive folder holds by name already.
PLMResult<quint64> takenNames(const QList<QUrl> &localURLs, const QUrl &folder)
{
    // Hidden entries are listed too, because they can be replaced like the others.
    PLMResult<PLMItemList> listing = PLMArchiveProvider::listFolder(folder, PLMHiddenItems::Show);
    if (!listing) {
        return listing.error();
    }
    QSet<QString> names;
    for (const PLMItemRef &item : *listing) {
        names.insert(item->name);
    }
    quint64 taken = 0;
    for (const QUrl &url : localURLs) {
        // Only names directly in the folder are compared, and each source counts by itself.
        // Sources a.txt and b.txt against a folder with a.txt and c.txt give 1; two sources both
        // called a.txt would give 2.
        taken += names.contains(QString::fromUtf8(PLMLocalFileNameBytes(url))) ? 1 : 0;
    }
    return taken;
}

} // namespace

PLMJobQuestion PLMOverwriteCountQuestion(quint64 count, const QString &action)
{
    PLMJobQuestion question;
    question.kind = PLMJobQuestionKind::Consent;
    question.text = QStringLiteral("Items already exist at the destination");
    question.detail
        = QStringLiteral("The destination already contains %1 %2. Existing folders will merge. Same-name files, "
                         "including files inside merged folders, will be replaced during this %3. Continue?")
              .arg(count)
              .arg(count == 1 ? QStringLiteral("selected name") : QStringLiteral("selected names"), action.toLower());
    return question;
}

PLMArchiveAdditionJob::PLMArchiveAdditionJob(QList<QUrl> localURLs, QList<QUrl> entriesToDelete, QUrl folder,
                                             PLMCopyMoveOperation operation, Start start, QObject *parent)
    : PLMJob(QStringLiteral("Archive"), QString(), parent)
    , m_localURLs(std::move(localURLs))
    , m_entriesToDelete(std::move(entriesToDelete))
    , m_folder(std::move(folder))
    , m_move(operation == PLMCopyMoveOperation::Move)
    , m_start(start)
{
}

QString PLMArchiveAdditionJob::runningTitle() const
{
    if (m_start == Start::Paste) {
        return QStringLiteral("Pasting items into archive");
    }
    return m_move ? QStringLiteral("Moving items into archive") : QStringLiteral("Copying items into archive");
}

void PLMArchiveAdditionJob::run()
{
    const bool paste = m_start == Start::Paste;
    const QString action = paste ? QStringLiteral("Paste") : m_move ? QStringLiteral("Move") : QStringLiteral("Copy");
    auto counted = [job = QPointer<PLMArchiveAdditionJob>(this), paste, action](PLMResult<quint64> count) {
        if (!job) {
            return;
        }
        // A paste asks about nothing when the count fails; the addition
        // then says what is wrong.
        if (!count && !paste) {
            job->end(count.error(), false);
            return;
        }
        // A failed count gets this far only for a paste and is taken as zero, which leads to add()
        // without a question.
        const quint64 taken = count ? *count : 0;
        if (taken == 0) {
            job->add();
            return;
        }
        job->ask(PLMOverwriteCountQuestion(taken, action), [job](const PLMJobAnswer &answer) {
            if (!job) {
                return;
            }
            if (!answer.accepted) {
                // Declining ends the job as cancelled, without an error; this flag is what lets a
                // caller tell it from an ordinary cancel.
                job->m_declined = true;
                job->end(std::nullopt, true);
                return;
            }
            job->add();
        });
    };
    archiveQueue()->async([localURLs = m_localURLs, folder = m_folder, counted = std::move(counted)]() mutable {
        PLMResult<quint64> count = takenNames(localURLs, folder);
        PLMDispatch::async([counted = std::move(counted), count = std::move(count)]() mutable { counted(count); });
    });
}

void PLMArchiveAdditionJob::add()
{
    // A cancel may have come during the count or while the question was open, so it is looked at
    // again before anything is queued.
    if (isCancelled()) {
        end(std::nullopt, true);
        return;
    }
    auto added = [job = QPointer<PLMArchiveAdditionJob>(this)](PLMOptionalError error, bool cancelled) {
        if (job) {
            job->end(error, cancelled);
        }
    };
    archiveQueue()->async([localURLs = m_localURLs, entries = m_entriesToDelete, folder = m_folder, move = m_move,
                           cancelled = cancelCheck(), added = std::move(added)]() mutable {
        PLMOptionalError error;
        // Read once, when the block gets its turn on the queue. A cancel after this point neither
        // stops the addition nor alters the outcome, since `stopped` is what goes back to end().
        const bool stopped = cancelled();
        if (!stopped) {
            if (PLMResult<void> result
                = PLMArchiveProvider::addFileURLs(localURLs, folder, move && entries.isEmpty(), true);
                !result) {
                error = result.error();
            } else if (!entries.isEmpty()) {
                // Staged entries leave their archive only once the target
                // holds them.
                error = PLMArchiveProvider::deleteEntries(entries).optionalError();
            }
        }
        PLMDispatch::async(
            [added = std::move(added), error = std::move(error), stopped]() mutable { added(error, stopped); });
    });
}

// Every way out of the job comes through here, so the changed folders and the closing title are
// settled in one place.
void PLMArchiveAdditionJob::end(const PLMOptionalError &error, bool cancelled)
{
    const bool failed = error.has_value() || cancelled;
    m_added = !failed;
    // The archive folder, and where a move's sources were, whatever happened.
    QList<QUrl> folders{m_folder};
    // A plain move changes the folders of the local files; otherwise the folders of the entries
    // are named, and for a copy with no entries nothing is added to m_folder. Moving /a/x and /a/y
    // adds /a once.
    for (const QUrl &url : m_move &&m_entriesToDelete.isEmpty() ? m_localURLs : m_entriesToDelete) {
        if (const QUrl folder = PLMParentURL(url); !folders.contains(folder)) {
            folders.append(folder);
        }
    }
    addChangedFolders(folders);
    QString title;
    if (cancelled) {
        title = QStringLiteral("Archive transfer cancelled");
    } else if (m_start == Start::Paste) {
        title = failed ? QStringLiteral("Archive paste failed") : QStringLiteral("Archive paste complete");
    } else if (m_move) {
        title = failed ? QStringLiteral("Archive move failed") : QStringLiteral("Archive move complete");
    } else {
        title = failed ? QStringLiteral("Archive copy failed") : QStringLiteral("Archive copy complete");
    }
    // A cancel is told by the title and the missing error, so any error passed along with it is
    // dropped.
    complete(cancelled ? PLMOptionalError() : error, title);
}
