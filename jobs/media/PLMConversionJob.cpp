// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/media/PLMConversionJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTrash.h"

#include <algorithm>
#include <mutex>

namespace {

// The Trash records each item for restoring; one move at a time.
std::mutex &trashLock()
{
    // A function-local static gives one mutex for the whole process, so workers of different jobs
    // also wait for each other here. The per-file serial queues alone would not keep their moves
    // apart.
    static std::mutex lock;
    return lock;
}

QString fileNameOf(const QUrl &url)
{
    // For log text only: bytes that are not valid UTF-8 become replacement characters, so the
    // result must not be used to find the file again.
    return QString::fromUtf8(PLMLocalFileNameBytes(url));
}

} // namespace

// The limit is read from m_request, not from the parameter, which has been moved from by then.
// This works because m_request is declared before m_limit and so is initialized first.
PLMConversionJob::PLMConversionJob(PLMConversionJobRequest request,
                                   std::shared_ptr<PLMConversionDestinations> destinations,
                                   std::function<std::optional<QString>()> ffmpegPath, QObject *parent)
    : PLMJob(QStringLiteral("Convert"), runningTitle(), parent)
    , m_request(std::move(request))
    , m_destinations(std::move(destinations))
    , m_ffmpegPath(std::move(ffmpegPath))
    , m_limit(PLMConversionsAtOnce(m_request.formatID))
{
}

QString PLMConversionJob::runningTitle()
{
    return QStringLiteral("Converting");
}

// With one file finished and two running at 0.5 and 0.25 this gives 1.75. A file moves from the
// fractions to m_completed in fileDone, so it is not counted twice.
double PLMConversionJob::doneAmount() const
{
    double running = 0;
    for (const double fraction : m_fractions) {
        running += fraction;
    }
    return double(m_completed) + running;
}

void PLMConversionJob::run()
{
    addChangedFolders({m_request.folder});
    if (m_request.sources.isEmpty()) {
        complete(std::nullopt, QStringLiteral("Conversion complete"));
        return;
    }
    report({.fraction = 0, .title = runningTitle()});
    // startNext raises both m_running and m_next, which ends the loop. With a limit of 4 and 10
    // sources, four start here and fileDone starts the rest, one for each file that ends.
    while (m_running < m_limit && m_next < m_request.sources.size()) {
        startNext();
    }
}

// Callers check that a source is waiting before they call; the index taken here identifies the
// file in both callbacks and in m_fractions.
void PLMConversionJob::startNext()
{
    const qsizetype index = m_next++;
    m_running += 1;
    m_fractions.insert(index, 0);
    const QUrl source = m_request.sources.at(index);
    PLMConversionRequest request{source, m_request.folder, m_request.formatID, m_request.quality, m_request.options};
    // Both callbacks go through m_lifetime because a worker may still be busy when the job object
    // goes away.
    auto progress = m_lifetime.guard([this, index](const PLMConversionReport &report) { fileProgress(index, report); });
    auto ended = m_lifetime.guard([this, index](const PLMConversionOutcome &outcome) { fileDone(index, outcome); });
    PLMConversionHooks hooks;
    hooks.destinations = m_destinations.get();
    hooks.ffmpegPath = m_ffmpegPath;
    // Called on the worker, so the report is copied and handed over by PLMDispatch::async; the
    // job's counters have no lock and must not be touched from the worker.
    hooks.progress = [progress](const PLMConversionReport &report) {
        PLMDispatch::async([progress, report]() mutable { progress(report); });
    };
    // A worker of its own: the conversion blocks on its engine.
    PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.convert"));
    // The closure holds the shared destinations as well, since hooks carries a plain pointer to
    // them that must stay valid until the conversion returns.
    queue->async([request, hooks, ended = std::move(ended), destinations = m_destinations, token = cancellation(),
                  trash = m_request.deleteSources]() mutable {
        // Points at the closure's own copy of the token, which lives as long as the conversion
        // does; it can't be set before the copy exists.
        hooks.cancellation = &token;
        const PLMConversionOutcome outcome = PLMConvertURL(request, hooks);
        // A cancel that comes after the output got its name still keeps the source out of the
        // Trash, though the file counts as converted.
        if (outcome.success && trash && !token.isCancelled()) {
            const std::lock_guard guard(trashLock());
            // A source that stays where it is changes nothing else.
            (void)PLMTrashItemAtURL(request.source);
        }
        PLMDispatch::async([ended = std::move(ended), outcome]() mutable { ended(outcome); });
    });
}

void PLMConversionJob::fileProgress(qsizetype index, const PLMConversionReport &report)
{
    // A report can arrive after its file ended; without this test the assignment below would
    // insert the index again and the share would be counted twice.
    if (!m_fractions.contains(index) || isCancelled()) {
        return;
    }
    // The cap at 0.99 leaves the last step to fileDone, so a file whose engine reports 1.0 does
    // not look finished before its output is in place.
    m_fractions[index] = std::clamp(report.fraction, 0.0, 0.99);
    Q_EMIT logged(report.message);
    reportShare();
}

void PLMConversionJob::reportShare()
{
    PLMJobProgress progress;
    // The divisor is not zero, because run() completes at once without sources and starts no file.
    // With a done amount of 1.75 out of 4 the share is 0.4375.
    progress.fraction = doneAmount() / double(m_request.sources.size());
    progress.items = m_completed;
    progress.totalItems = quint64(m_request.sources.size());
    progress.title = runningTitle();
    report(progress);
}

void PLMConversionJob::fileDone(qsizetype index, const PLMConversionOutcome &outcome)
{
    m_running -= 1;
    m_fractions.remove(index);
    const bool cancelled = isCancelled();
    // After a cancel a file that still succeeded is counted and listed, while one that was stopped
    // is not counted as failed.
    if (!cancelled || outcome.success) {
        m_completed += 1;
        if (outcome.success) {
            if (!outcome.created.isEmpty()) {
                m_created.append(outcome.created);
            }
            if (m_request.deleteSources) {
                addChangedFolders({m_request.sources.at(index).adjusted(QUrl::RemoveFilename)});
            }
        } else {
            m_failed += 1;
        }
        if (outcome.error && !PLMErrorIsCancellation(*outcome.error)) {
            // Files run side by side: the line names its file.
            Q_EMIT logged(QStringLiteral("%1: %2").arg(fileNameOf(m_request.sources.at(index)),
                                                       outcome.error->localizedDescription()));
        }
        Q_EMIT fileEnded();
        reportShare();
    }
    // The freed place is refilled before the test for the end, so m_running reaches zero only when
    // nothing is left to start or the job was cancelled.
    if (!cancelled && m_next < m_request.sources.size()) {
        startNext();
    }
    // After a cancel the job waits for the running workers to report back before it completes,
    // even though sources are still waiting.
    if (m_running == 0 && (cancelled || m_next >= m_request.sources.size())) {
        if (cancelled) {
            complete(std::nullopt, QString());
        } else {
            complete(std::nullopt,
                     m_failed == 0 ? QStringLiteral("Conversion complete")
                                   : QStringLiteral("Conversion finished with errors"));
        }
    }
}
