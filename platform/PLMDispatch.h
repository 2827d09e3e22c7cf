// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// The dispatch layer: where work runs.
//
// - The main queue is the GUI thread's Qt event loop. Blocks run in the order
//   they were queued, from any thread. Blocks queued while no application
//   object exists (before start-up, after shut-down) are dropped.
// - Serial queues run their blocks one at a time, in order, on threads
//   borrowed from a shared pool; a queue holds no thread while it is idle, so
//   every provider can have its own.
// - The global queue runs blocks concurrently on the same pool.
// - Delayed blocks are timed by one timer thread and then queued.
//
// Queues are shared objects: a block keeps its queue alive while it waits.

enum class PLMQualityOfService { UserInteractive, UserInitiated, Default, Utility, Background };

class PLMDispatchQueue
{
public:
    virtual ~PLMDispatchQueue() = default;

    const QString &label() const { return m_label; }

    virtual void async(std::function<void()> block) = 0;

    // Runs the block on the queue and waits for it. Called on the queue itself
    // it runs the block at once instead of deadlocking.
    virtual void sync(const std::function<void()> &block);

    // Whether the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;

protected:
    explicit PLMDispatchQueue(QString label) : m_label(std::move(label)) { }

private:
    QString m_label;
};

using PLMDispatchQueueRef = std::shared_ptr<PLMDispatchQueue>;

// A block that can be cancelled until it starts. Thread-safe.
class PLMDispatchWorkItem
{
public:
    explicit PLMDispatchWorkItem(std::function<void()> block);

    // Runs the block unless it was cancelled or has already run.
    void perform();

    // Returns true when this call kept the block from ever starting; false when
    // it had already started, run or been cancelled.
    bool cancel();
    bool isCancelled() const { return m_state.load() == Cancelled; }
    bool isPending() const { return m_state.load() == Pending; }

private:
    enum State { Pending, Started, Cancelled };
    std::function<void()> m_block;
    std::atomic<int> m_state{Pending};
};

using PLMDispatchWorkItemRef = std::shared_ptr<PLMDispatchWorkItem>;

class PLMDispatch
{
public:
    static PLMDispatchQueueRef mainQueue();
    static PLMDispatchQueueRef globalQueue(PLMQualityOfService qos = PLMQualityOfService::UserInitiated);
    // A new serial queue; labels read "com.quillbay.pelmar.<component>".
    static PLMDispatchQueueRef makeSerialQueue(const QString &label,
                                               PLMQualityOfService qos = PLMQualityOfService::UserInitiated);

    static bool isMainThread();

    // Shorthands for the main queue.
    static void async(std::function<void()> block) { mainQueue()->async(std::move(block)); }
    // Runs the block now when called on the main thread, else queues it there.
    static void runOnMain(std::function<void()> block);

    // Queues the block on `queue` after `delay`.
    static void after(std::chrono::milliseconds delay, PLMDispatchQueueRef queue, std::function<void()> block);
    // The same, cancellable until the block starts.
    static PLMDispatchWorkItemRef afterCancellable(std::chrono::milliseconds delay, PLMDispatchQueueRef queue,
                                                   std::function<void()> block);
};

// Runs the last scheduled block once `delay` has passed without a newer
// schedule: each schedule cancels the pending block and arms a new one.
// Destroying the debouncer cancels its pending block. A block cancelled before
// it started never runs; use it from one thread (normally the main thread).
class PLMDebouncer
{
public:
    explicit PLMDebouncer(std::chrono::milliseconds delay, PLMDispatchQueueRef queue = PLMDispatch::mainQueue());
    ~PLMDebouncer();
    PLMDebouncer(const PLMDebouncer &) = delete;
    PLMDebouncer &operator=(const PLMDebouncer &) = delete;

    void schedule(std::function<void()> block);
    void cancel();
    bool isPending() const;

private:
    std::chrono::milliseconds m_delay;
    PLMDispatchQueueRef m_queue;
    PLMDispatchWorkItemRef m_pending;
};

// Tracks a set of blocks and tells when all have finished. Thread-safe.
class PLMDispatchGroup
{
public:
    PLMDispatchGroup();

    void enter();
    void leave();
    // enter(), run the block on the queue, leave().
    void async(const PLMDispatchQueueRef &queue, std::function<void()> block);
    // Queues the block on `queue` once the group is empty (at once when it is).
    void notify(const PLMDispatchQueueRef &queue, std::function<void()> block);
    // Blocks the calling thread until the group is empty or the time-out
    // passes; returns false on time-out. Never wait on the main thread for
    // blocks that finish on the main queue.
    bool wait(std::chrono::milliseconds timeout);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
