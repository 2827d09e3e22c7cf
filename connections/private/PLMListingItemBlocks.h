// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <memory>

// Makes the items of one listing. The first ones are made one by one; past
// them, items are placed side by side in blocks of huge pages: faulting in
// the memory of 100,000 items a small page at a time costs more than reading
// the listing. An item keeps its block alive, and with it the block's other
// items, until the last of them is released. Used by one thread at a time.
class PLMListingItemBlocks
{
public:
    // Items made one by one before blocks are used: a folder of this size
    // never holds a block.
    static constexpr qsizetype kItemsOneByOne = 1024;

    PLMItemRef make(PLMItem &&item);

private:
    struct Block;
    std::shared_ptr<Block> m_block;
    qsizetype m_made = 0;
};
