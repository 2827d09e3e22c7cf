// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferEngine.h"

#include "core/PLMMountDetection.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMTrash.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMLocalPath.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "transfer/PLMTransferHistory.h"
#include "transfer/PLMTransferSnapshot.h"
#include "transfer/PLMTransferTask.h"
#include "transfer/private/PLMLocalTransferWork.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <chrono>

#include <sys/stat.h>

namespace {

// Runs local copies, moves and deletes on worker threads and reports them through signals on the
// engine's thread. Each enqueue call creates its tasks, saves them, ties them to one job and then
// queues them; a worker takes each through capture, work and a final state. Every state change
// goes out through publishLocked, which stamps, saves and emits, and the last finished task of a
// job announces its changed folders. The engine's mutex guards the lists, the queue and the
// configuration, while each task's own mutex guards its fields.
constexpr qint64 kPublishIntervalMs = 150;
// How often a running task is published again even when no bytes have been reported.
constexpr auto kHeartbeatInterval = std::chrono::seconds(1);

QString cancelledText()
{
    return QStringLiteral("Cancelled");
}

QUrl itemIn(const QUrl &directory, const QUrl &source)
{
    return PLMChildFileURL(directory, PLMLocalFileNameBytes(source));
}

// The folder holding `item`; empty for a non-file URL. Paths only.
QUrl folderOf(const QUrl &item)
{
    return PLMFileURLFromBytes(PLMLocalParentPathBytes(item));
}

} // namespace

// Shared by all tasks of one enqueue call, and kept alive by their pointers to it. Once workers
// run, its fields are touched under its mutex, which is taken after the task's own.
struct PLMTransferJob {
    std::mutex mutex;
    PLMTransferFolderChange change;
    qsizetype unfinished = 0;

    // Keeps each folder once, so moving ten files out of one folder lists it once. An empty URL,
    // such as the folder of a missing trash location, adds nothing.
    void addFolder(const QUrl &folder)
    {
        if (!folder.isEmpty() && !change.folders.contains(folder)) {
            change.folders.append(folder);
        }
    }
};

PLMTransferEngineConfiguration PLMTransferEngineConfiguration::standard()
{
    PLMTransferEngineConfiguration configuration;
    configuration.databasePath = PLMTransferHistory::defaultDatabasePath();
    return configuration;
}

PLMTransferEngine &PLMTransferEngine::sharedEngine()
{
    // Never destroyed: tasks may still run while the process ends, and the
    // file system is safe then (only hidden temporaries are ever partial).
    static PLMTransferEngine *engine = new PLMTransferEngine(PLMTransferEngineConfiguration::standard());
    return *engine;
}

PLMTransferEngine::PLMTransferEngine(PLMTransferEngineConfiguration configuration)
    : m_configuration(std::move(configuration))
{
    // Lets receivers take the signals over queued connections, which must copy these arguments by
    // type.
    qRegisterMetaType<PLMTransferTaskSnapshot>();
    qRegisterMetaType<PLMTransferFolderChange>();
    // Signals are emitted from the main thread's event loop, whichever
    // thread made the engine.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        moveToThread(application->thread());
    }
    // With no worker allowed, ensureWorkers would start none and queued tasks would wait for good.
    if (m_configuration.maximumConcurrentTasks < 1) {
        m_configuration.maximumConcurrentTasks = 1;
    }
}

// Stops in a fixed order: refuse new tasks, cancel the known ones, wake the threads, then join
// them. A running task has to notice its cancellation first, so this can block until it does.
PLMTransferEngine::~PLMTransferEngine()
{
    QList<TaskRef> all;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Copied so that the lock is free again when cancelTaskWithIdentifier takes it for each
        // task.
        all = m_tasks;
    }
    for (const TaskRef &task : all) {
        cancelTaskWithIdentifier(task->identifier());
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers) {
        worker.join();
    }
    if (m_heartbeat.joinable()) {
        m_heartbeat.join();
    }
}

// The first callers may be several threads at once; call_once lets one open it and makes the
// others wait.
PLMTransferHistory &PLMTransferEngine::history()
{
    // Opened with the first task, so that making the engine (the window
    // connects to it) never touches the disk.
    std::call_once(m_historyOpened,
                   [this] { m_history = std::make_unique<PLMTransferHistory>(m_configuration.databasePath); });
    return *m_history;
}

// May be called while workers run, hence the lock. A worker that has already copied the old
// handler finishes its call with that one.
void PLMTransferEngine::setTrashHandler(std::function<PLMResult<QUrl>(const QUrl &)> trashItem)
{
    std::lock_guard lock(m_mutex);
    m_configuration.trashItem = std::move(trashItem);
}

void PLMTransferEngine::setNetworkVolumeTest(std::function<bool(const QString &)> isOnNetworkVolume)
{
    std::lock_guard lock(m_mutex);
    m_configuration.isOnNetworkVolume = std::move(isOnNetworkVolume);
}

void PLMTransferEngine::setMoveToTrashSetting(std::function<bool()> moveToTrash)
{
    std::lock_guard lock(m_mutex);
    m_configuration.moveToTrash = std::move(moveToTrash);
}

bool PLMTransferEngine::isOnNetworkVolume(const QString &path) const
{
    // Copied under the lock and called outside it, so a slow test does not hold up the queue and
    // may itself call the engine. The settings and trash lookups below follow the same pattern.
    std::function<bool(const QString &)> test;
    {
        std::lock_guard lock(m_mutex);
        test = m_configuration.isOnNetworkVolume;
    }
    return test ? test(path) : PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(path));
}

bool PLMTransferEngine::moveToTrashPreferred() const
{
    std::function<bool()> setting;
    {
        std::lock_guard lock(m_mutex);
        setting = m_configuration.moveToTrash;
    }
    return setting ? setting() : PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingMoveToTrash));
}

PLMResult<QUrl> PLMTransferEngine::trashItem(const QUrl &url) const
{
    std::function<PLMResult<QUrl>(const QUrl &)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_configuration.trashItem;
    }
    return handler ? handler(url) : PLMTrashItemAtURL(url);
}

// From here on tasks() and cancelTaskWithIdentifier can find the task, though no worker sees it
// before enqueueTasks. Its skips are set before it is listed.
PLMTransferEngine::TaskRef PLMTransferEngine::newTask(PLMTransferOperation operation, const QUrl &source,
                                                      const QUrl &destination, PLMTransferOverwrite overwrite,
                                                      const PLMTransferSkips &skips)
{
    auto task
        = std::make_shared<PLMTransferTask>(operation, source, destination, overwrite == PLMTransferOverwrite::On);
    task->withFields([&skips](PLMTransferTask::Fields &fields) { fields.face.skips = skips; });
    std::lock_guard lock(m_mutex);
    m_tasks.append(task);
    return task;
}

// Writes all new rows in one call, before the tasks are queued, so each later save of a single
// task finds its row already written.
void PLMTransferEngine::saveCreated(const QList<TaskRef> &tasks)
{
    QList<PLMTransferTaskSnapshot> rows;
    rows.reserve(tasks.size());
    for (const TaskRef &task : tasks) {
        rows.append(task->snapshot());
    }
    history().saveTasks(rows);
}

// The destination names are chosen now, on the calling thread, which blocks on the file system
// while it looks for free names.
QList<PLMTransferEngine::TaskRef> PLMTransferEngine::enqueueCopyURLs(const QList<QUrl> &urls, const QUrl &directory,
                                                                     PLMTransferOverwrite overwrite,
                                                                     const PLMTransferSkips &skips,
                                                                     PLMTransferEndNotice endNotice)
{
    QList<TaskRef> created;
    for (const QUrl &source : urls) {
        created.append(newTask(PLMTransferOperationCopy, source, PLMPreferredLocalCopyDestinationURL(source, directory),
                               overwrite, skips));
    }
    saveCreated(created);
    // The job must be attached before a worker can finish a task; otherwise that end would go
    // uncounted and foldersDidChange would not follow.
    beginJob(created, endNotice);
    enqueueTasks(created);
    return created;
}

QList<PLMTransferEngine::TaskRef> PLMTransferEngine::enqueueMoveURLs(const QList<QUrl> &urls, const QUrl &directory,
                                                                     PLMTransferOverwrite overwrite,
                                                                     const PLMTransferSkips &skips,
                                                                     PLMTransferEndNotice endNotice)
{
    QList<QUrl> destinations;
    for (const QUrl &source : urls) {
        destinations.append(itemIn(directory, source));
    }
    return enqueueMoves(urls, directory, destinations, overwrite, skips, endNotice);
}

QList<PLMTransferEngine::TaskRef> PLMTransferEngine::enqueueURLsAtDestinations(
    PLMTransferOperation operation, const QList<QUrl> &urls, const QUrl &directory, const QList<QUrl> &destinations,
    PLMTransferOverwrite overwrite, const PLMTransferSkips &skips, PLMTransferEndNotice endNotice)
{
    // The lists are paired by index. The assertion is gone in release builds, so the caller must
    // keep the sizes equal.
    Q_ASSERT(urls.size() == destinations.size());
    if (operation == PLMTransferOperationMove) {
        return enqueueMoves(urls, directory, destinations, overwrite, skips, endNotice);
    }
    QList<TaskRef> created;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        created.append(newTask(PLMTransferOperationCopy, urls.at(i), destinations.at(i), overwrite, skips));
    }
    saveCreated(created);
    beginJob(created, endNotice);
    enqueueTasks(created);
    return created;
}

QList<PLMTransferEngine::TaskRef> PLMTransferEngine::enqueueMoves(const QList<QUrl> &urls, const QUrl &directory,
                                                                  const QList<QUrl> &destinations,
                                                                  PLMTransferOverwrite overwrite,
                                                                  const PLMTransferSkips &skips,
                                                                  PLMTransferEndNotice endNotice)
{
    // One check covers the whole list: a single refused source fails every move in it. The tasks
    // are created all the same, so the refusal shows up as failed tasks with its reason.
    const PLMResult<void> safe = PLMValidateLocalTransferSafety(urls, directory, PLMLocalTransferKind::Move);
    QList<TaskRef> created;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        created.append(newTask(PLMTransferOperationMove, urls.at(i), destinations.at(i), overwrite, skips));
    }
    saveCreated(created);
    beginJob(created, endNotice);
    if (safe) {
        enqueueTasks(created);
        return created;
    }
    // These tasks never reach the queue, so they are ended here. Publishing each one also counts
    // it towards the job, so the foldersWillChange already sent still gets its foldersDidChange.
    for (const TaskRef &task : created) {
        std::lock_guard lock(task->m_mutex);
        task->m_fields.face.status = PLMTransferStatusFailed;
        task->m_fields.face.errorMessage = safe.error().localizedDescription();
        publishLocked(*task);
    }
    return created;
}

QList<PLMTransferEngine::TaskRef> PLMTransferEngine::enqueueDeleteURLs(const QList<QUrl> &urls,
                                                                       PLMTransferEndNotice endNotice)
{
    QList<TaskRef> created;
    for (const QUrl &source : urls) {
        // A delete has no destination. If the item goes to the trash, its place there is read from
        // the snapshot when the task ends.
        created.append(newTask(PLMTransferOperationDelete, source, QUrl(), PLMTransferOverwrite::Off));
    }
    saveCreated(created);
    beginJob(created, endNotice);
    enqueueTasks(created);
    return created;
}

// Must run before the tasks are queued, while no worker can touch the job. An empty list gets no
// job, as no task would ever count it down to its end.
void PLMTransferEngine::beginJob(const QList<TaskRef> &tasks, PLMTransferEndNotice endNotice)
{
    if (tasks.isEmpty()) {
        return;
    }
    auto job = std::make_shared<PLMTransferJob>();
    {
        std::lock_guard lock(m_mutex);
        job->change.job = ++m_lastJob;
    }
    job->change.endNotice = endNotice;
    job->unfinished = tasks.size();
    for (const TaskRef &task : tasks) {
        // A copy changes only the destination folder, a delete only the source folder, a move
        // both: moving /a/x to /b/x lists /b and then /a.
        if (task->operation() != PLMTransferOperationDelete) {
            job->addFolder(folderOf(task->destinationURL()));
        }
        if (task->operation() != PLMTransferOperationCopy) {
            job->addFolder(folderOf(task->sourceURL()));
        }
        std::lock_guard lock(task->m_mutex);
        task->m_job = job;
    }
    // Sends a copy of the folder list, since the job's own may still grow by the trash folder.
    // Posted before the tasks are queued, it comes ahead of the updates from the workers.
    QMetaObject::invokeMethod(
        this, [this, change = job->change] { Q_EMIT foldersWillChange(change); }, Qt::QueuedConnection);
}

// The caller holds the task's lock. A task can publish a finished state twice, for instance when
// cancelled in the queue and then picked up by a worker, so the flag keeps it from being counted
// again.
void PLMTransferEngine::finishJobTaskLocked(PLMTransferTask &task, const PLMTransferTaskSnapshot &snapshot)
{
    if (!task.m_job || task.m_jobFinishCounted) {
        return;
    }
    task.m_jobFinishCounted = true;
    PLMTransferJob &job = *task.m_job;
    std::lock_guard lock(job.mutex);
    if (snapshot.operation == PLMTransferOperationDelete) {
        // Where the item went is known only after the work, so this folder is missing from
        // foldersWillChange and appears in foldersDidChange alone.
        job.addFolder(folderOf(snapshot.trashedURL));
    }
    if (--job.unfinished == 0) {
        QMetaObject::invokeMethod(
            this, [this, change = job.change] { Q_EMIT foldersDidChange(change); }, Qt::QueuedConnection);
    }
}

void PLMTransferEngine::enqueueTasks(const QList<TaskRef> &tasks)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        for (const TaskRef &task : tasks) {
            m_queue.push_back(task);
        }
        ensureWorkers();
    }
    // Workers and the heartbeat wait on the same condition. Waking just one thread could pick the
    // heartbeat and leave the task lying.
    m_wake.notify_all();
}

// Call with the engine's mutex held. It starts the full number of workers at once, whatever the
// length of the queue; each then waits for the mutex before it looks for work.
void PLMTransferEngine::ensureWorkers()
{
    // Threads are made on first use and kept: the engine lives for the run.
    while (int(m_workers.size()) < m_configuration.maximumConcurrentTasks) {
        m_workers.emplace_back([this] { workerLoop(); });
    }
    if (!m_heartbeat.joinable()) {
        m_heartbeat = std::thread([this] { heartbeatLoop(); });
    }
}

// Ends a queued task at once. A running one is only flagged, and it reaches its end state when the
// work notices and returns a cancellation error. Unknown identifiers and finished tasks are left
// alone.
void PLMTransferEngine::cancelTaskWithIdentifier(const QString &identifier)
{
    if (identifier.isEmpty()) {
        return;
    }
    TaskRef found;
    {
        // Held for the search only, so the engine's mutex is free again before the task's lock is
        // waited for.
        std::lock_guard lock(m_mutex);
        for (const TaskRef &task : std::as_const(m_tasks)) {
            if (task->identifier() == identifier) {
                found = task;
                break;
            }
        }
    }
    if (!found) {
        return;
    }
    // Under the task's lock, so that a task starting this very moment is
    // either cancelled before it runs or runs to its own end state.
    std::lock_guard lock(found->m_mutex);
    if (found->m_fields.face.isFinished()) {
        return;
    }
    // Set before publishing, so that the snapshot sent below already carries the cancelled flag.
    found->m_cancellation.cancel();
    // The task stays in the queue; the worker that takes it sees the flag and does no work.
    if (found->m_fields.face.status == PLMTransferStatusQueued) {
        found->m_fields.face.status = PLMTransferStatusCancelled;
        found->m_fields.face.errorMessage = cancelledText();
        publishLocked(*found);
    }
}

QList<PLMTransferEngine::TaskRef> PLMTransferEngine::tasks() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks;
}

PLMErrorValue PLMTransferEngine::cancelledError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorCancelled, cancelledText());
}

PLMOptionalError PLMTransferEngine::taskCancelledError(const PLMTransferTask &task) const
{
    return task.isCancelled() ? PLMOptionalError(cancelledError()) : std::nullopt;
}

// The caller holds the task's lock. The new time stamp also restarts the interval by which
// updateProgress limits its updates. The save happens here, on the calling thread, while the
// signal carries its own copy and is emitted later.
void PLMTransferEngine::publishLocked(PLMTransferTask &task)
{
    task.m_fields.face.updatedAt = QDateTime::currentDateTimeUtc();
    PLMTransferTaskSnapshot snapshot = task.m_fields.face;
    snapshot.cancelled = task.isCancelled();
    history().saveTask(snapshot);
    // Queued while the task's lock is held, so one task's updates reach the
    // main thread in the order of its changes, and its job's end after them.
    const bool finished = snapshot.isFinished();
    QMetaObject::invokeMethod(
        this, [this, snapshot] { Q_EMIT taskDidUpdate(snapshot); }, Qt::QueuedConnection);
    if (finished) {
        finishJobTaskLocked(task, snapshot);
    }
}

void PLMTransferEngine::publishTaskUpdate(PLMTransferTask &task)
{
    std::lock_guard lock(task.m_mutex);
    publishLocked(task);
}

void PLMTransferEngine::addCompletedBytes(quint64 bytes, PLMTransferTask &task, bool force)
{
    std::lock_guard lock(task.m_mutex);
    task.m_fields.face.completedBytes += bytes;
    // Takes the task's lock again on the same thread, as publishTaskUpdate's callees may too, so
    // that mutex has to be recursive.
    updateProgress(task, force);
}

// Keeps the shown progress below 1, which only runTask sets once everything has succeeded. Copying
// the last byte is not the end of a task.
void PLMTransferEngine::updateProgress(PLMTransferTask &task, bool force)
{
    std::lock_guard lock(task.m_mutex);
    PLMTransferTask::Fields &fields = task.m_fields;
    PLMTransferTaskSnapshot &face = fields.face;
    const bool observed = !fields.progressObservedPath.isEmpty();
    if (face.totalBytes > 0) {
        const double ratio = double(face.completedBytes) / double(face.totalBytes);
        if (observed && fields.progressUsesBufferedFallback) {
            // Bytes handed over but not yet seen in the observed file are shown with caution: 950
            // of 1000 gives 0.9, not 0.95, and all 1000 give 0.95.
            face.progress = ratio >= 1 ? 0.95 : qMin(ratio, 0.9);
        } else if (ratio >= 1) {
            face.progress = observed ? 0.99 : 0.999;
        } else {
            face.progress = ratio;
        }
    } else if (face.progress < 0.05) {
        // Without a total no ratio exists, so a small fixed value shows that the task has begun.
        face.progress = 0.05;
    }
    // Many small steps would otherwise each cost a database write and a signal. The byte count is
    // kept even when nothing is published, so the next update includes it.
    if (force || face.updatedAt.msecsTo(QDateTime::currentDateTimeUtc()) >= kPublishIntervalMs) {
        publishLocked(task);
    }
}

void PLMTransferEngine::updateObservedProgress(PLMTransferTask &task, bool force)
{
    // The observed file lies on a network volume, where a stat can hang for
    // minutes: it runs without the task's lock, which cancel takes on the
    // main thread.
    const QString observedPath
        = task.withFields([](const PLMTransferTask::Fields &fields) { return fields.progressObservedPath; });
    if (observedPath.isEmpty()) {
        return;
    }
    struct stat info;
    // A file that is missing or still empty counts as 0 bytes, which is no error here.
    const quint64 stored = ::stat(QFile::encodeName(observedPath).constData(), &info) == 0 && info.st_size > 0
        ? quint64(info.st_size)
        : 0;
    std::lock_guard lock(task.m_mutex);
    PLMTransferTask::Fields &fields = task.m_fields;
    if (fields.progressObservedPath != observedPath) {
        return; // the file was done with while it was asked about
    }
    const quint64 total = fields.face.totalBytes;
    const auto capped = [total](quint64 value) { return total > 0 ? qMin(value, total) : value; };
    quint64 bytes = capped(stored);
    // Takes the larger of the size on disk and the fallback count, then adds the base. With a
    // total of 100, 30 stored, a fallback of 50 and a base of 20, the result is 50 + 20 = 70. Each
    // step is capped at the total when one is known.
    fields.progressUsesBufferedFallback = fields.progressFallbackBytes > bytes;
    if (fields.progressUsesBufferedFallback) {
        bytes = capped(fields.progressFallbackBytes);
    }
    bytes = capped(bytes + fields.progressObservedBaseBytes);
    if (force || fields.face.completedBytes < bytes) {
        // The count never goes back here, even if a forced update sees a smaller file than before.
        fields.face.completedBytes = qMax(fields.face.completedBytes, bytes);
        updateProgress(task, force);
    }
}

// Takes tasks in the order they were queued and runs each without the engine's mutex. While a task
// runs it is listed in m_running, where the heartbeat finds it.
void PLMTransferEngine::workerLoop()
{
    for (;;) {
        TaskRef task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopping alone does not end the loop: the queue is emptied first, and tasks
            // cancelled by the destructor pass through runTask quickly.
            if (m_queue.empty()) {
                return; // stopping
            }
            task = m_queue.front();
            m_queue.pop_front();
            m_running.append(task);
        }
        runTask(task);
        {
            std::lock_guard lock(m_mutex);
            m_running.removeOne(task);
        }
    }
}

void PLMTransferEngine::heartbeatLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // A new task or the shutdown also ends this wait early, so a beat can come sooner than a
        // second after the last.
        m_wake.wait_for(lock, kHeartbeatInterval);
        if (m_stopping) {
            return;
        }
        // The copy keeps the tasks alive and lets the mutex go, since a beat takes task locks and
        // may wait on a slow file.
        const QList<TaskRef> running = m_running;
        lock.unlock();
        for (const TaskRef &task : running) {
            heartbeat(*task);
        }
        lock.lock();
    }
}

void PLMTransferEngine::heartbeat(PLMTransferTask &task)
{
    {
        std::lock_guard lock(task.m_mutex);
        const PLMTransferTask::Fields &fields = task.m_fields;
        // Skips tasks that are not in their working phase or that started less than a second ago;
        // those have just been published anyway.
        if (!fields.heartbeatActive || fields.face.status != PLMTransferStatusRunning || !fields.face.startedAt
            || fields.face.startedAt->msecsTo(QDateTime::currentDateTimeUtc()) < 1000) {
            return;
        }
        if (fields.progressObservedPath.isEmpty()) {
            publishLocked(task);
            return;
        }
    }
    // Outside the lock: it stats a file on a network volume.
    updateObservedProgress(task, true);
}

// Takes one task from queued to its end state. Preparation and work share one error: once it is
// set, the later steps are skipped and the last block turns it into the status.
void PLMTransferEngine::runTask(const TaskRef &taskRef)
{
    PLMTransferTask &task = *taskRef;
    {
        std::lock_guard lock(task.m_mutex);
        PLMTransferTaskSnapshot &face = task.m_fields.face;
        // Tested under the same lock that cancelling takes, so a cancel comes either before this
        // point and is honoured here, or after it and reaches the running work.
        if (task.isCancelled() || face.status != PLMTransferStatusQueued) {
            face.status = PLMTransferStatusCancelled;
            face.errorMessage = cancelledText();
            face.progress = 0;
            publishLocked(task);
            return;
        }
        face.status = PLMTransferStatusRunning;
        face.startedAt = QDateTime::currentDateTimeUtc();
        face.completedBytes = 0;
        face.totalBytes = 0;
        face.progress = 0;
        task.m_fields.heartbeatActive = true;
        publishLocked(task);
    }

    PLMLocalTransferWork work(*this, task);
    PLMOptionalError error;
    PLMTransferSnapshotRef snapshot;
    const QUrl destination = task.destinationURL();
    if (task.operation() == PLMTransferOperationDelete) {
        // A delete needs no snapshot, just the size, so that progress has a total.
        const quint64 total = work.totalBytesForURL(task.sourceURL());
        task.withFields([total](PLMTransferTask::Fields &fields) { fields.face.totalBytes = total; });
    } else {
        if (task.operation() == PLMTransferOperationMove) {
            const QUrl parent = folderOf(destination);
            // Checked again because the folders may have changed while the task waited. This uses
            // the parent of the actual destination, which is where the item will land.
            error = PLMValidateLocalTransferSafety({task.sourceURL()}, parent, PLMLocalTransferKind::Move)
                        .optionalError();
        }
        if (!error) {
            const PLMTransferSkips skips
                = task.withFields([](const PLMTransferTask::Fields &fields) { return fields.face.skips; });
            // Capturing can take long on a large folder, so it is given a way to ask whether the
            // task was cancelled.
            auto captured = PLMTransferSnapshot::capture(
                task.sourceURL(), destination, [&task] { return task.isCancelled(); }, skips);
            if (captured) {
                snapshot = *captured;
                const quint64 total = snapshot->totalBytes();
                task.withFields([total](PLMTransferTask::Fields &fields) { fields.face.totalBytes = total; });
            } else {
                error = captured.error();
            }
        }
    }
    // Makes the total known before the first byte is moved. It runs after an error as well, when
    // the task still counts as running.
    publishTaskUpdate(task);

    if (!error) {
        const PLMTransferOverwrite overwrite
            = task.overwriteExistingItems() ? PLMTransferOverwrite::On : PLMTransferOverwrite::Off;
        switch (task.operation()) {
        case PLMTransferOperationCopy:
            error = work.copySnapshotUsingSystemFirst(*snapshot, destination, overwrite).optionalError();
            break;
        case PLMTransferOperationMove:
            error = work.moveSnapshot(*snapshot, destination, overwrite).optionalError();
            break;
        case PLMTransferOperationDelete:
            error = work.deleteURL(task.sourceURL()).optionalError();
            break;
        }
        // Only a move or delete that succeeded takes the source away; a copy leaves it in place.
        if (!error && task.operation() != PLMTransferOperationCopy) {
            PLMNotifyRemovedURLs({task.sourceURL()});
        }
    }

    std::lock_guard lock(task.m_mutex);
    PLMTransferTask::Fields &fields = task.m_fields;
    fields.heartbeatActive = false;
    // An observed update that is still waiting on its stat compares this path afterwards and gives
    // up, so it cannot alter the finished task.
    fields.progressObservedPath.clear();
    PLMTransferTaskSnapshot &face = fields.face;
    // The returned error decides, not the cancel flag: a cancel that comes too late for the work
    // to notice leaves the task done.
    if (error && PLMErrorIsCancellation(*error)) {
        face.status = PLMTransferStatusCancelled;
        face.errorMessage = cancelledText();
        face.progress = 0;
    } else if (error) {
        face.status = PLMTransferStatusFailed;
        face.errorMessage = error->localizedDescription();
        // Kept as bytes, so a name that is not UTF-8 survives. It is empty when the error carries
        // no such path.
        face.unreadablePath = error->userInfo().value(QLatin1String(PLMTransferUnreadablePathKey)).toByteArray();
        face.progress = 0;
    } else {
        face.status = PLMTransferStatusDone;
        if (face.totalBytes > 0) {
            // Counted bytes may fall short of the total, for example when no progress was reported
            // on the way, so a finished task is set to the full size.
            face.completedBytes = face.totalBytes;
        }
        face.progress = 1.0;
    }
    publishLocked(task);
}
