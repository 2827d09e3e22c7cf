// SPDX-License-Identifier: GPL-3.0-or-later
// A passthrough file system over a backing folder that misbehaves on request,
// for tests of what the program does on file systems that are not ext4:
//
//   plm-test-fuse BACKING MOUNTPOINT [--no-links] [--no-noreplace] [--fold-case]
//                 [--fail-listing=NAME] [--stall=NAME] [--stall-reads=NAME]
//                 [--release=PATH] [fuse options...]
//
// --no-links      link() fails with EPERM, as on file systems without hard links
// --no-noreplace  rename() with RENAME_NOREPLACE or RENAME_EXCHANGE fails with EINVAL
// --fold-case     names are found without regard to ASCII case and keep the
//                 case they were made with, as on FAT, exFAT and SMB shares
// --fail-listing=NAME  listing a folder named NAME ("/" for the root) gives
//                 its first entry, then fails with EIO
// --stall=NAME    any lookup, listing or open of a path whose last component
//                 is NAME (or inside it) blocks until the file PATH exists;
//                 each such path is added as a line to PATH.stalled when its
//                 call blocks
// --stall-reads=NAME  reads of a file named NAME past its first chunk block
//                 until PATH exists; PATH.reached is made when one does
//
// Runs multithreaded, so a stalled call does not block the others.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct Options {
    std::string backing;
    bool noLinks = false;
    bool noNoReplace = false;
    bool foldCase = false;
    std::string failListingName;
    std::string stallName;
    std::string stallReadsName;
    std::string releasePath;
};

Options options;

// With --fold-case, each component names the backing entry it equals, else
// the first that equals it without regard to ASCII case, else itself (an
// item to be made).
std::string backingPath(const char *path)
{
    if (!options.foldCase)
        return options.backing + path;
    std::string resolved = options.backing;
    const std::string rest(path);
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string candidate = resolved + "/" + component;
        struct stat st {
        };
        if (lstat(candidate.c_str(), &st) != 0) {
            if (DIR *dir = opendir(resolved.c_str())) {
                while (const dirent *entry = readdir(dir)) {
                    if (strcasecmp(entry->d_name, component.c_str()) == 0) {
                        candidate = resolved + "/" + entry->d_name;
                        break;
                    }
                }
                closedir(dir);
            }
        }
        resolved = candidate;
    }
    return resolved;
}

bool failsListing(const char *path)
{
    if (options.failListingName.empty())
        return false;
    if (options.failListingName == "/")
        return std::strcmp(path, "/") == 0;
    const char *last = std::strrchr(path, '/');
    return last && options.failListingName == last + 1;
}

bool stallsOn(const char *path)
{
    if (options.stallName.empty())
        return false;
    const std::string p(path);
    const std::string needle = "/" + options.stallName;
    const size_t at = p.find(needle);
    if (at == std::string::npos)
        return false;
    const size_t end = at + needle.size();
    return end == p.size() || p[end] == '/';
}

void waitForRelease()
{
    while (access(options.releasePath.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// One write of one line with O_APPEND: lines of calls stalling at once never
// mix.
void noteStalled(const char *path)
{
    const int log = open((options.releasePath + ".stalled").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        return;
    const std::string line = std::string(path) + "\n";
    // Unwritten, a test waiting for the line fails on its own bound.
    [[maybe_unused]] const ssize_t written = write(log, line.data(), line.size());
    close(log);
}

void stallIfAsked(const char *path)
{
    if (!stallsOn(path) || access(options.releasePath.c_str(), F_OK) == 0)
        return;
    noteStalled(path);
    waitForRelease();
}

void stallReadIfAsked(const char *path, off_t offset)
{
    if (options.stallReadsName.empty() || offset == 0)
        return;
    const std::string p(path);
    const std::string needle = "/" + options.stallReadsName;
    if (p.size() < needle.size() || p.compare(p.size() - needle.size(), needle.size(), needle) != 0)
        return;
    if (access(options.releasePath.c_str(), F_OK) != 0) {
        const int marker = open((options.releasePath + ".reached").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (marker >= 0)
            close(marker);
    }
    waitForRelease();
}

int result(int value)
{
    return value < 0 ? -errno : value;
}

int fsGetattr(const char *path, struct stat *st, fuse_file_info *)
{
    stallIfAsked(path);
    return result(lstat(backingPath(path).c_str(), st));
}

int fsAccess(const char *path, int mask)
{
    stallIfAsked(path);
    return result(access(backingPath(path).c_str(), mask));
}

int fsReadlink(const char *path, char *buffer, size_t size)
{
    const ssize_t n = readlink(backingPath(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int fsReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info *, fuse_readdir_flags)
{
    stallIfAsked(path);
    // A failing listing hands out its entries with offsets, up to the first
    // real one, so that the next read of the folder comes back for more and
    // gets the error.
    const bool fails = failsListing(path);
    if (fails && offset > 0)
        return -EIO;
    DIR *dir = opendir(backingPath(path).c_str());
    if (!dir)
        return -errno;
    off_t index = 0;
    while (dirent *entry = readdir(dir)) {
        struct stat st {
        };
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        ++index;
        if (fill(buffer, entry->d_name, &st, fails ? index : 0, static_cast<fuse_fill_dir_flags>(0)))
            break;
        if (fails && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            break;
    }
    closedir(dir);
    return 0;
}

int fsMknod(const char *path, mode_t mode, dev_t rdev)
{
    if (S_ISFIFO(mode))
        return result(mkfifo(backingPath(path).c_str(), mode));
    return result(mknod(backingPath(path).c_str(), mode, rdev));
}

int fsMkdir(const char *path, mode_t mode)
{
    return result(mkdir(backingPath(path).c_str(), mode));
}

int fsUnlink(const char *path)
{
    return result(unlink(backingPath(path).c_str()));
}

int fsRmdir(const char *path)
{
    return result(rmdir(backingPath(path).c_str()));
}

int fsSymlink(const char *target, const char *path)
{
    return result(symlink(target, backingPath(path).c_str()));
}

int fsRename(const char *from, const char *to, unsigned int flags)
{
    if (flags != 0 && options.noNoReplace)
        return -EINVAL;
    return result(renameat2(AT_FDCWD, backingPath(from).c_str(), AT_FDCWD, backingPath(to).c_str(), flags));
}

int fsLink(const char *from, const char *to)
{
    if (options.noLinks)
        return -EPERM;
    return result(link(backingPath(from).c_str(), backingPath(to).c_str()));
}

int fsChmod(const char *path, mode_t mode, fuse_file_info *)
{
    return result(chmod(backingPath(path).c_str(), mode));
}

int fsChown(const char *path, uid_t uid, gid_t gid, fuse_file_info *)
{
    return result(lchown(backingPath(path).c_str(), uid, gid));
}

int fsTruncate(const char *path, off_t size, fuse_file_info *info)
{
    if (info)
        return result(ftruncate(static_cast<int>(info->fh), size));
    return result(truncate(backingPath(path).c_str(), size));
}

int fsUtimens(const char *path, const timespec times[2], fuse_file_info *)
{
    return result(utimensat(AT_FDCWD, backingPath(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fsCreate(const char *path, mode_t mode, fuse_file_info *info)
{
    const int fd = open(backingPath(path).c_str(), info->flags, mode);
    if (fd < 0)
        return -errno;
    info->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsOpen(const char *path, fuse_file_info *info)
{
    stallIfAsked(path);
    const int fd = open(backingPath(path).c_str(), info->flags);
    if (fd < 0)
        return -errno;
    info->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsRead(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    stallReadIfAsked(path, offset);
    const ssize_t n = pread(static_cast<int>(info->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fsWrite(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    const ssize_t n = pwrite(static_cast<int>(info->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fsStatfs(const char *path, struct statvfs *st)
{
    return result(statvfs(backingPath(path).c_str(), st));
}

int fsRelease(const char *, fuse_file_info *info)
{
    close(static_cast<int>(info->fh));
    return 0;
}

int fsFsync(const char *, int dataOnly, fuse_file_info *info)
{
    const int fd = static_cast<int>(info->fh);
    return result(dataOnly ? fdatasync(fd) : fsync(fd));
}

void *fsInit(fuse_conn_info *, fuse_config *config)
{
    // No caching: every stat reaches us, so a stall is met where a test expects it.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s BACKING MOUNTPOINT [--no-links] [--no-noreplace] [--fold-case] "
                     "[--fail-listing=NAME] [--stall=NAME --release=PATH] [fuse options]\n",
                     argv[0]);
        return 2;
    }
    char resolved[PATH_MAX];
    if (!realpath(argv[1], resolved)) {
        std::perror(argv[1]);
        return 2;
    }
    options.backing = resolved;

    std::vector<char *> fuseArguments{argv[0], argv[2]};
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--no-links")
            options.noLinks = true;
        else if (argument == "--no-noreplace")
            options.noNoReplace = true;
        else if (argument == "--fold-case")
            options.foldCase = true;
        else if (argument.rfind("--fail-listing=", 0) == 0)
            options.failListingName = argument.substr(15);
        else if (argument.rfind("--stall=", 0) == 0)
            options.stallName = argument.substr(8);
        else if (argument.rfind("--stall-reads=", 0) == 0)
            options.stallReadsName = argument.substr(14);
        else if (argument.rfind("--release=", 0) == 0)
            options.releasePath = argument.substr(10);
        else
            fuseArguments.push_back(argv[i]);
    }
    if ((!options.stallName.empty() || !options.stallReadsName.empty()) && options.releasePath.empty()) {
        std::fprintf(stderr, "--stall and --stall-reads need --release\n");
        return 2;
    }

    fuse_operations operations{};
    operations.getattr = fsGetattr;
    operations.readlink = fsReadlink;
    operations.mknod = fsMknod;
    operations.mkdir = fsMkdir;
    operations.unlink = fsUnlink;
    operations.rmdir = fsRmdir;
    operations.symlink = fsSymlink;
    operations.rename = fsRename;
    operations.link = fsLink;
    operations.chmod = fsChmod;
    operations.chown = fsChown;
    operations.truncate = fsTruncate;
    operations.open = fsOpen;
    operations.read = fsRead;
    operations.write = fsWrite;
    operations.statfs = fsStatfs;
    operations.release = fsRelease;
    operations.fsync = fsFsync;
    operations.readdir = fsReaddir;
    operations.init = fsInit;
    operations.access = fsAccess;
    operations.create = fsCreate;
    operations.utimens = fsUtimens;
    return fuse_main(static_cast<int>(fuseArguments.size()), fuseArguments.data(), &operations, nullptr);
}
