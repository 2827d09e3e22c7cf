// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFolderNameIndex.h"

#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace {

constexpr long kF2fsMagic = 0xF2F52010;

// Whether a name's bytes are the only spelling that reaches its item: file
// systems whose only case folding is a folder flag they report, without it.
// Others (FAT, NTFS, network and FUSE file systems...) are never trusted.
bool keepsNamesExact(int fd)
{
    struct statfs fs {
    };
    if (::fstatfs(fd, &fs) != 0) {
        return false;
    }
    switch (static_cast<long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case kF2fsMagic:
        break;
    default:
        return false;
    }
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
}

size_t hashOf(QByteArrayView name)
{
    return qHash(name, 0);
}

} // namespace

std::optional<PLMFolderNameIndex> PLMFolderNameIndex::read(const QByteArray &path, off_t largestFolder)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || info.st_size > largestFolder || !keepsNamesExact(fd)) {
        ::close(fd);
        return std::nullopt;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    PLMFolderNameIndex index;
    index.m_device = info.st_dev;
    // A folder's size in bytes is about its names' bytes on these file systems;
    // reserved room is touched only as it fills, where growing by copies
    // would touch it twice.
    constexpr size_t kSmallestEntryBytes = 12;
    const size_t bytes = size_t(std::max<off_t>(info.st_size, 4096));
    index.m_names.reserve(bytes);
    index.m_items.reserve(bytes / kSmallestEntryBytes);
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            whole = errno == 0;
            break;
        }
        const size_t length = std::strlen(entry->d_name);
        if ((length == 1 && entry->d_name[0] == '.') || (length == 2 && std::memcmp(entry->d_name, "..", 2) == 0)) {
            continue;
        }
        index.m_items.push_back({quint32(index.m_names.size()), quint32(length), {entry->d_ino, entry->d_type}});
        index.m_names.insert(index.m_names.end(), entry->d_name, entry->d_name + length);
    }
    ::closedir(dir);
    if (!whole) {
        return std::nullopt;
    }
    size_t capacity = 16;
    while (capacity < index.m_items.size() * 2) {
        capacity *= 2;
    }
    index.m_slots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < index.m_items.size(); ++i) {
        size_t slot = hashOf(index.nameOf(index.m_items[i])) & mask;
        while (index.m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        index.m_slots[slot] = quint32(i + 1);
    }
    return index;
}

const PLMFolderNameIndex::Entry *PLMFolderNameIndex::find(QByteArrayView name) const
{
    if (m_slots.empty()) {
        return nullptr;
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hashOf(name) & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const Item &item = m_items[m_slots[slot] - 1];
        if (nameOf(item) == name) {
            return &item.entry;
        }
    }
    return nullptr;
}
