// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMArchiveDiskWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Enough for the folders of a usual tree; more are closed and opened again.
constexpr qsizetype kOpenFolders = 256;

// O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a file. Since folderAt() opens each
// component separately, this holds for the whole path and not just its last part.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Split {
    QByteArray parent;
    QByteArray name;
};

// "a/b/c" gives "a/b" and "c". A plain "c" gives an empty parent, which folderAt() takes as the
// root folder.
Split split(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArray(), path};
    }
    return {path.left(slash), path.mid(slash + 1)};
}

// Fills the array in the order utimensat() expects, access time first. Without a modification time
// it returns false and leaves the array unset, so callers must check the result before using the
// times.
bool timesOf(archive_entry *entry, timespec times[2])
{
    if (!archive_entry_mtime_is_set(entry)) {
        return false;
    }
    times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    if (archive_entry_atime_is_set(entry)) {
        times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    } else {
        times[0] = {0, UTIME_NOW};
    }
    return true;
}

// A link or a file where a folder should be is a refusal; so is a name the
// file system will not take. What the volume lacks is a failure.
bool isVolumeFault(int code)
{
    // Decides between the two outcomes in failure(): ENOSPC gives Failed, while ELOOP or
    // ENAMETOOLONG gives Refused.
    return code == ENOSPC || code == EDQUOT || code == EIO || code == EROFS || code == ENOMEM || code == EMFILE
        || code == ENFILE;
}

} // namespace

// Takes ownership of rootFd, which the destructor closes. Everything is created relative to it
// through the *at() calls, so the result does not depend on the current directory.
PLMArchiveDiskWriter::PLMArchiveDiskWriter(int rootFd) : m_root(rootFd)
{
    // The umask can only be read by setting it, so it is set briefly and put back.
    m_umask = ::umask(022);
    ::umask(m_umask);
}

// Only releases descriptors. The final size and times of an open file and the times of folders are
// set by finishEntry() and close(), so close() has to be called first.
PLMArchiveDiskWriter::~PLMArchiveDiskWriter()
{
    if (m_file >= 0) {
        ::close(m_file);
    }
    closeFolders();
    if (m_root >= 0) {
        ::close(m_root);
    }
}

// "./a//b/" becomes "a/b" and "/etc/x" becomes "etc/x", so an absolute path ends up below the
// root. A ".." anywhere rejects the whole path instead of being resolved. An empty result with
// *safe true means the destination itself.
QByteArray PLMArchiveDiskWriter::cleanRelativePath(const QByteArray &path, bool *safe)
{
    *safe = true;
    QByteArray clean;
    clean.reserve(path.size());
    for (const QByteArray &component : path.split('/')) {
        if (component.isEmpty() || component == ".") {
            continue;
        }
        if (component == "..") {
            *safe = false;
            return {};
        }
        if (!clean.isEmpty()) {
            clean.append('/');
        }
        clean.append(component);
    }
    return clean;
}

void PLMArchiveDiskWriter::closeFolders()
{
    for (const int fd : std::as_const(m_folders)) {
        ::close(fd);
    }
    // The root descriptor is not in this map, so it stays open and folders can be reached again
    // from it.
    m_folders.clear();
}

// The folder at `path` (clean, relative), reached one component at a time
// from the nearest folder already open; made when missing and `create`.
int PLMArchiveDiskWriter::folderAt(const QByteArray &path, bool create)
{
    if (path.isEmpty()) {
        // The descriptor returned here or from the map stays owned by the writer, so callers must
        // not close it.
        return m_root;
    }
    if (const auto known = m_folders.constFind(path); known != m_folders.constEnd()) {
        return known.value();
    }
    // Emptied before the parent is looked up. Done afterwards, it would close the parent
    // descriptor this call is about to use.
    if (m_folders.size() >= kOpenFolders) {
        closeFolders();
    }
    const Split parts = split(path);
    const int parent = folderAt(parts.parent, create);
    if (parent < 0) {
        return -1;
    }
    int fd = ::openat(parent, parts.name.constData(), kFolderFlags);
    // A file of an earlier entry gives way to a folder, as with tar; a link
    // never does.
    if (fd < 0 && errno == ENOTDIR && create) {
        struct stat st;
        // A link can also give ENOTDIR here, so the type is checked without following it. errno
        // then steers the next step: ENOENT leads to creating the folder, ENOTDIR to the error
        // return.
        if (::fstatat(parent, parts.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ::unlinkat(parent, parts.name.constData(), 0) == 0) {
            errno = ENOENT;
        } else {
            errno = ENOTDIR;
        }
    }
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST is accepted because something else may have made the name meanwhile. The open
        // that follows has the same flags and decides whether it really is a folder.
        if (::mkdirat(parent, parts.name.constData(), 0777) != 0 && errno != EEXIST) {
            m_error = errno;
            return -1;
        }
        fd = ::openat(parent, parts.name.constData(), kFolderFlags);
    }
    if (fd < 0) {
        m_error = errno;
        return -1;
    }
    m_folders.insert(path, fd);
    return fd;
}

PLMArchiveDiskWriter::Status PLMArchiveDiskWriter::failure(int code)
{
    m_error = code;
    return isVolumeFault(code) ? Status::Failed : Status::Refused;
}

// Whether the item at `name` may give way to a new one: anything but a
// folder, as tar replaces what it extracts over.
bool PLMArchiveDiskWriter::replaceable(int parentFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    // Despite its name this removes the item, so callers must be ready to create the new one
    // straight away. An item that vanished in between counts as having given way.
    return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
}

// Starts one entry. Both paths must come from cleanRelativePath(), since ".." is not checked again
// here. Entries with data leave m_file open for writeData(), and finishEntry() or discardEntry()
// must follow before the next entry, or that descriptor is lost.
PLMArchiveDiskWriter::Status PLMArchiveDiskWriter::beginEntry(archive_entry *entry, const QByteArray &path,
                                                              const QByteArray &hardlinkTarget)
{
    m_error = 0;
    if (path.isEmpty()) {
        return Status::Skipped; // the destination itself
    }
    const mode_t type = archive_entry_filetype(entry);
    // Drops the setuid, setgid and sticky bits.
    const mode_t permissions = archive_entry_perm(entry) & 0777;
    timespec times[2];
    const bool hasTimes = timesOf(entry, times);

    if (type == AE_IFDIR && hardlinkTarget.isEmpty()) {
        const int fd = folderAt(path, true);
        if (fd < 0) {
            return failure(m_error);
        }
        // The owner keeps full access so that later entries can be created inside. An archived
        // 0555 with umask 022 becomes 0755.
        const mode_t wanted = ((permissions & ~m_umask) | S_IRWXU);
        if (::fchmod(fd, wanted) != 0) {
            return failure(errno);
        }
        if (hasTimes) {
            // Only noted here, because the entries still to come inside would change the time
            // again.
            m_folderTimes.append({path, {times[0], times[1]}});
        }
        return Status::Written;
    }
    // A hard link passes whatever type it states. Devices, pipes and sockets are skipped without
    // an error.
    if (hardlinkTarget.isEmpty() && type != AE_IFREG && type != AE_IFLNK) {
        return Status::Skipped;
    }

    const Split parts = split(path);
    const int parent = folderAt(parts.parent, true);
    if (parent < 0) {
        return failure(m_error);
    }
    const char *name = parts.name.constData();

    if (!hardlinkTarget.isEmpty()) {
        const Split source = split(hardlinkTarget);
        const int sourceParent = folderAt(source.parent, false);
        if (sourceParent < 0) {
            return failure(m_error);
        }
        int linked = ::linkat(sourceParent, source.name.constData(), parent, name, 0);
        if (linked != 0 && errno == EEXIST && replaceable(parent, parts.name)) {
            linked = ::linkat(sourceParent, source.name.constData(), parent, name, 0);
        }
        if (linked != 0) {
            return failure(errno);
        }
        struct stat st;
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return failure(errno);
        }
        // linkat() with flags 0 links a symbolic link itself, not its target, so the new name can
        // be a link too and is recorded like one.
        if (S_ISLNK(st.st_mode)) {
            m_links.append(path);
        }
        // Formats that keep the data with the last of its links (cpio).
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 && S_ISREG(st.st_mode)) {
            // Opened without O_TRUNC or O_CREAT: the data goes into the file just linked and shows
            // under all its names.
            m_file = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (m_file < 0) {
                return failure(errno);
            }
            m_filePath = path;
            m_fileSize = archive_entry_size(entry);
            m_fileEnd = 0;
            m_fileHasTimes = hasTimes;
            std::copy(times, times + 2, m_fileTimes);
        }
        return Status::Written;
    }

    if (type == AE_IFLNK) {
        const char *target = archive_entry_symlink(entry);
        if (!target || !*target) {
            // EINVAL is not a volume fault, so a link without a target is Refused.
            return failure(EINVAL);
        }
        int made = ::symlinkat(target, parent, name);
        if (made != 0 && errno == EEXIST && replaceable(parent, parts.name)) {
            made = ::symlinkat(target, parent, name);
        }
        if (made != 0) {
            return failure(errno);
        }
        m_links.append(path);
        if (hasTimes) {
            (void)::utimensat(parent, name, times, AT_SYMLINK_NOFOLLOW);
        }
        return Status::Written;
    }

    const mode_t fileMode = permissions | S_IRUSR | S_IWUSR;
    // O_EXCL forces a new file. Writing into an existing one would also change its other
    // hard-linked names.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    m_file = ::openat(parent, name, flags, fileMode);
    if (m_file < 0 && errno == EEXIST && replaceable(parent, parts.name)) {
        m_file = ::openat(parent, name, flags, fileMode);
    }
    if (m_file < 0) {
        return failure(errno);
    }
    // A umask that takes the owner's bits is overruled: the file is ours.
    if ((m_umask & (S_IRUSR | S_IWUSR)) != 0) {
        (void)::fchmod(m_file, (fileMode & ~m_umask) | S_IRUSR | S_IWUSR);
    }
    m_filePath = path;
    // With -1 for an unknown size, finishEntry() leaves the length as written.
    m_fileSize = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    m_fileEnd = 0;
    m_fileHasTimes = hasTimes;
    std::copy(times, times + 2, m_fileTimes);
    return Status::Written;
}

int PLMArchiveDiskWriter::writeData(const void *block, size_t size, qint64 offset)
{
    if (m_file < 0) {
        // Data for an entry that opened no file is accepted and dropped, so the caller need not
        // tell such entries apart.
        return 0;
    }
    const char *bytes = static_cast<const char *>(block);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_file, bytes + done, size - done, off_t(offset + qint64(done)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return m_error = errno;
        }
        if (n == 0) {
            // A write that makes no progress would repeat forever, so it is reported as a full
            // volume.
            return m_error = ENOSPC;
        }
        done += size_t(n);
    }
    // The furthest end reached, whatever the order of the blocks: 100 bytes at offset 4096 give
    // 4196.
    m_fileEnd = std::max(m_fileEnd, offset + qint64(size));
    return 0;
}

int PLMArchiveDiskWriter::finishEntry()
{
    if (m_file < 0) {
        return 0;
    }
    // The order matters: the length is set first, then the times, because changing the length
    // would touch the modification time again.
    int code = 0;
    // A sparse file may end in a hole.
    if (m_fileSize > m_fileEnd && ::ftruncate(m_file, off_t(m_fileSize)) != 0) {
        code = errno;
    }
    if (code == 0 && m_fileHasTimes && ::futimens(m_file, m_fileTimes) != 0) {
        code = errno;
    }
    if (code != 0) {
        // Set before the discard, because removeFile() keeps the value it finds.
        m_error = code;
        discardEntry();
        return code;
    }
    // A failed close (an I/O error on a network volume) may have lost data.
    if (::close(m_file) != 0 && errno != EINTR) {
        code = errno;
    }
    // Cleared even after a failed close, so the descriptor is not closed a second time.
    m_file = -1;
    if (code != 0) {
        removeFile();
    }
    return m_error = code;
}

void PLMArchiveDiskWriter::discardEntry()
{
    if (m_file < 0) {
        return;
    }
    ::close(m_file);
    m_file = -1;
    removeFile();
}

void PLMArchiveDiskWriter::removeFile()
{
    // The folder lookup below may record its own error, which would hide the one that led to the
    // removal.
    const int saved = m_error;
    const Split parts = split(m_filePath);
    const int parent = folderAt(parts.parent, false);
    if (parent >= 0) {
        (void)::unlinkat(parent, parts.name.constData(), 0);
    }
    m_error = saved;
}

void PLMArchiveDiskWriter::close()
{
    (void)finishEntry();
    // Writing into a folder changed its time: folders get theirs last.
    for (const FolderTimes &folder : std::as_const(m_folderTimes)) {
        // Looked up by path because the descriptor may have been closed since. A folder that can
        // no longer be opened is passed over.
        const int fd = folderAt(folder.path, false);
        if (fd >= 0) {
            (void)::futimens(fd, folder.times);
        }
    }
    m_folderTimes.clear();
    closeFolders();
}
