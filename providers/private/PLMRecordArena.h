// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
// Records keep their piece alive: a piece is unmapped when the arena and the
// last record made in it are gone, so one record held on after its listing
// keeps at most one piece (2 MiB). make() is for one thread at a time;
// records may then be read, shared and released on any thread. Beyond the
// room asked for, records come from the heap.
// Pieces shared by the arenas of several threads (one each) that make the
// records of one listing or walk. Alone, each thread's arena would map pieces
// of its own and leave the last one part empty, and here a huge page costs
// its first touch whole: eight threads left up to a third of what they
// mapped unused. From a room, the threads' arenas take slices of one piece
// after another, so that all of them leave at most one piece part empty.
// Thread-safe; taking a slice holds a lock for a moment, once per few hundred
// records.
class PLMRecordRoom
{
public:
    static constexpr size_t kSlice = size_t(64) << 10;

    explicit PLMRecordRoom(size_t bytes) : m_budget(bytes) { }
    PLMRecordRoom(const PLMRecordRoom &) = delete;
    PLMRecordRoom &operator=(const PLMRecordRoom &) = delete;

private:
    friend class PLMRecordArena;
    struct Slice {
        std::shared_ptr<void> piece; // unmaps the piece with its last slice
        char *begin = nullptr;
        char *end = nullptr;
    };
    // A slice of at least `bytes`, or none when the room is used up or a
    // piece cannot be mapped.
    Slice take(size_t bytes);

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
    static constexpr size_t kMinimumBytes = kPiece;

    explicit PLMRecordArena(size_t bytes) : m_budget(bytes >= kMinimumBytes ? bytes : 0) { }
    // An arena that takes its room from `room`, which must outlive it (its
    // records need not).
    explicit PLMRecordArena(PLMRecordRoom &room) : m_budget(0), m_room(&room) { }

    template<typename T, typename... Args>
    std::shared_ptr<T> make(Args &&...args)
    {
        if (!m_mapping || !m_mapping->fits(recordBytes<T>())) {
            startPiece(recordBytes<T>());
        }
        if (!m_mapping) {
            return std::make_shared<T>(std::forward<Args>(args)...);
        }
        return std::allocate_shared<T>(Allocator<T>(m_mapping), std::forward<Args>(args)...);
    }

    // Whether the last record made came from a mapping of the arena's own.
    bool isMapped() const { return m_mapping != nullptr; }

    // Bytes a record of type T takes in an arena, for sizing one.
    template<typename T>
    static constexpr size_t recordBytes()
    {
        // The shared count, its allocator and the record, rounded up.
        return (sizeof(T) + 2 * sizeof(void *) + sizeof(std::shared_ptr<void>) + alignof(std::max_align_t))
            & ~(alignof(std::max_align_t) - 1);
    }

private:
    class Mapping
    {
    public:
        Mapping(void *base, size_t length, char *begin, char *end)
            : m_base(base), m_length(length), m_next(begin), m_begin(begin), m_end(end)
        {
        }
        // A slice of a room's piece: the piece is unmapped by its owner.
        Mapping(std::shared_ptr<void> piece, char *begin, char *end)
            : m_base(nullptr), m_length(0), m_next(begin), m_begin(begin), m_end(end), m_piece(std::move(piece))
        {
        }
        ~Mapping();
        Mapping(const Mapping &) = delete;
        Mapping &operator=(const Mapping &) = delete;

        void *allocate(size_t bytes, size_t alignment);
        bool fits(size_t bytes) const { return size_t(m_end - m_next) >= bytes; }
        bool holds(const void *pointer) const { return pointer >= m_begin && pointer < m_end; }

    private:
        void *m_base;
        size_t m_length;
        char *m_next;
        char *m_begin;
        char *m_end;
        std::shared_ptr<void> m_piece;
    };

    template<typename T>
    struct Allocator {
        using value_type = T;

        explicit Allocator(std::shared_ptr<Mapping> mapping) : mapping(std::move(mapping)) { }
        template<typename U>
        Allocator(const Allocator<U> &other) : mapping(other.mapping)
        {
        }

        T *allocate(size_t count)
        {
            if (void *room = mapping->allocate(count * sizeof(T), alignof(T))) {
                return static_cast<T *>(room);
            }
            return static_cast<T *>(::operator new(count * sizeof(T)));
        }
        void deallocate(T *pointer, size_t)
        {
            if (!mapping->holds(pointer)) {
                ::operator delete(pointer);
            }
        }
        template<typename U>
        bool operator==(const Allocator<U> &other) const
        {
            return mapping == other.mapping;
        }

        std::shared_ptr<Mapping> mapping;
    };

    // Maps the next piece of the room, or leaves none when the room is used
    // up or cannot be mapped.
    void startPiece(size_t recordBytes);

    size_t m_budget; // room not mapped yet
    PLMRecordRoom *m_room = nullptr;
    std::shared_ptr<Mapping> m_mapping;
};
