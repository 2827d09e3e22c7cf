// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMHugePages.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

void PLMAdviseHugePages(void *start, std::size_t bytes)
{
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t begin = (first + kPLMHugePageBytes - 1) & ~std::uintptr_t(kPLMHugePageBytes - 1);
    const std::uintptr_t end = (first + bytes) & ~std::uintptr_t(kPLMHugePageBytes - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
}

void PLMMapLargeAllocations()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}
