// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <utility>

// The one way a block queued to run later, or on another thread, stays safe
// when the object that queued it dies. Every class that queues work capturing
// `this` owns a PLMLifetime and guards those blocks with it:
//
//     class PLMSomePane : public QObject
//     {
//         void reload()
//         {
//             // Work on another queue gets values, never `this`; its result
//             // comes back to the main queue through a guarded callable.
//             auto show = m_lifetime.guard([this](PLMListing listing) { showListing(std::move(listing)); });
//             m_queue->async([url = m_url, show = std::move(show)]() mutable {
//                 PLMDispatch::async([show = std::move(show), listing = listFolder(url)]() mutable {
//                     show(std::move(listing));
//                 });
//             });
//             // A block for the main queue alone:
//             PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { refresh(); });
//         }
//
//         PLMLifetime m_lifetime; // the last member: it ends before the others die
//     };
//
// A guarded block runs only if the lifetime has not ended when it starts; one
// that finds it ended does nothing (its captures are still destroyed). A class
// whose destructor body tears down what guarded blocks use calls end() first
// thing in its destructor; otherwise declaring the lifetime last is enough.
//
// Which calls wait: end() marks the lifetime ended, so that no guarded block
// starts after it returns, and then, unless it is called on the main thread,
// waits for guarded blocks running on other threads (never for one running on
// the calling thread: ending from inside a guarded block is fine). On the main
// thread it never waits, because a block running elsewhere may itself be
// waiting for the main thread (mainQueue()->sync). So an owner that lives on
// the main thread guards only blocks that run on the main queue, and hands
// work on other queues copies, not `this`.
//
// guard() and hasEnded() may be called from any thread; end() from any thread.
class PLMLifetime
{
public:
    PLMLifetime();
    ~PLMLifetime() { end(); }
    PLMLifetime(const PLMLifetime &) = delete;
    PLMLifetime &operator=(const PLMLifetime &) = delete;

    void end();
    bool hasEnded() const;

    // A callable that runs `block` with the arguments it is given while the
    // lifetime lasts, and does nothing afterwards. It is move-only when the
    // block is. Its result, if any, is dropped.
    template<typename F>
    auto guard(F block) const
    {
        return [state = m_state, block = std::move(block)](auto &&...args) mutable {
            const Run run(state);
            if (run) {
                std::invoke(block, std::forward<decltype(args)>(args)...);
            }
        };
    }

    struct State;

    // Marks one guarded run: while it exists, end() on another thread waits.
    // Converts to false (and marks nothing) when the lifetime had ended.
    class Run
    {
    public:
        explicit Run(const std::shared_ptr<State> &state);
        ~Run();
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        explicit operator bool() const { return m_active; }

    private:
        const std::shared_ptr<State> &m_state;
        bool m_active = false;
    };

private:
    std::shared_ptr<State> m_state;
};
