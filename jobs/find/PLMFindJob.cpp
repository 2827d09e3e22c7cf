// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/find/PLMFindJob.h"

#include <QPointer>

// Carries a Find search, or a piece of work on found items, off the main queue and brings its
// result back as the end of a job. The search job hands its queue a closure holding copies of all
// it needs, so the walk can outlive the job. Progress and the end return through
// PLMDispatch::async, where a guarded pointer tells whether the job still exists. The shared
// search state carries the counts and the cancel flag between the two sides. The items job takes
// the same route with one outcome in place of running counts.
PLMFindJob::PLMFindJob(PLMFindParameters parameters, std::shared_ptr<PLMFindSearchState> state, PLMFindSources sources,
                       PLMFindSearchEvents events, PLMDispatchQueueRef queue, std::function<bool()> begin,
                       std::function<void()> walked, QObject *parent)
    : PLMJob(QStringLiteral("Find"), QStringLiteral("Searching"), parent)
    , m_parameters(std::move(parameters))
    , m_state(std::move(state))
    , m_sources(std::move(sources))
    , m_events(std::move(events))
    , m_queue(std::move(queue))
    , m_begin(std::move(begin))
    , m_walked(std::move(walked))
{
}

PLMFindJob::~PLMFindJob()
{
    // Gone before its end (its window closed): the walk stops, while the
    // handler is still registered.
    if (!isFinished()) {
        cancel();
    }
}

QString PLMFindJob::runningTitle()
{
    return QStringLiteral("Searching...");
}

QString PLMFindJob::endText(bool stopped, quint64 matched, quint64 scanned)
{
    return QStringLiteral("%1. %2 result(s), %3 item(s) scanned.")
        .arg(stopped ? QStringLiteral("Stopped") : QStringLiteral("Done"))
        .arg(matched)
        .arg(scanned);
}

void PLMFindJob::run()
{
    // A cancel stops this search's walk; one that comes after a newer
    // search began leaves that one alone.
    m_stop = cancellation().onCancel([state = m_state, generation = m_parameters.generation] {
        // The state is shared by successive searches, so its generation tells whose walk a cancel
        // would reach.
        if (state->generation.load() == generation) {
            state->cancel();
        }
    });
    // The counts reach the task at most once per turn of the main queue.
    const QPointer<PLMFindJob> job(this);
    auto queued = std::make_shared<std::atomic<bool>>(false);
    PLMFindSearchEvents events = m_events;
    events.progress = [shown = m_events.progress, job, queued, state = m_state](quint64 scanned, quint64 matched) {
        if (shown) {
            shown(scanned, matched);
        }
        // Only the call that turns the flag from false to true posts an update; until that one
        // runs, further calls add nothing to the queue.
        if (queued->exchange(true)) {
            return;
        }
        PLMDispatch::async([job, queued, state] {
            // Cleared before the counts are read: progress that arrives during the report then
            // posts another update instead of being lost.
            queued->store(false);
            if (job) {
                PLMJobProgress progress;
                progress.items = state->scannedCount.load();
                progress.title = QStringLiteral("Searching... %1 scanned, %2 found")
                                     .arg(progress.items)
                                     .arg(state->matchedCount.load());
                job->report(progress);
            }
        });
    };
    m_queue->async([parameters = m_parameters, state = m_state, sources = m_sources, events = std::move(events),
                    begin = m_begin, after = m_walked, job] {
        // Without a begin function the walk goes ahead; when begin returns false, neither the
        // search nor the walked function runs.
        const bool walked = !begin || begin();
        if (walked) {
            PLMFindRunSearch(parameters, state, sources, events);
            if (after) {
                after();
            }
        }
        // Read here on the search's queue, right after the walk, so the closing text uses the
        // numbers as this walk left them.
        const bool stopped = state->cancelled.load();
        const quint64 matched = state->matchedCount.load();
        const quint64 scanned = state->scannedCount.load();
        PLMDispatch::async([job, walked, stopped, matched, scanned] {
            if (!job) {
                return;
            }
            if (stopped) {
                // Stopped from the window: the job ends cancelled too.
                job->cancel();
            }
            job->complete(std::nullopt,
                          walked ? endText(stopped, matched, scanned)
                                 : QStringLiteral("Choose a valid search root folder."));
        });
    });
}

PLMFindItemsJob::PLMFindItemsJob(const QString &type, const QString &description,
                                 std::function<PLMFindItemsOutcome()> work, QObject *parent)
    : PLMJob(type, description, parent), m_work(std::move(work))
{
}

void PLMFindItemsJob::run()
{
    const QPointer<PLMFindItemsJob> job(this);
    PLMDispatch::globalQueue()->async([work = m_work, job] {
        PLMFindItemsOutcome outcome = work();
        PLMDispatch::async([job, outcome = std::move(outcome)]() mutable {
            if (!job) {
                return;
            }
            // Stored before complete(), since outcome() is to be valid once the job has ended.
            job->m_outcome = std::move(outcome);
            job->addChangedFolders(job->m_outcome.changedFolders);
            job->complete(std::nullopt, job->m_outcome.title);
        });
    });
}
