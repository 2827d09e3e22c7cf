// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMParallelChunks.h"

// Runs rounds of chunked work on a fixed set of threads kept in step by two barriers. run()
// publishes the work, opens the round at the start barrier, does the caller's chunks and waits at
// the done barrier. The destructor opens a last round with null work, on which the threads return.
PLMChunkTeam::PLMChunkTeam(size_t count, size_t perThread)
    : m_count(count)
    , m_chunks(PLMChunkCount(count, perThread))
    , m_size((count + m_chunks - 1) / m_chunks)
    , m_start(std::ptrdiff_t(m_chunks))
    , m_done(std::ptrdiff_t(m_chunks))
{
    m_threads.reserve(m_chunks - 1);
    for (size_t chunk = 1; chunk < m_chunks; ++chunk) {
        try {
            m_threads.emplace_back([this, chunk] { serve(chunk); });
        } catch (const std::system_error &) {
            // No thread to be had: the calling thread runs the chunks left.
            for (size_t missing = chunk; missing < m_chunks; ++missing) {
                // Each missing thread must leave both barriers, or every round would wait for it
                // for ever.
                m_start.arrive_and_drop();
                m_done.arrive_and_drop();
            }
            break;
        }
    }
}

PLMChunkTeam::~PLMChunkTeam()
{
    m_work = nullptr;
    m_start.arrive_and_wait();
    for (std::thread &thread : m_threads) {
        thread.join();
    }
}

void PLMChunkTeam::run(const Work &work)
{
    m_work = &work;
    m_start.arrive_and_wait();
    runChunk(0);
    for (size_t chunk = m_threads.size() + 1; chunk < m_chunks; ++chunk) {
        runChunk(chunk);
    }
    m_done.arrive_and_wait();
}

// The clamps cover rounding up: 9 units in 8 chunks give size 2, so chunk 4 gets [8, 9) and chunks
// 5 to 7 get the empty [9, 9).
void PLMChunkTeam::runChunk(size_t chunk) const
{
    (*m_work)(std::min(m_count, chunk * m_size), std::min(m_count, (chunk + 1) * m_size));
}

void PLMChunkTeam::serve(size_t chunk)
{
    for (;;) {
        m_start.arrive_and_wait();
        if (!m_work) {
            return;
        }
        runChunk(chunk);
        m_done.arrive_and_wait();
    }
}
