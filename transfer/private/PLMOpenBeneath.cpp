// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/private/PLMOpenBeneath.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

// Opens a path below a folder with openat2 and, once the kernel has answered ENOSYS, with openat
// for the rest of the process.
PLMFileDescriptor PLMOpenBeneath(int dirFd, const QByteArray &relativePath, int flags, mode_t mode)
{
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        struct open_how how {
        };
        how.flags = quint64(flags);
        how.mode = mode;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, dirFd, relativePath.constData(), &how, sizeof how);
        // Another error, such as ELOOP for a link on the way, is final: retrying with openat could
        // follow that link.
        if (fd >= 0 || errno != ENOSYS) {
            return PLMFileDescriptor(int(fd));
        }
        unavailable.store(true, std::memory_order_relaxed);
    }
    return PLMFileDescriptor(::openat(dirFd, relativePath.constData(), flags, mode));
}
