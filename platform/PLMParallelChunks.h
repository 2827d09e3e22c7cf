// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMHugePages.h"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Runs `work(begin, end)` over [0, count) in a few contiguous chunks, on
// short-lived threads plus the calling thread, and returns when all are done.
// Long listings spend most of their time in per-entry work (a statx, a tag
// read, a sort key) that is independent per entry; short ones stay on the
// calling thread, where a thread would cost more than it saves. A thread
// gets at least `perThread` of the `count` units.
template<typename Work>
void PLMForEachChunk(size_t count, Work &&work, size_t perThread = 4096)
{
    constexpr unsigned kMaxThreads = 8;
    const unsigned available = std::max(1u, std::thread::hardware_concurrency());
    const size_t chunks = std::min<size_t>({count / std::max<size_t>(perThread, 1), available, kMaxThreads});
    if (chunks <= 1) {
        work(size_t(0), count);
        return;
    }
    const size_t size = (count + chunks - 1) / chunks;
    std::vector<std::thread> threads;
    threads.reserve(chunks - 1);
    for (size_t chunk = 1; chunk < chunks; ++chunk) {
        const size_t begin = chunk * size;
        const size_t end = std::min(count, begin + size);
        try {
            threads.emplace_back([&work, begin, end] {
                PLMReserveThreadHeap(kPLMWorkerHeapReserve);
                work(begin, end);
            });
        } catch (const std::system_error &) {
            work(begin, end); // no thread to be had: this one does it
        }
    }
    PLMReserveThreadHeap(kPLMWorkerHeapReserve);
    work(size_t(0), std::min(count, size));
    for (std::thread &thread : threads) {
        thread.join();
    }
}
