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

// Blocks of 4 MiB and more get mapped pages of their own, so that growing
// one (the tables of a large text document) remaps its pages instead of
// copying its bytes. The C library's own threshold climbs to 32 MiB after
// the first large block is freed; below it a growing block is copied whole,
// a long stall at tens of megabytes. Call once at start-up.
void PLMMapLargeAllocations();

// Grows the calling thread's heap by `bytes` in a few steps and gives the
// pages back; once a thread. A thread heap grows by the few pages an
// allocation lacks, one mprotect call each, and keeps the room it had once:
// a listing of 100,000 entries made 2,364 such calls, and each makes the
// kernel flush the address translations of every processor that runs one of
// the program's threads, which a virtual machine pays for dearly. For the
// short-lived threads of a large listing or walk, at their start.
void PLMReserveThreadHeap(std::size_t bytes);
inline constexpr std::size_t kPLMWorkerHeapReserve = 8 * 1024 * 1024;
