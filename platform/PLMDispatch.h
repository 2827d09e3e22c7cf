// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMBlock.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMLifetime.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// The dispatch layer: where work runs.
//
// - The main queue is the GUI thread's Qt event loop. Blocks run in the order
//   they were queued, from any thread. Blocks queued while no application
//   object exists, or after shutdown(), are dropped.
// - Serial queues run their blocks one at a time, in order. A serial queue
//   that has work always has a thread: it takes an idle thread of the shared
//   pool or the pool starts a new one, so a queue blocked in I/O or waiting
//   never keeps another queue from running. An idle queue holds no thread;
//   idle pool threads end after kPoolThreadIdleExpiry.
// - The global queue runs blocks concurrently, as many at a time as the
//   machine has cores (at least two); waiting blocks start in order of
//   quality of service. Its blocks should compute, not wait for long: blocking
//   work belongs on a serial queue of its own.
// - Delayed blocks are timed by one timer thread and then queued.
//
// What waits: sync() waits for its block; PLMDispatchGroup::wait() for its
// group; PLMLifetime::end() and PLMNotificationObserver::remove() off the main
// thread for guarded runs on other threads; shutdown() for the queues to
// drain. Nothing else here blocks.
//
// Blocks must never outlive what they capture: a block queued elsewhere that
// uses `this` is guarded by its owner's PLMLifetime (see PLMLifetime.h).
//
// Queues are shared objects: a block keeps its queue alive while it waits.

enum class PLMQualityOfService { UserInteractive, UserInitiated, Default, Utility, Background };

inline constexpr std::chrono::seconds kPoolThreadIdleExpiry{10};

class PLMDispatchQueue
{
public:
    virtual ~PLMDispatchQueue() = default;

    const QString &label() const { return m_label; }

    virtual void async(PLMBlock block) = 0;

    // Runs the block on the queue and waits for it; returns whether it ran.
    // Called on the queue itself it runs the block at once instead of
    // deadlocking. It returns false at once, without running the block, when
    // the queue no longer runs blocks: the main queue without an application
    // object or after shutdown(), any queue after shutdown().
    virtual bool sync(PLMBlock block);

    // Whether the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;

protected:
    explicit PLMDispatchQueue(QString label) : m_label(std::move(label)) { }

private:
    QString m_label;
};

using PLMDispatchQueueRef = std::shared_ptr<PLMDispatchQueue>;

// A block that can be cancelled until it starts, through cancel() or through
// its cancellation token (which the block may also check while it runs).
// Thread-safe.
class PLMDispatchWorkItem
{
public:
    explicit PLMDispatchWorkItem(PLMBlock block, PLMCancellationToken token = {});

    // Runs the block unless it was cancelled or has already run.
    void perform();

    // Returns true when this call kept the block from ever starting; false when
    // it had already started, run or been cancelled. Cancels the token too.
    bool cancel();
    bool isCancelled() const;
    bool isPending() const;

    const PLMCancellationToken &cancellationToken() const { return m_token; }

private:
    enum State { Pending, Started, Cancelled };
    std::mutex m_mutex;
    PLMBlock m_block;
    PLMCancellationToken m_token;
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
    static void async(PLMBlock block) { mainQueue()->async(std::move(block)); }
    // Runs the block now when called on the main thread, else queues it there.
    static void runOnMain(PLMBlock block);

    // Queues the block on `queue`; it runs only if `owner` has not ended by
    // then. The way to queue a block that uses its owner (PLMLifetime.h).
    static void async(const PLMDispatchQueueRef &queue, const PLMLifetime &owner, PLMBlock block);
    static void runOnMain(const PLMLifetime &owner, PLMBlock block);

    // Queues the block on `queue` after `delay`.
    static void after(std::chrono::milliseconds delay, PLMDispatchQueueRef queue, PLMBlock block);
    static void after(std::chrono::milliseconds delay, PLMDispatchQueueRef queue, const PLMLifetime &owner,
                      PLMBlock block);
    // The same, cancellable until the block starts; cancelling `token` cancels
    // the block as well.
    static PLMDispatchWorkItemRef afterCancellable(std::chrono::milliseconds delay, PLMDispatchQueueRef queue,
                                                   PLMBlock block, PLMCancellationToken token = {});

    // Ends the dispatch layer before static objects are destroyed; the
    // application calls it once its event loop has ended (it also runs at
    // exit). The main queue stops at once: main-queue blocks not yet run are
    // dropped and sync() onto it returns false. Delayed blocks not yet due are
    // dropped. Then it waits up to `timeout` for serial and global queues to
    // finish what they hold and stops the pool; later blocks are dropped.
    // Returns false when blocks were still running at the time-out (their
    // threads are left to the end of the process). Later calls do nothing.
    static bool shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // For tests, between cases: drops delayed blocks and main-queue blocks
    // not yet run and waits up to `timeout` for serial and global queues to
    // become idle, so that a late block of one case never runs in the next.
    // Returns false on time-out. Call it on the main thread. An object that
    // lives across tests (a static) must not count on a delayed or main-queue
    // block it queued in an earlier test.
    static bool resetForTesting(std::chrono::milliseconds timeout = std::chrono::seconds(10));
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

    void schedule(PLMBlock block);
    void cancel();
    bool isPending() const;

private:
    std::chrono::milliseconds m_delay;
    PLMDispatchQueueRef m_queue;
    PLMDispatchWorkItemRef m_pending;
};

// Runs at most `callsPerSecond` blocks a second, for progress that must flow
// at a steady rate. A block scheduled when the rate allows is queued at once;
// otherwise it waits for the next turn and a newer block replaces it, so the
// last one scheduled always runs (trailing edge). Blocks run on `queue`; none runs after the throttle is destroyed.
// schedule() is thread-safe; destroy the throttle on the thread that runs its
// blocks (normally the main thread) or on one they never wait for.
class PLMThrottle
{
public:
    explicit PLMThrottle(int callsPerSecond, PLMDispatchQueueRef queue = PLMDispatch::mainQueue());
    ~PLMThrottle();
    PLMThrottle(const PLMThrottle &) = delete;
    PLMThrottle &operator=(const PLMThrottle &) = delete;

    void schedule(PLMBlock block);
    // Drops the waiting block, if any.
    void cancel();
    bool isPending() const;

private:
    void fire();

    const std::chrono::steady_clock::duration m_interval;
    const PLMDispatchQueueRef m_queue;
    mutable std::mutex m_mutex;
    PLMBlock m_waiting;
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_lastRun;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};

// Tracks a set of blocks and tells when all have finished. Thread-safe.
class PLMDispatchGroup
{
public:
    PLMDispatchGroup();

    void enter();
    void leave();
    // enter(), run the block on the queue, leave().
    void async(const PLMDispatchQueueRef &queue, PLMBlock block);
    // Queues the block on `queue` once the group is empty (at once when it is).
    void notify(const PLMDispatchQueueRef &queue, PLMBlock block);
    // Blocks the calling thread until the group is empty or the time-out
    // passes; returns false on time-out. Never wait on the main thread for
    // blocks that finish on the main queue.
    bool wait(std::chrono::milliseconds timeout);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
