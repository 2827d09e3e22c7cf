// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMHugePages.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <vector>

void PLMAdviseHugePages(void *start, std::size_t bytes)
{
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t begin = (first + kPLMHugePageBytes - 1) & ~std::uintptr_t(kPLMHugePageBytes - 1);
    const std::uintptr_t end = (first + bytes) & ~std::uintptr_t(kPLMHugePageBytes - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
}

void PLMReserveThreadHeap(std::size_t bytes)
{
    // Once a thread: the heap keeps its room, whoever uses it next.
    thread_local std::size_t reserved = 0;
    if (reserved >= bytes) {
        return;
    }
    reserved = bytes;
    // In blocks below the size that gets a mapping of its own; each touched,
    // so that the pairs are not taken away as having no effect.
    constexpr std::size_t kBlock = 2 * 1024 * 1024;
    std::vector<void *> blocks;
    for (std::size_t taken = 0; taken < bytes; taken += kBlock) {
        auto *block = static_cast<volatile char *>(std::malloc(kBlock));
        if (block == nullptr) {
            break;
        }
        block[0] = 0;
        blocks.push_back(const_cast<char *>(block));
    }
    for (void *block : blocks) {
        std::free(block);
    }
}

void PLMMapLargeAllocations()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}
