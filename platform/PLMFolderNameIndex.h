// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <limits>
#include <optional>
#include <vector>

#include <sys/types.h>

// The names of one local folder read in one pass, so that many names can be
// looked up without a system call each (a rename plan asks twice per item).
// Made only where a name missing from the listing cannot be there under
// another spelling: file systems that never fold case, and no case-folding
// folder on them. A listing that fails part way makes no index: a missing
// name must mean "not there". A snapshot of when it was read; read-only and
// thread-safe once made. Blocking: never on the GUI thread.
class PLMFolderNameIndex
{
public:
    struct Entry {
        ino_t inode = 0;
        unsigned char type = 0; // DT_*; DT_UNKNOWN: ask the item itself
    };

    // The folder at `path` (native bytes), or nothing where it cannot be
    // opened, read whole or trusted to keep names exact, or where its size
    // in bytes is over `largestFolder` (reading it all would cost more than
    // the lookups it saves).
    static std::optional<PLMFolderNameIndex> read(const QByteArray &path,
                                                  off_t largestFolder = std::numeric_limits<off_t>::max());

    // The item named exactly `name`, or nullptr.
    const Entry *find(QByteArrayView name) const;
    // The device of the folder's items (mount points aside).
    dev_t device() const { return m_device; }
    qsizetype size() const { return qsizetype(m_items.size()); }

private:
    struct Item {
        quint32 offset;
        quint32 length;
        Entry entry;
    };

    QByteArrayView nameOf(const Item &item) const { return {m_names.data() + item.offset, item.length}; }

    std::vector<char> m_names;
    std::vector<Item> m_items;
    // Open addressing over m_items: index + 1, 0 for an empty slot.
    std::vector<quint32> m_slots;
    dev_t m_device = 0;
};
