// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Queue priority in the shared pool, from the quality of service.
int poolPriority(PLMQualityOfService qos)
{
    switch (qos) {
    case PLMQualityOfService::UserInteractive:
        return 4;
    case PLMQualityOfService::UserInitiated:
        return 3;
    case PLMQualityOfService::Default:
        return 2;
    case PLMQualityOfService::Utility:
        return 1;
    case PLMQualityOfService::Background:
        return 0;
    }
    return 2;
}

// The pool behind serial and global queues. Blocks may wait on slow work (a
// listing with a time-out, a child process), so the pool is wide; idle threads
// expire.
QThreadPool &sharedPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(64, QThread::idealThreadCount() * 8));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

thread_local const PLMDispatchQueue *t_currentQueue = nullptr;

// Static initialisers run on the main thread; this is its identity before an
// application object exists.
const std::thread::id g_initialThread = std::this_thread::get_id();

class CurrentQueueScope
{
public:
    explicit CurrentQueueScope(const PLMDispatchQueue *queue) : m_previous(t_currentQueue) { t_currentQueue = queue; }
    ~CurrentQueueScope() { t_currentQueue = m_previous; }

private:
    const PLMDispatchQueue *m_previous;
};

class MainQueue final : public PLMDispatchQueue
{
public:
    MainQueue() : PLMDispatchQueue(QStringLiteral("com.quillbay.pelmar.main")) { }

    void async(std::function<void()> block) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
    }

    void sync(const std::function<void()> &block) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (isCurrent() || !app) {
            block();
            return;
        }
        QMetaObject::invokeMethod(app, block, Qt::BlockingQueuedConnection);
    }

    bool isCurrent() const override { return PLMDispatch::isMainThread(); }
};

class GlobalQueue final : public PLMDispatchQueue
{
public:
    explicit GlobalQueue(PLMQualityOfService qos)
        : PLMDispatchQueue(QStringLiteral("com.quillbay.pelmar.global")), m_priority(poolPriority(qos))
    {
    }

    void async(std::function<void()> block) override
    {
        sharedPool().start(
            [this, block = std::move(block)] {
                CurrentQueueScope scope(this);
                block();
            },
            m_priority);
    }

    bool isCurrent() const override { return t_currentQueue == this; }

private:
    int m_priority;
};

class SerialQueue final : public PLMDispatchQueue, public std::enable_shared_from_this<SerialQueue>
{
public:
    SerialQueue(QString label, PLMQualityOfService qos)
        : PLMDispatchQueue(std::move(label)), m_priority(poolPriority(qos))
    {
    }

    void async(std::function<void()> block) override
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(block));
        if (!m_draining) {
            m_draining = true;
            sharedPool().start([self = shared_from_this()] { self->drain(); }, m_priority);
        }
    }

    bool isCurrent() const override { return t_currentQueue == this; }

private:
    void drain()
    {
        CurrentQueueScope scope(this);
        for (;;) {
            std::function<void()> block;
            {
                std::lock_guard lock(m_mutex);
                if (m_pending.empty()) {
                    m_draining = false;
                    return;
                }
                block = std::move(m_pending.front());
                m_pending.pop_front();
            }
            block();
        }
    }

    int m_priority;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    bool m_draining = false;
};

// One thread that waits for the due time of delayed blocks and queues them.
class TimerThread
{
public:
    TimerThread() : m_thread([this] { run(); }) { }

    ~TimerThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void schedule(std::chrono::steady_clock::time_point due, PLMDispatchQueueRef queue, std::function<void()> block)
    {
        {
            std::lock_guard lock(m_mutex);
            m_timers.emplace(due, Entry{std::move(queue), std::move(block)});
        }
        m_wake.notify_all();
    }

private:
    struct Entry {
        PLMDispatchQueueRef queue;
        std::function<void()> block;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_timers.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_timers.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            Entry entry = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            lock.unlock();
            entry.queue->async(std::move(entry.block));
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, Entry> m_timers;
    bool m_stopping = false;
    std::thread m_thread;
};

TimerThread &timerThread()
{
    static TimerThread thread;
    return thread;
}

} // namespace

void PLMDispatchQueue::sync(const std::function<void()> &block)
{
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&block, &done] {
        block();
        done.set_value();
    });
    finished.wait();
}

PLMDispatchWorkItem::PLMDispatchWorkItem(std::function<void()> block) : m_block(std::move(block))
{
}

void PLMDispatchWorkItem::perform()
{
    int expected = Pending;
    if (m_state.compare_exchange_strong(expected, Started)) {
        auto block = std::move(m_block);
        block();
    }
}

bool PLMDispatchWorkItem::cancel()
{
    int expected = Pending;
    if (m_state.compare_exchange_strong(expected, Cancelled)) {
        m_block = nullptr;
        return true;
    }
    return false;
}

PLMDispatchQueueRef PLMDispatch::mainQueue()
{
    static const PLMDispatchQueueRef queue = std::make_shared<MainQueue>();
    return queue;
}

PLMDispatchQueueRef PLMDispatch::globalQueue(PLMQualityOfService qos)
{
    static const PLMDispatchQueueRef queues[] = {
        std::make_shared<GlobalQueue>(PLMQualityOfService::UserInteractive),
        std::make_shared<GlobalQueue>(PLMQualityOfService::UserInitiated),
        std::make_shared<GlobalQueue>(PLMQualityOfService::Default),
        std::make_shared<GlobalQueue>(PLMQualityOfService::Utility),
        std::make_shared<GlobalQueue>(PLMQualityOfService::Background),
    };
    return queues[static_cast<int>(qos)];
}

PLMDispatchQueueRef PLMDispatch::makeSerialQueue(const QString &label, PLMQualityOfService qos)
{
    return std::make_shared<SerialQueue>(label, qos);
}

bool PLMDispatch::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app ? QThread::currentThread() == app->thread() : std::this_thread::get_id() == g_initialThread;
}

void PLMDispatch::runOnMain(std::function<void()> block)
{
    if (isMainThread()) {
        block();
    } else {
        async(std::move(block));
    }
}

void PLMDispatch::after(std::chrono::milliseconds delay, PLMDispatchQueueRef queue, std::function<void()> block)
{
    timerThread().schedule(std::chrono::steady_clock::now() + delay, std::move(queue), std::move(block));
}

PLMDispatchWorkItemRef PLMDispatch::afterCancellable(std::chrono::milliseconds delay, PLMDispatchQueueRef queue,
                                                     std::function<void()> block)
{
    auto item = std::make_shared<PLMDispatchWorkItem>(std::move(block));
    after(delay, std::move(queue), [item] { item->perform(); });
    return item;
}

PLMDebouncer::PLMDebouncer(std::chrono::milliseconds delay, PLMDispatchQueueRef queue)
    : m_delay(delay), m_queue(std::move(queue))
{
}

PLMDebouncer::~PLMDebouncer()
{
    cancel();
}

void PLMDebouncer::schedule(std::function<void()> block)
{
    cancel();
    m_pending = PLMDispatch::afterCancellable(m_delay, m_queue, std::move(block));
}

void PLMDebouncer::cancel()
{
    if (m_pending) {
        m_pending->cancel();
        m_pending.reset();
    }
}

bool PLMDebouncer::isPending() const
{
    return m_pending && m_pending->isPending();
}

struct PLMDispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    int count = 0;
    std::vector<std::pair<PLMDispatchQueueRef, std::function<void()>>> notifications;
};

PLMDispatchGroup::PLMDispatchGroup() : m_state(std::make_shared<State>())
{
}

void PLMDispatchGroup::enter()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

void PLMDispatchGroup::leave()
{
    std::vector<std::pair<PLMDispatchQueueRef, std::function<void()>>> due;
    {
        std::lock_guard lock(m_state->mutex);
        Q_ASSERT(m_state->count > 0);
        if (--m_state->count > 0) {
            return;
        }
        due.swap(m_state->notifications);
    }
    m_state->empty.notify_all();
    for (auto &[queue, block] : due) {
        queue->async(std::move(block));
    }
}

void PLMDispatchGroup::async(const PLMDispatchQueueRef &queue, std::function<void()> block)
{
    enter();
    queue->async([group = *this, block = std::move(block)]() mutable {
        block();
        group.leave();
    });
}

void PLMDispatchGroup::notify(const PLMDispatchQueueRef &queue, std::function<void()> block)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->count > 0) {
            m_state->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool PLMDispatchGroup::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->empty.wait_for(lock, timeout, [this] { return m_state->count == 0; });
}
