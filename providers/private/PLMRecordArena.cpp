// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct Piece {
    void *base = nullptr;
    size_t length = 0;
    char *begin = nullptr;
};

// Maps `bytes` of room: a whole piece is one huge page, so it has to start on
// a huge-page boundary and is looked for in a mapping twice its size (the
// unused part is never touched, so it takes no memory).
std::optional<Piece> mapPiece(size_t bytes)
{
    const size_t piece = PLMRecordArena::kPiece;
    const size_t length = bytes == piece ? 2 * piece : bytes;
    void *base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return std::nullopt;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + piece - 1) & ~(piece - 1);
    char *begin = bytes == piece ? reinterpret_cast<char *>(aligned) : static_cast<char *>(base);
    if (bytes == piece) {
        // Without huge pages (switched off, or another kernel) the piece
        // still works, with ordinary pages.
        ::madvise(begin, bytes, MADV_HUGEPAGE);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker does not look into mappings of our own: the strings
    // and lists the records point to would seem lost.
    __lsan_register_root_region(base, length);
#endif
    return Piece{base, length, begin};
}

void unmapPiece(void *base, size_t length)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(base, length);
#endif
    ::munmap(base, length);
}

} // namespace

PLMRecordRoom::Slice PLMRecordRoom::take(size_t bytes)
{
    const size_t wanted = std::max(bytes, kSlice);
    const std::lock_guard lock(m_mutex);
    if (!m_piece || size_t(m_end - m_next) < wanted) {
        m_piece.reset();
        if (m_budget < wanted || wanted > PLMRecordArena::kPiece) {
            m_budget = 0;
            return {};
        }
        const size_t size = std::min(m_budget, PLMRecordArena::kPiece);
        m_budget -= size;
        const std::optional<Piece> piece = mapPiece(size);
        if (!piece) {
            m_budget = 0;
            return {};
        }
        m_piece = std::shared_ptr<void>(
            piece->begin, [base = piece->base, length = piece->length](void *) { unmapPiece(base, length); });
        m_next = piece->begin;
        m_end = piece->begin + size;
    }
    Slice slice{m_piece, m_next, m_next + std::min(wanted, size_t(m_end - m_next))};
    m_next = slice.end;
    return slice;
}

void PLMRecordArena::startPiece(size_t recordBytes)
{
    m_mapping.reset();
    if (m_room) {
        PLMRecordRoom::Slice slice = m_room->take(recordBytes);
        if (slice.piece) {
            m_mapping = std::make_shared<Mapping>(std::move(slice.piece), slice.begin, slice.end);
        }
        return;
    }
    if (m_budget < recordBytes) {
        m_budget = 0;
        return;
    }
    const size_t bytes = std::min(m_budget, kPiece);
    m_budget -= bytes;
    const std::optional<Piece> piece = mapPiece(bytes);
    if (!piece) {
        m_budget = 0;
        return;
    }
    m_mapping = std::make_shared<Mapping>(piece->base, piece->length, piece->begin, piece->begin + bytes);
}

PLMRecordArena::Mapping::~Mapping()
{
    if (m_base) {
        unmapPiece(m_base, m_length);
    }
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
