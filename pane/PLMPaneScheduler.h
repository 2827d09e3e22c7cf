// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

// Cancels a scheduled block until it starts.
using PLMPaneTimerCancel = std::function<void()>;
// Runs `block` on the main thread after `delay`.
using PLMPaneScheduler
    = std::function<PLMPaneTimerCancel(std::chrono::milliseconds delay, std::function<void()> block)>;
