// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMExtractionJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchivePasswordError.h"

namespace {

// Extracts a list of archives strictly one after another. extractNext sends the archive at m_next
// to the job's serial queue, the outcome is posted back to ended, and ended moves the index on and
// calls extractNext again, until finish reports the end. The counters and the index change only in
// ended, not on the worker, which works with copies.
QString fileNameOf(const QUrl &url)
{
    return QString::fromUtf8(PLMLocalFileNameBytes(url));
}

QString pathOf(const QUrl &url)
{
    return QString::fromUtf8(PLMCleanLocalPathBytes(url));
}

} // namespace

PLMExtractionJob::PLMExtractionJob(QList<QUrl> archives, QUrl destination, bool folderPerArchive, QObject *parent)
    : PLMJob(QStringLiteral("Extract"), runningTitle(), parent)
    , m_archives(std::move(archives))
    , m_destination(std::move(destination))
    , m_folderPerArchive(folderPerArchive)
{
}

// Called while the base class is being constructed, so it must not depend on members.
QString PLMExtractionJob::runningTitle()
{
    return QStringLiteral("Extracting archives");
}

void PLMExtractionJob::run()
{
    addChangedFolders({m_destination});
    // Archives may sit on a mount that stops answering: the job's own queue.
    m_queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.extract"));
    report({.fraction = 0, .title = runningTitle()});
    extractNext();
}

void PLMExtractionJob::extractNext()
{
    // An empty list ends here at once, as does a cancel made between two archives or during a
    // password prompt.
    if (m_next >= m_archives.size() || isCancelled()) {
        finish();
        return;
    }
    const QUrl archive = m_archives.at(m_next);
    // The folder hoped for; if that name is taken by something else, a note logged later gives the
    // numbered one.
    const QString shownDestination = m_folderPerArchive
        ? pathOf(PLMChildFileURL(m_destination, PLMExtractionFolderName(PLMLocalFileNameBytes(archive))))
        : pathOf(m_destination);
    Q_EMIT logged(QStringLiteral("extract %1 -> %2").arg(fileNameOf(archive), shownDestination));
    auto back = m_lifetime.guard([this](const PLMArchiveExtractionOutcome &outcome) { ended(outcome); });
    m_queue->async([archive, destination = m_destination, perArchive = m_folderPerArchive, token = cancellation(),
                    back = std::move(back)]() mutable {
        PLMArchiveExtractionOutcome outcome = PLMExtractArchiveIntoFolder(archive, destination, perArchive, &token);
        PLMDispatch::async([back = std::move(back), outcome = std::move(outcome)]() mutable { back(outcome); });
    });
}

void PLMExtractionJob::ended(const PLMArchiveExtractionOutcome &outcome)
{
    const QUrl archive = m_archives.at(m_next);
    const bool cancelled = isCancelled() || (outcome.error && PLMErrorIsCancellation(*outcome.error));
    if (outcome.error && !cancelled && !m_passwordAsked && m_passwordPrompt
        && PLMListErrorAsksForArchivePassword(*outcome.error)) {
        // Asked once for this archive; the answer is tried once.
        m_passwordAsked = true;
        m_passwordPrompt(archive, m_lifetime.guard([this, outcome](bool given) {
            if (given) {
                extractNext();
            } else {
                ended(outcome);
            }
        }));
        return;
    }
    m_next += 1;
    // Reset with each step, so the next archive may ask for its own password.
    m_passwordAsked = false;
    // A cancelled archive counts neither as finished nor as failed.
    if (cancelled) {
        finish();
        return;
    }
    m_finished += 1;
    if (outcome.error) {
        m_failed += 1;
    } else {
        m_created.append(outcome.created);
    }
    for (const QString &note : outcome.notes) {
        Q_EMIT logged(note);
    }
    if (outcome.error) {
        Q_EMIT logged(QStringLiteral("%1: %2").arg(fileNameOf(archive), outcome.error->localizedDescription()));
    }
    Q_EMIT archiveEnded();
    // Failed archives count as progress too: one of four ended gives 0.25. The list cannot be
    // empty here, as an archive has just ended.
    report({.fraction = double(m_finished) / double(m_archives.size()),
            .items = m_finished,
            .totalItems = quint64(m_archives.size()),
            .title = runningTitle()});
    extractNext();
}

void PLMExtractionJob::finish()
{
    if (isCancelled()) {
        complete(std::nullopt, QString());
    } else {
        // Failed archives do not make the job itself fail: it completes without an error and only
        // the text differs.
        complete(std::nullopt,
                 m_failed == 0 ? QStringLiteral("Extraction complete")
                               : QStringLiteral("Extraction finished with errors"));
    }
}
