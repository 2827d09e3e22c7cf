// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"

#include <sys/mman.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

void PLMRecordArena::startPiece(size_t recordBytes)
{
    m_mapping.reset();
    if (m_budget < recordBytes) {
        m_budget = 0;
        return;
    }
    const size_t bytes = std::min(m_budget, kPiece);
    m_budget -= bytes;
    // A whole piece is one huge page; it has to start on a huge-page
    // boundary, so it is looked for in a mapping twice its size (the unused
    // part is never touched, so it takes no memory).
    const size_t length = bytes == kPiece ? 2 * kPiece : bytes;
    void *base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        m_budget = 0;
        return;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kPiece - 1) & ~(kPiece - 1);
    char *begin = bytes == kPiece ? reinterpret_cast<char *>(aligned) : static_cast<char *>(base);
    if (bytes == kPiece) {
        // Without huge pages (switched off, or another kernel) the piece
        // still works, with ordinary pages.
        ::madvise(begin, bytes, MADV_HUGEPAGE);
    }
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
