// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMRecordArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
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

// Maps `bytes` of room (whole blocks): a whole piece is one huge page, so it
// has to start on a huge-page boundary, and any piece on a block boundary;
// the mapping is made larger to find one (the unused part is never touched,
// so it takes no memory).
std::optional<Piece> mapPiece(size_t bytes)
{
    const size_t alignment = bytes == PLMRecordArena::kPiece ? PLMRecordArena::kPiece : PLMRecordArena::kBlock;
    const size_t length = bytes + alignment;
    void *base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return std::nullopt;
    }
    char *begin = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(base) + alignment - 1) & ~(alignment - 1));
    if (bytes == PLMRecordArena::kPiece) {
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

char *PLMRecordRoom::take(std::shared_ptr<void> &piece)
{
    const std::lock_guard lock(m_mutex);
    if (m_next == m_end) {
        m_piece.reset();
        const size_t size = std::min(m_budget, PLMRecordArena::kPiece) & ~(PLMRecordArena::kBlock - 1);
        if (size == 0) {
            m_budget = 0;
            return nullptr;
        }
        m_budget -= size;
        const std::optional<Piece> mapped = mapPiece(size);
        if (!mapped) {
            m_budget = 0;
            return nullptr;
        }
        m_piece = std::shared_ptr<void>(
            mapped->begin, [base = mapped->base, length = mapped->length](void *) { unmapPiece(base, length); });
        m_next = mapped->begin;
        m_end = mapped->begin + size;
    }
    piece = m_piece;
    char *block = m_next;
    m_next += PLMRecordArena::kBlock;
    return block;
}

PLMRecordArena::PLMRecordArena(size_t bytes)
{
    if (bytes >= kMinimumBytes) {
        m_ownRoom = std::make_unique<PLMRecordRoom>(bytes);
        m_room = m_ownRoom.get();
    }
}

PLMRecordArena::PLMRecordArena(PLMRecordArena &&other) noexcept
    : m_room(std::exchange(other.m_room, nullptr))
    , m_ownRoom(std::move(other.m_ownRoom))
    , m_block(std::exchange(other.m_block, nullptr))
    , m_next(std::exchange(other.m_next, nullptr))
    , m_end(std::exchange(other.m_end, nullptr))
    , m_made(std::exchange(other.m_made, 0))
    , m_roomUsedUp(other.m_roomUsedUp)
    , m_lastMapped(other.m_lastMapped)
{
}

PLMRecordArena &PLMRecordArena::operator=(PLMRecordArena &&other) noexcept
{
    if (this != &other) {
        leaveBlock();
        m_room = std::exchange(other.m_room, nullptr);
        m_ownRoom = std::move(other.m_ownRoom);
        m_block = std::exchange(other.m_block, nullptr);
        m_next = std::exchange(other.m_next, nullptr);
        m_end = std::exchange(other.m_end, nullptr);
        m_made = std::exchange(other.m_made, 0);
        m_roomUsedUp = other.m_roomUsedUp;
        m_lastMapped = other.m_lastMapped;
    }
    return *this;
}

PLMRecordArena::~PLMRecordArena()
{
    leaveBlock();
}

void PLMRecordArena::leaveBlock()
{
    Block *block = std::exchange(m_block, nullptr);
    m_next = m_end = nullptr;
    if (!block) {
        return;
    }
    // The records made here join what was released of them meanwhile.
    const std::ptrdiff_t made = std::exchange(m_made, 0);
    if (block->live.fetch_add(made, std::memory_order_acq_rel) + made == 0) {
        endBlock(block);
    }
}

void PLMRecordArena::endBlock(Block *block)
{
    // The head lies in the piece: the piece goes only once the head is done.
    const std::shared_ptr<void> piece = std::move(block->piece);
    block->~Block();
    if (!piece) {
        std::free(block); // a block of the heap
    }
}

void PLMRecordArena::startBlock()
{
    leaveBlock();
    std::shared_ptr<void> piece;
    char *start = m_room ? m_room->take(piece) : nullptr;
    if (!start) {
        m_roomUsedUp = true;
        return;
    }
    m_block = new (start) Block{{0}, std::move(piece)};
    m_next = start + kRecordsStart;
    m_end = start + kBlock;
}

void *PLMRecordArena::allocate(size_t bytes, size_t alignment)
{
    char *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(m_next) + alignment - 1) & ~(alignment - 1));
    if (m_block && start <= m_end && size_t(m_end - start) >= bytes) {
        m_next = start + bytes;
        ++m_made;
        return start;
    }
    // Not expected (make() checked the room): a block of the heap of its
    // own, so that release() finds its head as for any other.
    void *room = std::aligned_alloc(kBlock, kBlock);
    if (!room) {
        throw std::bad_alloc();
    }
    auto *block = new (room) Block{{1}, nullptr};
    return reinterpret_cast<char *>(block) + kRecordsStart;
}

void PLMRecordArena::release(void *record)
{
    auto *block = reinterpret_cast<Block *>(reinterpret_cast<uintptr_t>(record) & ~(kBlock - 1));
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    endBlock(block);
}
