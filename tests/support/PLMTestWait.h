// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

// Spins the event loop until `condition` holds or `timeout` passes; returns
// whether it held. Tests wait for completions this way, never by sleeping.
bool PLMWaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs `work` on a thread of its own and waits for it to end. A deadlock
// cannot be recovered from (the thread can never be joined), so when it has
// not ended within `timeout` the whole test binary fails at once.
void PLMExpectFinishes(const char *what, std::function<void()> work,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
