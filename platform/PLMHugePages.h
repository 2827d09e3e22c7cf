// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// One huge page on x86-64 and arm64.
inline constexpr std::size_t kPLMHugePageBytes = 2 * 1024 * 1024;

// Advises the whole huge pages inside [start, start + bytes) to be backed by
// huge pages. On some virtual machines the first touch of each fresh small
// page costs more than the data written there. Advice only: without huge
// pages the memory is faulted in as usual.
void PLMAdviseHugePages(void *start, std::size_t bytes);
