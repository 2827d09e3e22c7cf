// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

// Room for a known number of shared records, in memory mappings of its own,
// for a long listing built on one thread.
//
// A listing of 100,000 entries needs tens of megabytes of fresh memory, and
// here a first touch of every 4 KiB page costs more than the record it holds.
// The room comes in pieces of one transparent huge page each, so that the
// records of a long listing cost a few page faults instead of thousands. A
// short listing (under kMinimumBytes in all) gets no mapping: there the
// records come from the heap as usual, and a huge page would mostly hold
// nothing.
//
// Records keep their block alive, and blocks their piece: a piece is
// unmapped when the arena and the last record made in it are gone, so one
// record held on after its listing keeps at most one piece (2 MiB). make() is
// for one thread at a time; records may then be read, shared and released on
// any thread. Beyond the room asked for, records come from the heap.
//
// A record carries nothing of the arena's: its block is found from its
// address (blocks are kBlock bytes on a kBlock boundary, their count at the
// start), so a record costs its shared count and itself, and making one
// touches no count shared with other records.

// Pieces shared by the arenas of several threads (one each) that make the
// records of one listing or walk. Alone, each thread's arena would map pieces
// of its own and leave the last one part empty, and here a huge page costs
// its first touch whole: eight threads left up to a third of what they
// mapped unused. From a room, the threads' arenas take blocks of one piece
// after another, so that all of them leave at most one piece part empty.
// Thread-safe; taking a block holds a lock for a moment, once per few hundred
// records.
class PLMRecordRoom
{
public:
    explicit PLMRecordRoom(size_t bytes) : m_budget(bytes) { }
    PLMRecordRoom(const PLMRecordRoom &) = delete;
    PLMRecordRoom &operator=(const PLMRecordRoom &) = delete;

private:
    friend class PLMRecordArena;
    // The start of the next block (kBlock bytes on a kBlock boundary), or
    // none when the room is used up or a piece cannot be mapped.
    char *take(std::shared_ptr<void> &piece);

    std::mutex m_mutex;
    size_t m_budget; // room not mapped yet
    std::shared_ptr<void> m_piece;
    char *m_next = nullptr;
    char *m_end = nullptr;
};

class PLMRecordArena
{
public:
    static constexpr size_t kPiece = size_t(2) << 20; // one huge page
    static constexpr size_t kBlock = size_t(64) << 10;
    static constexpr size_t kMinimumBytes = kPiece;

    explicit PLMRecordArena(size_t bytes);
    // An arena that takes its room from `room`, which must outlive it (its
    // records need not).
    explicit PLMRecordArena(PLMRecordRoom &room) : m_room(&room) { }
    PLMRecordArena(PLMRecordArena &&other) noexcept;
    PLMRecordArena &operator=(PLMRecordArena &&other) noexcept;
    PLMRecordArena(const PLMRecordArena &) = delete;
    PLMRecordArena &operator=(const PLMRecordArena &) = delete;
    ~PLMRecordArena();

    template<typename T, typename... Args>
    std::shared_ptr<T> make(Args &&...args)
    {
        constexpr size_t bytes = recordBytes<T>();
        static_assert(bytes + kRecordsStart <= kBlock, "a record larger than a block");
        if (size_t(m_end - m_next) < bytes && !m_roomUsedUp) {
            startBlock();
        }
        m_lastMapped = m_block != nullptr;
        if (!m_block) {
            return std::make_shared<T>(std::forward<Args>(args)...);
        }
        Making making(this);
        return std::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
    }

    // Whether the last record made came from a mapping of the arena's own.
    bool isMapped() const { return m_lastMapped; }

    // Bytes a record of type T takes in an arena, for sizing one.
    template<typename T>
    static constexpr size_t recordBytes()
    {
        // The shared count and the record, rounded up.
        constexpr size_t alignment = alignof(T) > alignof(void *) ? alignof(T) : alignof(void *);
        return (sizeof(T) + 2 * sizeof(void *) + alignment - 1) & ~(alignment - 1);
    }

private:
    // A block's head: the records made in it that are still alive, less
    // those released before the arena left it, and the piece it lies in.
    struct Block {
        std::atomic<std::ptrdiff_t> live{0};
        std::shared_ptr<void> piece; // none: a block of the heap
    };
    static constexpr size_t kRecordsStart = (sizeof(Block) + 15) & ~size_t(15);

    // The arena making a record on this thread, for its allocator.
    class Making
    {
    public:
        explicit Making(PLMRecordArena *arena) : m_previous(s_making) { s_making = arena; }
        ~Making() { s_making = m_previous; }
        Making(const Making &) = delete;
        Making &operator=(const Making &) = delete;

    private:
        PLMRecordArena *m_previous;
    };
    static constinit inline thread_local PLMRecordArena *s_making = nullptr;

    template<typename T>
    struct Allocator {
        using value_type = T;

        Allocator() = default;
        template<typename U>
        Allocator(const Allocator<U> &)
        {
        }

        T *allocate(size_t count) { return static_cast<T *>(s_making->allocate(count * sizeof(T), alignof(T))); }
        void deallocate(T *pointer, size_t) { release(pointer); }
        template<typename U>
        bool operator==(const Allocator<U> &) const
        {
            return true;
        }
    };

    void *allocate(size_t bytes, size_t alignment);
    static void release(void *record);
    // A block none of whose records is alive and whose arena left it: its
    // head goes, then its piece with its last block (or the block itself).
    static void endBlock(Block *block);
    // Leaves the current block (it goes with its last record) and takes the
    // next one, or none when the room is used up.
    void startBlock();
    void leaveBlock();

    PLMRecordRoom *m_room = nullptr;
    std::unique_ptr<PLMRecordRoom> m_ownRoom;
    Block *m_block = nullptr;
    char *m_next = nullptr;
    char *m_end = nullptr;
    std::ptrdiff_t m_made = 0; // in the current block
    bool m_roomUsedUp = false;
    bool m_lastMapped = false;
};
