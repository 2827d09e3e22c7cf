// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

// Spins the event loop until `condition` holds or `timeout` passes; returns
// whether it held. Tests wait for completions this way, never by sleeping.
bool PLMWaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
