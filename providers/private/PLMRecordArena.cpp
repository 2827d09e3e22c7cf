// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

PLMRecordArena::PLMRecordArena(size_t bytes)
{
    if (bytes < kMinimumBytes) {
        return;
    }
    // One huge page more than asked for, so that the room can start on a
    // huge-page boundary: only whole aligned 2 MiB extents get huge pages.
    const size_t length = bytes + kHugePage;
    void *base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
    char *begin = reinterpret_cast<char *>(aligned);
    // Without huge pages (switched off, or another kernel) the room still
    // works, with ordinary pages.
    ::madvise(begin, bytes, MADV_HUGEPAGE);
    m_mapping = std::make_shared<Mapping>(base, length, begin, begin + bytes);
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker does not look into mappings of our own: the strings
    // and lists the records point to would seem lost.
    __lsan_register_root_region(base, length);
#endif
}

PLMRecordArena::Mapping::~Mapping()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(m_base, m_length);
#endif
    ::munmap(m_base, m_length);
}

void *PLMRecordArena::Mapping::allocate(size_t bytes, size_t alignment)
{
    const uintptr_t at = (reinterpret_cast<uintptr_t>(m_next) + alignment - 1) & ~(uintptr_t(alignment) - 1);
    char *start = reinterpret_cast<char *>(at);
    if (start > m_end || size_t(m_end - start) < bytes) {
        return nullptr;
    }
    m_next = start + bytes;
    return start;
}
