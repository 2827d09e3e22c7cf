// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Every object below is made once and never destroyed: a pool thread stuck in
// a block, or a late caller during static destruction, may still reach them.
// shutdown() is what stops them.

namespace {

using Clock = std::chrono::steady_clock;

thread_local const PLMDispatchQueue *t_currentQueue = nullptr;

// Static initialisers run on the main thread; this is its identity before an
// application object exists.
const std::thread::id g_initialThread = std::this_thread::get_id();

class CurrentQueueScope
{
public:
    explicit CurrentQueueScope(const PLMDispatchQueue *queue) : m_previous(t_currentQueue) { t_currentQueue = queue; }
    ~CurrentQueueScope() { t_currentQueue = m_previous; }
    CurrentQueueScope(const CurrentQueueScope &) = delete;
    CurrentQueueScope &operator=(const CurrentQueueScope &) = delete;

private:
    const PLMDispatchQueue *m_previous;
};

// ---- The pool

// Threads for serial queues and the global queue. start() never waits: it
// hands the job to an idle thread or starts a new one, so every job gets a
// thread at once. A thread idle for kPoolThreadIdleExpiry ends.
//
// It also counts the blocks queued on serial and global queues that have not
// finished ("outstanding"), so that shutdown and tests can wait for quiet.
class WorkerPool
{
public:
    // Counts a block in; false (nothing counted) once the pool has stopped.
    bool admit()
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        ++m_outstanding;
        return true;
    }

    void finished()
    {
        std::lock_guard lock(m_mutex);
        if (--m_outstanding == 0) {
            m_quiet.notify_all();
        }
    }

    void start(PLMBlock job)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_jobs.push_back(std::move(job));
        // Idle threads still count while a notified one wakes, so each queued
        // job has its own waiting thread or a new one.
        if (m_idle >= static_cast<int>(m_jobs.size())) {
            m_wake.notify_one();
            return;
        }
        joinFinished();
        std::thread thread([this] { work(); });
        const auto id = thread.get_id();
        m_threads.emplace(id, std::move(thread));
        static const bool registered = std::atexit([] { PLMDispatch::shutdown(std::chrono::seconds(2)); }) == 0;
        Q_UNUSED(registered);
    }

    bool waitQuiet(Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        return m_quiet.wait_until(lock, deadline, [this] { return m_outstanding == 0; });
    }

    // Refuses new work; when `join` (nothing is running), ends every thread.
    void stop(bool join)
    {
        std::vector<std::thread> threads;
        std::deque<PLMBlock> dropped; // destroyed without the lock: captures may queue more
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            dropped.swap(m_jobs);
            m_wake.notify_all();
            if (!join) {
                return;
            }
            for (auto &[id, thread] : m_threads) {
                threads.push_back(std::move(thread));
            }
            m_threads.clear();
            for (auto &thread : m_finished) {
                threads.push_back(std::move(thread));
            }
            m_finished.clear();
        }
        for (auto &thread : threads) {
            thread.join();
        }
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_jobs.empty()) {
                PLMBlock job = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                job();
                job = nullptr; // its captures go before the thread counts as idle
                lock.lock();
                continue;
            }
            if (m_stopping) {
                break;
            }
            ++m_idle;
            const bool woken
                = m_wake.wait_for(lock, kPoolThreadIdleExpiry, [this] { return !m_jobs.empty() || m_stopping; });
            --m_idle;
            if (!woken) {
                break;
            }
        }
        // Joined by the next start() or by stop(); a stopped pool's stop()
        // has taken every thread already.
        const auto it = m_threads.find(std::this_thread::get_id());
        if (it != m_threads.end()) {
            m_finished.push_back(std::move(it->second));
            m_threads.erase(it);
        }
    }

    void joinFinished() // m_mutex held; the threads in it have left work()
    {
        for (auto &thread : m_finished) {
            thread.join();
        }
        m_finished.clear();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_quiet;
    std::deque<PLMBlock> m_jobs;
    int m_idle = 0;
    int m_outstanding = 0;
    bool m_stopping = false;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread> m_finished;
};

WorkerPool &pool()
{
    static auto *const pool = new WorkerPool;
    return *pool;
}

// Runs one block of a queue and counts it out of the pool.
void runCounted(PLMBlock &block)
{
    block();
    block = nullptr;
    pool().finished();
}

// ---- Synchronous waits

// What sync() waits on. The queued block holds a SyncTicket; if the queue
// drops the block without running it, the ticket's destruction releases the
// waiter with "not run".
struct SyncWait {
    enum State { Waiting, Running, Done, Dropped };

    bool begin()
    {
        std::lock_guard lock(mutex);
        if (state != Waiting) {
            return false;
        }
        state = Running;
        return true;
    }

    void end(State to)
    {
        {
            std::lock_guard lock(mutex);
            if (to == Dropped && state != Waiting) {
                return;
            }
            state = to;
        }
        changed.notify_all();
    }

    bool wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return state == Done || state == Dropped; });
        return state == Done;
    }

    std::mutex mutex;
    std::condition_variable changed;
    State state = Waiting;
};

class SyncTicket
{
public:
    SyncTicket(std::shared_ptr<SyncWait> wait, PLMBlock *block) : m_wait(std::move(wait)), m_block(block) { }
    ~SyncTicket() { m_wait->end(SyncWait::Dropped); }
    SyncTicket(const SyncTicket &) = delete;
    SyncTicket &operator=(const SyncTicket &) = delete;

    void run()
    {
        // The block lives on the waiter's stack: touch it only while the
        // waiter is known to wait.
        if (m_wait->begin()) {
            (*m_block)();
            m_wait->end(SyncWait::Done);
        }
    }

private:
    std::shared_ptr<SyncWait> m_wait;
    PLMBlock *m_block;
};

// ---- The main queue

class MainQueue final : public PLMDispatchQueue
{
public:
    MainQueue() : PLMDispatchQueue(QStringLiteral("com.quillbay.pelmar.main")) { }

    void async(PLMBlock block) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || m_closed.load()) {
            return;
        }
        // Qt wants a copyable functor. `this` is never destroyed.
        auto shared = std::make_shared<PLMBlock>(std::move(block));
        QMetaObject::invokeMethod(
            app,
            [this, shared, generation = m_generation.load()] {
                if (generation == m_generation.load() && !m_closed.load()) {
                    (*shared)();
                }
            },
            Qt::QueuedConnection);
    }

    bool sync(PLMBlock block) override
    {
        if (isCurrent()) {
            block();
            return true;
        }
        auto wait = std::make_shared<SyncWait>();
        {
            std::lock_guard lock(m_waitersMutex);
            if (m_closed.load() || !QCoreApplication::instance()) {
                return false;
            }
            m_waiters.insert(wait);
        }
        async([ticket = std::make_unique<SyncTicket>(wait, &block)] { ticket->run(); });
        const bool ran = wait->wait();
        std::lock_guard lock(m_waitersMutex);
        m_waiters.erase(wait);
        return ran;
    }

    bool isCurrent() const override { return PLMDispatch::isMainThread(); }

    // Blocks queued before this call never run; waiters are not released,
    // since their blocks are dropped when they come up.
    void dropQueued() { ++m_generation; }

    void close()
    {
        std::lock_guard lock(m_waitersMutex);
        m_closed = true;
        ++m_generation;
        for (const auto &wait : m_waiters) {
            wait->end(SyncWait::Dropped);
        }
    }

private:
    std::atomic<bool> m_closed{false};
    std::atomic<quint64> m_generation{0};
    std::mutex m_waitersMutex;
    std::set<std::shared_ptr<SyncWait>> m_waiters;
};

MainQueue &mainQueueImpl()
{
    static auto *const queue = new MainQueue;
    return *queue;
}

// ---- The global queue

int priorityIndex(PLMQualityOfService qos)
{
    return std::clamp(static_cast<int>(qos), 0, 4);
}

// Runs global blocks at most `width` at a time on pool threads, the most
// urgent quality of service first.
class GlobalScheduler
{
public:
    GlobalScheduler() : m_width(static_cast<int>(std::max(2U, std::thread::hardware_concurrency()))) { }

    void submit(const PLMDispatchQueue *queue, PLMQualityOfService qos, PLMBlock block)
    {
        if (!pool().admit()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_waiting[priorityIndex(qos)].push_back({queue, std::move(block)});
            if (m_running >= m_width) {
                return;
            }
            ++m_running;
        }
        pool().start([this] { run(); });
    }

private:
    struct Waiting {
        const PLMDispatchQueue *queue;
        PLMBlock block;
    };

    void run()
    {
        for (;;) {
            Waiting next;
            {
                std::lock_guard lock(m_mutex);
                const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                             [](const auto &blocks) { return !blocks.empty(); });
                if (it == m_waiting.end()) {
                    --m_running;
                    return;
                }
                next = std::move(it->front());
                it->pop_front();
            }
            CurrentQueueScope scope(next.queue);
            runCounted(next.block);
        }
    }

    const int m_width;
    std::mutex m_mutex;
    std::array<std::deque<Waiting>, 5> m_waiting;
    int m_running = 0;
};

GlobalScheduler &globalScheduler()
{
    static auto *const scheduler = new GlobalScheduler;
    return *scheduler;
}

class GlobalQueue final : public PLMDispatchQueue
{
public:
    explicit GlobalQueue(PLMQualityOfService qos)
        : PLMDispatchQueue(QStringLiteral("com.quillbay.pelmar.global")), m_qos(qos)
    {
    }

    void async(PLMBlock block) override { globalScheduler().submit(this, m_qos, std::move(block)); }

    bool isCurrent() const override { return t_currentQueue == this; }

private:
    PLMQualityOfService m_qos;
};

// ---- Serial queues

class SerialQueue final : public PLMDispatchQueue, public std::enable_shared_from_this<SerialQueue>
{
public:
    explicit SerialQueue(QString label) : PLMDispatchQueue(std::move(label)) { }

    void async(PLMBlock block) override
    {
        if (!pool().admit()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(block));
            if (m_draining) {
                return;
            }
            m_draining = true;
        }
        pool().start([self = shared_from_this()] { self->drain(); });
    }

    bool isCurrent() const override { return t_currentQueue == this; }

private:
    void drain()
    {
        CurrentQueueScope scope(this);
        for (;;) {
            PLMBlock block;
            {
                std::lock_guard lock(m_mutex);
                if (m_pending.empty()) {
                    m_draining = false;
                    return;
                }
                block = std::move(m_pending.front());
                m_pending.pop_front();
            }
            runCounted(block);
        }
    }

    std::mutex m_mutex;
    std::deque<PLMBlock> m_pending;
    bool m_draining = false;
};

// ---- Delayed blocks

// One thread that waits for the due time of delayed blocks and queues them.
class TimerThread
{
public:
    void schedule(Clock::time_point due, PLMDispatchQueueRef queue, PLMBlock block)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) {
                return;
            }
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { run(); });
            }
            m_timers.emplace(due, Entry{std::move(queue), std::move(block)});
        }
        m_wake.notify_all();
    }

    // Drops every block not yet handed to its queue, and waits for one being
    // handed over right now.
    void clear()
    {
        std::multimap<Clock::time_point, Entry> dropped;
        std::unique_lock lock(m_mutex);
        dropped.swap(m_timers);
        m_idle.wait(lock, [this] { return !m_handingOver; });
        lock.unlock();
        // The blocks' captures are destroyed without the lock.
    }

    void stop()
    {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
        clear();
    }

private:
    struct Entry {
        PLMDispatchQueueRef queue;
        PLMBlock block;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            if (m_timers.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_timers.begin()->first;
            if (Clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            Entry entry = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            m_handingOver = true;
            lock.unlock();
            entry.queue->async(std::move(entry.block));
            entry = {};
            lock.lock();
            m_handingOver = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::multimap<Clock::time_point, Entry> m_timers;
    bool m_handingOver = false;
    bool m_stopped = false;
    std::thread m_thread;
};

TimerThread &timerThread()
{
    static auto *const thread = new TimerThread;
    return *thread;
}

std::mutex g_shutdownMutex;
bool g_shutDown = false;
bool g_drained = true;

} // namespace

bool PLMDispatchQueue::sync(PLMBlock block)
{
    if (isCurrent()) {
        block();
        return true;
    }
    auto wait = std::make_shared<SyncWait>();
    async([ticket = std::make_unique<SyncTicket>(wait, &block)] { ticket->run(); });
    return wait->wait();
}

PLMDispatchQueueRef PLMDispatch::mainQueue()
{
    // An aliasing pointer that owns nothing: the queue is never destroyed.
    static const auto *const queue = new PLMDispatchQueueRef(PLMDispatchQueueRef(), &mainQueueImpl());
    return *queue;
}

PLMDispatchQueueRef PLMDispatch::globalQueue(PLMQualityOfService qos)
{
    static auto *const queues = new std::array<PLMDispatchQueueRef, 5>{
        std::make_shared<GlobalQueue>(PLMQualityOfService::UserInteractive),
        std::make_shared<GlobalQueue>(PLMQualityOfService::UserInitiated),
        std::make_shared<GlobalQueue>(PLMQualityOfService::Default),
        std::make_shared<GlobalQueue>(PLMQualityOfService::Utility),
        std::make_shared<GlobalQueue>(PLMQualityOfService::Background),
    };
    return (*queues)[priorityIndex(qos)];
}

PLMDispatchQueueRef PLMDispatch::makeSerialQueue(const QString &label, PLMQualityOfService)
{
    // Each serial queue with work has a thread of its own, so its quality of
    // service orders nothing.
    return std::make_shared<SerialQueue>(label);
}

bool PLMDispatch::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app ? QThread::currentThread() == app->thread() : std::this_thread::get_id() == g_initialThread;
}

void PLMDispatch::runOnMain(PLMBlock block)
{
    if (isMainThread()) {
        block();
    } else {
        async(std::move(block));
    }
}

void PLMDispatch::async(const PLMDispatchQueueRef &queue, const PLMLifetime &owner, PLMBlock block)
{
    queue->async(owner.guard(std::move(block)));
}

void PLMDispatch::runOnMain(const PLMLifetime &owner, PLMBlock block)
{
    runOnMain(owner.guard(std::move(block)));
}

void PLMDispatch::after(std::chrono::milliseconds delay, PLMDispatchQueueRef queue, PLMBlock block)
{
    timerThread().schedule(Clock::now() + delay, std::move(queue), std::move(block));
}

void PLMDispatch::after(std::chrono::milliseconds delay, PLMDispatchQueueRef queue, const PLMLifetime &owner,
                        PLMBlock block)
{
    after(delay, std::move(queue), owner.guard(std::move(block)));
}

PLMDispatchWorkItemRef PLMDispatch::afterCancellable(std::chrono::milliseconds delay, PLMDispatchQueueRef queue,
                                                     PLMBlock block, PLMCancellationToken token)
{
    auto item = std::make_shared<PLMDispatchWorkItem>(std::move(block), std::move(token));
    after(delay, std::move(queue), [item] { item->perform(); });
    return item;
}

bool PLMDispatch::shutdown(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(g_shutdownMutex);
    if (g_shutDown) {
        return g_drained;
    }
    g_shutDown = true;
    const auto deadline = Clock::now() + timeout;
    // First the main queue, so that a pool block waiting on it is released
    // and can finish.
    mainQueueImpl().close();
    timerThread().stop();
    g_drained = pool().waitQuiet(deadline);
    pool().stop(g_drained);
    return g_drained;
}

bool PLMDispatch::resetForTesting(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    timerThread().clear();
    const bool quiet = pool().waitQuiet(deadline);
    // Blocks the pool queued on the main queue while it drained go too.
    mainQueueImpl().dropQueued();
    return quiet;
}
