// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTreeWalk.h"

#include "platform/PLMTreeRemoval.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Walks a folder tree depth first with an explicit stack instead of recursion. The stack starts
// with the top folder's stream, and the loop reads one entry at a time from the last level. It
// fills in the entry's path, depth and type, with a statx where needed, and hands it to `visit`,
// whose answer moves on, pushes the folder as a new level or ends the walk. A level whose stream
// runs out is popped and reported to `leave`, and reading resumes in its parent.
mode_t typeOfDirent(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return S_IFDIR;
    case DT_REG:
        return S_IFREG;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        // Zero means the type is unknown, which makes the walk ask statx whatever status was
        // requested.
        return 0;
    }
}

bool isDotOrDotDot(const char *name)
{
    // The tests stop at the terminating NUL, so a short name is not read past its end; "..." and
    // ".a" are not matched.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One open level: its stream and the entry that named it (for `leave`).
struct Level {
    // Null when the folder could not be opened; the level is still pushed so that `leave` gets its
    // call.
    DIR *dir = nullptr;
    PLMTreeEntry folder;
};

} // namespace

bool PLMTreeEntry::isFolder() const
{
    return S_ISDIR(type);
}

std::optional<int> PLMWalkTree(const QByteArray &top, const PLMTreeWalkOptions &options,
                               const std::function<PLMTreeStep(const PLMTreeEntry &)> &visit,
                               const std::function<void(const PLMTreeEntry &)> &leave, PLMTreeWalkOutcome *outcome)
{
    if (outcome) {
        *outcome = PLMTreeWalkOutcome::Finished;
    }
    const int topFd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (topFd < 0) {
        return errno;
    }
    DIR *topDir = ::fdopendir(topFd);
    if (!topDir) {
        // Saved first, because close() may change errno.
        const int error = errno;
        ::close(topFd);
        return error;
    }
    std::vector<Level> levels;
    levels.push_back({topDir, {}});
    // Pops before calling `leave`, so that the last level is the parent, whose descriptor the
    // entry needs. The folder's own stream is already closed by then. The top level has no parent
    // and is not reported.
    const auto closeLevel = [&levels, &leave] {
        Level level = std::move(levels.back());
        levels.pop_back();
        if (level.dir) {
            ::closedir(level.dir);
        }
        if (leave && !levels.empty()) {
            level.folder.folderFd = ::dirfd(levels.back().dir);
            leave(level.folder);
        }
    };
    while (!levels.empty()) {
        Level &level = levels.back();
        const dirent *entry = level.dir ? ::readdir(level.dir) : nullptr;
        if (!entry) {
            closeLevel();
            continue;
        }
        const char *name = entry->d_name;
        if (isDotOrDotDot(name) || (options.skipHidden && name[0] == '.')) {
            continue;
        }
        const int folderFd = ::dirfd(level.dir);
        PLMTreeEntry item;
        item.folderFd = folderFd;
        item.name = QByteArray(name);
        // While "a" in the top folder is read, two levels are open, so its entry "b" gets depth 1
        // and the path "a/b".
        item.depth = int(levels.size()) - 1;
        item.relativePath
            = level.folder.relativePath.isEmpty() ? item.name : level.folder.relativePath + '/' + item.name;
        item.type = typeOfDirent(entry->d_type);
        const bool wantStatus = item.type == 0 || options.status == PLMTreeStatus::All
            || (options.status == PLMTreeStatus::NonFolders && !S_ISDIR(item.type));
        if (wantStatus) {
            struct statx status {
            };
            // If this fails, the item is still visited, with the type readdir gave and `hasStatus`
            // false.
            if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_SIZE,
                        &status)
                == 0) {
                item.type = status.stx_mode & S_IFMT;
                // A folder's size means nothing here; asked only for others,
                // a folder learnt from statx counts as not looked at.
                item.hasStatus = options.status == PLMTreeStatus::All
                    || (options.status == PLMTreeStatus::NonFolders && !S_ISDIR(item.type));
                item.mode = status.stx_mode;
                item.size = status.stx_size;
            }
        }
        const PLMTreeStep step = visit(item);
        if (step == PLMTreeStep::Stop) {
            // Closes the streams directly rather than through closeLevel, so `leave` is not called
            // for folders still open.
            while (!levels.empty()) {
                Level last = std::move(levels.back());
                levels.pop_back();
                if (last.dir) {
                    ::closedir(last.dir);
                }
            }
            if (outcome) {
                *outcome = PLMTreeWalkOutcome::Stopped;
            }
            return std::nullopt;
        }
        if (step != PLMTreeStep::Enter || !item.isFolder()) {
            continue;
        }
        DIR *child = nullptr;
        const int childFd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd >= 0) {
            child = ::fdopendir(childFd);
            if (!child) {
                ::close(childFd);
            }
        }
        // closeLevel sets the parent's descriptor again before `leave` sees the entry.
        item.folderFd = -1;
        // May reallocate the vector, so `level` must not be used after this.
        levels.push_back({child, std::move(item)});
    }
    return std::nullopt;
}

std::optional<std::vector<QByteArray>> PLMFolderEntryNamesAt(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<QByteArray> names = PLMFolderEntryNames(dir);
    ::closedir(dir);
    return names;
}
