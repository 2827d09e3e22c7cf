// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMPathStatus.h"

#include <cerrno>

#include <sys/stat.h>

// Wraps POSIX stat, mkdir and chmod so that callers see Qt types and errno values. PLMStatusOfPath
// does the looking, the path questions build on it, and the predicates here decode the type bits
// of mode; at most one of the three holds.
bool PLMPathStatus::isFolder() const
{
    return S_ISDIR(mode);
}

bool PLMPathStatus::isRegularFile() const
{
    return S_ISREG(mode);
}

// True only after a DoNotFollow lookup, since stat reports the link's target.
bool PLMPathStatus::isSymbolicLink() const
{
    return S_ISLNK(mode);
}

std::optional<PLMPathStatus> PLMStatusOfPath(const QByteArray &path, PLMLinks links, int *error)
{
    struct stat info {
    };
    const int result = links == PLMLinks::Follow ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    if (result != 0) {
        if (error) {
            *error = errno;
        }
        return std::nullopt;
    }
    PLMPathStatus status;
    status.mode = info.st_mode;
    // st_size is signed: a negative one would wrap to a huge quint64.
    status.size = info.st_size > 0 ? quint64(info.st_size) : 0;
    status.device = info.st_dev;
    status.inode = info.st_ino;
    return status;
}

bool PLMPathExists(const QByteArray &path, PLMLinks links)
{
    return PLMStatusOfPath(path, links).has_value();
}

bool PLMPathIsFolder(const QByteArray &path, PLMLinks links)
{
    // A failed lookup, whatever its errno, reads as "not a folder".
    const std::optional<PLMPathStatus> status = PLMStatusOfPath(path, links);
    return status && status->isFolder();
}

int PLMMakeFolder(const QByteArray &path, quint32 mode)
{
    return ::mkdir(path.constData(), mode) == 0 ? 0 : errno;
}

int PLMChangeMode(const QByteArray &path, quint32 mode)
{
    return ::chmod(path.constData(), mode) == 0 ? 0 : errno;
}
