// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/private/PLMListingItemBlocks.h"

#include "platform/PLMHugePages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

// Places the items of a large listing side by side in mapped blocks of one huge page each. make()
// hands out separate items first, then fills the current block and starts another when it is full.
// Each reference into a block shares ownership of the whole block, whose destructor destroys the
// items and unmaps the memory.
constexpr size_t kBlockBytes = kPLMHugePageBytes;

} // namespace

struct PLMListingItemBlocks::Block {
    PLMItem *items = nullptr;
    size_t capacity = 0;
    size_t count = 0;

    Block()
    {
        // Twice the size is mapped so that an aligned huge page fits inside;
        // the rest goes back at once.
        const size_t span = 2 * kBlockBytes;
        void *mapping = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        const auto begin = reinterpret_cast<uintptr_t>(mapping);
        // Rounds up to a block boundary, which needs a power-of-two size. A mapping that begins a
        // quarter block past a boundary loses three quarters in front and one quarter behind.
        const uintptr_t start = (begin + kBlockBytes - 1) & ~uintptr_t(kBlockBytes - 1);
        if (start > begin)
            ::munmap(mapping, start - begin);
        if (const size_t tail = begin + span - (start + kBlockBytes))
            ::munmap(reinterpret_cast<void *>(start + kBlockBytes), tail);
        PLMAdviseHugePages(reinterpret_cast<void *>(start), kBlockBytes);
        items = reinterpret_cast<PLMItem *>(start);
        capacity = kBlockBytes / sizeof(PLMItem);
    }

    ~Block()
    {
        if (!items)
            return;
        for (size_t index = 0; index < count; ++index)
            items[index].~PLMItem();
        ::munmap(items, kBlockBytes);
    }

    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
};

PLMItemRef PLMListingItemBlocks::make(PLMItem &&item)
{
    // Tests the count before this item: items 1 to 1024 are made singly, item 1025 opens the first
    // block.
    if (m_made++ < kItemsOneByOne)
        return std::make_shared<const PLMItem>(std::move(item));
    if (!m_block || m_block->count == m_block->capacity) {
        auto block = std::make_shared<Block>();
        // Nothing could be mapped: the item gets its own allocation, and the next call tries
        // again.
        if (!block->items) {
            m_block.reset();
            return std::make_shared<const PLMItem>(std::move(item));
        }
        m_block = std::move(block);
    }
    const PLMItem *placed = new (m_block->items + m_block->count) PLMItem(std::move(item));
    // Raised only after construction, since the destructor destroys exactly count items.
    ++m_block->count;
    // Shares the block's count: the item lives as long as its block.
    return PLMItemRef(m_block, placed);
}
