// SPDX-License-Identifier: GPL-3.0-or-later
// Work items, the debouncer, the throttle and groups: built on the queues.
#include "platform/PLMDispatch.h"

#include <condition_variable>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

// A work item moves once from Pending to either Started or Cancelled, under m_mutex, and its block
// is moved out with that change, so whichever of perform() and cancel() gets the lock first
// decides whether the block runs.
PLMDispatchWorkItem::PLMDispatchWorkItem(PLMBlock block, PLMCancellationToken token)
    : m_block(std::move(block)), m_token(std::move(token))
{
}

// A second call, or one after cancel(), finds the state no longer Pending and returns.
void PLMDispatchWorkItem::perform()
{
    PLMBlock block;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.load() != Pending) {
            return;
        }
        m_state = m_token.isCancelled() ? Cancelled : Started;
        block = std::move(m_block);
        if (m_state.load() == Cancelled) {
            return; // `block` dies unrun, after the lock
        }
    }
    // Runs outside the lock, so the block itself may call cancel() on this item without a
    // deadlock.
    block();
}

// Returns true just for the call that moves the item out of Pending; a repeated call, or one after
// the start, returns false but still cancels the token.
bool PLMDispatchWorkItem::cancel()
{
    // Declared before the lock so that whatever the block captured is destroyed after the mutex is
    // released.
    PLMBlock dropped;
    bool keptFromStarting = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.load() == Pending) {
            m_state = Cancelled;
            dropped = std::move(m_block);
            keptFromStarting = true;
        }
    }
    // A block that has started may check the token and stop early.
    m_token.cancel();
    return keptFromStarting;
}

// An item that has started does not count as cancelled, even when its token is cancelled while the
// block runs.
bool PLMDispatchWorkItem::isCancelled() const
{
    const int state = m_state.load();
    return state == Cancelled || (state == Pending && m_token.isCancelled());
}

bool PLMDispatchWorkItem::isPending() const
{
    return m_state.load() == Pending && !m_token.isCancelled();
}

PLMDebouncer::PLMDebouncer(std::chrono::milliseconds delay, PLMDispatchQueueRef queue)
    : m_delay(delay), m_queue(std::move(queue))
{
}

PLMDebouncer::~PLMDebouncer()
{
    cancel();
}

// Each call drops the item still pending and starts the delay afresh: with a delay of 300 ms,
// calls at 0 and 200 ms lead to one run, at about 500 ms. m_pending has no lock here, so calls on
// one debouncer must not overlap.
void PLMDebouncer::schedule(PLMBlock block)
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

// The divisor is at least 1, so zero or a negative rate means one call per second; a rate of 4
// gives an interval of 250 ms.
PLMThrottle::PLMThrottle(int callsPerSecond, PLMDispatchQueueRef queue)
    : m_interval(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / std::max(1, callsPerSecond))
    , m_queue(std::move(queue))
{
}

PLMThrottle::~PLMThrottle()
{
    // Queued calls capture `this` and were handed m_lifetime, so it is ended before anything else
    // is torn down.
    m_lifetime.end();
    cancel();
}

void PLMThrottle::schedule(PLMBlock block)
{
    PLMBlock replaced; // dies after the lock is released
    std::lock_guard lock(m_mutex);
    // The newest block takes the place of one still waiting; an armed fire() will pick it up, so
    // no second call is queued.
    replaced = std::exchange(m_waiting, std::move(block));
    if (m_armed) {
        return;
    }
    m_armed = true;
    const auto now = Clock::now();
    // With an interval of 250 ms and the last run 100 ms ago, the next is due in 150 ms.
    const auto due = std::max(now, m_lastRun + m_interval);
    if (due <= now) {
        PLMDispatch::async(m_queue, m_lifetime, [this] { fire(); });
    } else {
        // Rounded up to whole milliseconds, because rounding down could fire before the interval
        // is over.
        PLMDispatch::after(std::chrono::ceil<std::chrono::milliseconds>(due - now), m_queue, m_lifetime,
                           [this] { fire(); });
    }
}

void PLMThrottle::fire()
{
    PLMBlock block;
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the block runs, so a schedule() made from inside the block arms the next
        // call.
        m_armed = false;
        m_lastRun = Clock::now();
        block = std::move(m_waiting);
    }
    block();
}

void PLMThrottle::cancel()
{
    PLMBlock dropped;
    std::lock_guard lock(m_mutex);
    dropped = std::move(m_waiting);
}

bool PLMThrottle::isPending() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_waiting);
}

struct PLMDispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    int count = 0;
    std::vector<std::pair<PLMDispatchQueueRef, PLMBlock>> notifications;
};

PLMDispatchGroup::PLMDispatchGroup() : m_state(std::make_shared<State>())
{
}

void PLMDispatchGroup::enter()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

// Must balance an earlier enter(). The call that brings the count to zero takes the whole list of
// notifications, so each is queued once, and it does so after unlocking, to keep queue code out of
// the mutex.
void PLMDispatchGroup::leave()
{
    std::vector<std::pair<PLMDispatchQueueRef, PLMBlock>> due;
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

namespace {

// Leaves the group when the block is done with, whether it ran or its queue
// dropped it, so that a dropped block never keeps a group waiting.
class GroupLeaver
{
public:
    explicit GroupLeaver(PLMDispatchGroup group) : m_group(std::move(group)) { }
    ~GroupLeaver() { m_group.leave(); }
    GroupLeaver(const GroupLeaver &) = delete;
    GroupLeaver &operator=(const GroupLeaver &) = delete;

private:
    PLMDispatchGroup m_group;
};

} // namespace

void PLMDispatchGroup::async(const PLMDispatchQueueRef &queue, PLMBlock block)
{
    enter();
    // The leaver holds its own copy of the group, so the shared state outlives the caller's group
    // object.
    queue->async([leaver = std::make_unique<GroupLeaver>(*this), block = std::move(block)]() mutable {
        block();
        // Destroys what the block captured before the group is left, so a waiter that wakes finds
        // those objects already released.
        block = nullptr;
        leaver.reset();
    });
}

void PLMDispatchGroup::notify(const PLMDispatchQueueRef &queue, PLMBlock block)
{
    {
        std::lock_guard lock(m_state->mutex);
        // Checked under the mutex that leave() counts down in, so a notification cannot slip in
        // after the last leave() has taken the list.
        if (m_state->count > 0) {
            m_state->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

// Returns at once with true when the count is already zero, and false when the timeout passes with
// work still entered.
bool PLMDispatchGroup::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->empty.wait_for(lock, timeout, [this] { return m_state->count == 0; });
}
