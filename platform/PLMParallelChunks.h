// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMHugePages.h"

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

// Runs `work(begin, end)` over [0, count) in a few contiguous chunks, on
// short-lived threads plus the calling thread, and returns when all are done.
// Long listings spend most of their time in per-entry work (a statx, a tag
// read, a sort key) that is independent per entry; short ones stay on the
// calling thread, where a thread would cost more than it saves. A thread
// gets at least `perThread` of the `count` units.
// How many chunks (threads, the calling one among them) `count` units make
// with at least `perThread` each: at least one, at most eight.
inline size_t PLMChunkCount(size_t count, size_t perThread)
{
    constexpr unsigned kMaxThreads = 8;
    const unsigned available = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min<size_t>({count / std::max<size_t>(perThread, 1), available, kMaxThreads}));
}

template<typename Work>
void PLMForEachChunk(size_t count, Work &&work, size_t perThread = 4096)
{
    const size_t chunks = PLMChunkCount(count, perThread);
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

// Runs several rounds of `work(begin, end)` over the same [0, count) in the
// same chunks, on threads started once for all rounds plus the calling
// thread: for work done in steps with a serial part between them, where
// starting threads for each step would cost more than the step. Threads as
// PLMForEachChunk chooses them; without room for a thread the calling one
// runs its chunks. Not reentrant; the calling thread only.
class PLMChunkTeam
{
public:
    using Work = std::function<void(size_t begin, size_t end)>;

    explicit PLMChunkTeam(size_t count, size_t perThread = 4096);
    ~PLMChunkTeam();
    PLMChunkTeam(const PLMChunkTeam &) = delete;
    PLMChunkTeam &operator=(const PLMChunkTeam &) = delete;

    // Every chunk once; returns when all have ended.
    void run(const Work &work);

private:
    void runChunk(size_t chunk) const;
    void serve(size_t chunk);

    const size_t m_count;
    const size_t m_chunks;
    const size_t m_size;
    // Set before a round starts; the barriers order it for the threads.
    const Work *m_work = nullptr;
    std::barrier<> m_start;
    std::barrier<> m_done;
    std::vector<std::thread> m_threads;
};
