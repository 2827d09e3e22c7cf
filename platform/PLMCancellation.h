// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

// One cancellation type for everything that can be abandoned: queued blocks,
// provider requests, transfer tasks, external processes.
//
// A token is a cheap shared handle: copies share one state, so the side that
// starts the work keeps a copy to cancel and the worker keeps one to check.
// Cancellation is one-way and sticky. Workers check isCancelled() at safe
// points; code that waits in a system call or on a child process registers a
// handler with onCancel() that unblocks it (closes a pipe, kills a process
// group). All members are thread-safe.
class PLMCancellationToken
{
public:
    PLMCancellationToken();

    // Sets the flag and runs every registered handler once, on the calling
    // thread, without holding a lock. Later calls do nothing.
    void cancel();
    bool isCancelled() const;

    // Keeps a handler registered for as long as it lives. The handler never
    // runs after the registration was destroyed or reset, except while a
    // cancel() that already started it is still running it on another thread;
    // resetting waits for that run to end (never reset from inside the
    // handler itself).
    class Registration
    {
    public:
        Registration() = default;
        ~Registration() { reset(); }
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

        void reset();

    private:
        friend class PLMCancellationToken;
        struct Entry;
        explicit Registration(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) { }
        std::shared_ptr<Entry> m_entry;
    };

    // Runs `handler` at once (before returning) when the token is already
    // cancelled, else when cancel() is called.
    [[nodiscard]] Registration onCancel(std::function<void()> handler) const;

    // A token that is cancelled when this one is (not the other way round):
    // for a sub-task that can be stopped alone or with its parent.
    PLMCancellationToken makeChild() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
