// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/PLMJob.h"

#include "jobs/PLMStatusTaskIdentifier.h"
#include "platform/PLMDispatch.h"

#include <algorithm>

// Runs the shared life of a job: start, progress, questions, child programs, cancel and one end.
// Workers call in from other threads, and their reports and ends are queued to the main thread,
// where the signals go out. Cancel state and adopted programs sit in a shared block that the job's
// copied callbacks hold too, so these still work once the job is deleted. The first complete()
// decides the end; its delivery emits the changed folders, then finished.
double PLMJobProgress::shownFraction() const
{
    double shown = 0;
    // Zero counts as set; only a negative fraction falls through. With -1, 50 of 200 bytes and 3
    // of 4 items, the bytes win and 0.25 is shown.
    if (fraction >= 0) {
        shown = fraction;
    } else if (totalBytes > 0) {
        shown = double(bytes) / double(totalBytes);
    } else if (totalItems > 0) {
        shown = double(items) / double(totalItems);
    }
    return std::clamp(shown, 0.0, 1.0);
}

PLMJob::PLMJob(const QString &type, const QString &description, QObject *parent)
    : QObject(parent)
    , m_type(type)
    , m_description(description)
    , m_identifier(PLMStatusTaskIdentifier(type))
    , m_shared(std::make_shared<Shared>())
{
}

PLMJob::~PLMJob()
{
    // A job deleted before its end (its window went) takes its programs
    // with it.
    if (m_finished) {
        m_shared->gone.store(true);
    } else {
        // Goes round cancel(), so the programs end here even when the job is not cancellable.
        m_shared->endChildren(m_shared->gone);
        m_shared->token.cancel();
    }
}

bool PLMJob::Shared::adopt(const std::shared_ptr<PLMLongRunningProcess> &process)
{
    {
        const std::lock_guard guard(lock);
        if (!cancelled.load() && !gone.load()) {
            children.push_back(process);
            return true;
        }
    }
    process->terminate();
    return false;
}

void PLMJob::Shared::endChildren(std::atomic<bool> &mark)
{
    std::vector<std::shared_ptr<PLMLongRunningProcess>> ending;
    {
        const std::lock_guard guard(lock);
        mark.store(true);
        ending.swap(children);
    }
    // Terminates outside the lock, so a worker in adopt() need not wait for it; the swap left the
    // list empty, so a second call ends nothing twice.
    for (const std::shared_ptr<PLMLongRunningProcess> &process : ending) {
        process->terminate();
    }
}

void PLMJob::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    run();
}

void PLMJob::cancel()
{
    if (!m_cancellable.load()) {
        return;
    }
    m_shared->endChildren(m_shared->cancelled);
    m_shared->token.cancel();
}

bool PLMJob::isCancelled() const
{
    return cancelCheck()();
}

std::function<bool()> PLMJob::cancelCheck() const
{
    return [shared = m_shared] { return shared->cancelled.load() || shared->gone.load(); };
}

void PLMJob::report(const PLMJobProgress &progress)
{
    PLMDispatch::async(m_lifetime.guard([this, progress] {
        if (!m_finished) {
            Q_EMIT progressed(progress);
        }
    }));
}

void PLMJob::complete(const PLMOptionalError &error, const QString &title)
{
    // The exchange lets one caller through even when two threads end the job together.
    if (m_completing.exchange(true)) {
        return;
    }
    PLMDispatch::async(m_lifetime.guard([this, error, title] { deliverEnd(error, title); }));
}

void PLMJob::deliverEnd(const PLMOptionalError &error, const QString &title)
{
    m_finished = true;
    // Read at delivery, so a cancel that comes after complete() but before this still marks the
    // end cancelled and drops its error.
    const bool cancelled = isCancelled();
    Q_EMIT changedFoldersSettled(m_changedFolders);
    Q_EMIT finished(cancelled ? PLMOptionalError() : error, title, cancelled);
    if (!parent()) {
        deleteLater();
    }
}

void PLMJob::ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer)
{
    if (!m_questions) {
        // The default answer is a refusal, and it arrives before ask() returns.
        answer({});
        return;
    }
    m_questions->ask(question,
                     m_lifetime.guard([answer = std::move(answer)](const PLMJobAnswer &given) { answer(given); }));
}

void PLMJob::addChangedFolders(const QList<QUrl> &folders)
{
    for (const QUrl &folder : folders) {
        // Keeps first-seen order: A, B, A is stored as A, B.
        if (!m_changedFolderSet.contains(folder)) {
            m_changedFolderSet.insert(folder);
            m_changedFolders.append(folder);
        }
    }
}

void PLMJob::adoptChildProcess(std::shared_ptr<PLMLongRunningProcess> process)
{
    if (!m_shared->adopt(process)) {
        return;
    }
    PLMDispatch::async(m_lifetime.guard([this, process = std::move(process)] {
        if (!m_finished) {
            Q_EMIT childProcessStarted(process);
        }
    }));
}

std::function<void(std::shared_ptr<PLMLongRunningProcess>)> PLMJob::childAdopter()
{
    auto announce = m_lifetime.guard([this](const std::shared_ptr<PLMLongRunningProcess> &process) {
        if (!m_finished) {
            Q_EMIT childProcessStarted(process);
        }
    });
    // Captures no bare job pointer: adoption needs only the shared block, and the announcement is
    // guarded.
    return [shared = m_shared, announce](std::shared_ptr<PLMLongRunningProcess> process) {
        if (shared->adopt(process)) {
            PLMDispatch::async([announce, process = std::move(process)]() mutable { announce(process); });
        }
    };
}
