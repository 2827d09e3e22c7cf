// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for libimobiledevice built by the tests: the device functions
// the bridge looks up, with the bridge's own signatures, serving a device's
// file service from a folder on disk. Control functions (plm_fake_*) let a
// test choose the folder, make a chosen call fail and read the call log.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The udid is kept because afc_client_start_service compares it with "locked" after idevice_new
// has handed the device out.
struct FakeDevice {
    std::string udid;
};
// The address of this object serves as the client handle. The file functions below ignore their
// client argument and work on the shared state instead.
struct FakeClient {
    int marker = 0;
};

// Guards the state below. Exported functions take it on entry, except afc_dictionary_free, which
// touches just its argument. The helpers expect the caller to hold it and must not lock it
// themselves, because std::mutex is not recursive.
std::mutex lock;
std::string root;
// Maps the handles given out by afc_file_open to local file descriptors. Numbering starts at 1, so
// 0 is not handed out first.
std::map<uint64_t, int> files;
uint64_t nextFile = 1;
uint32_t writeLimit = 0;
std::string log;
int liveHandles = 0;

struct Failure {
    int skip;
    int status;
};
std::map<std::string, Failure> failures;

// The status a call gives when a failure was planted for it, else 0.
int planned(const char *function)
{
    auto it = failures.find(function);
    if (it == failures.end())
        return 0;
    // The test comes before the decrement. With skip 1 the first call sees 1 and passes, and the
    // second sees 0 and fails.
    if (it->second.skip-- > 0)
        return 0;
    const int status = it->second.status;
    // A planted failure is spent once it is given, so later calls of the same function, such as a
    // rollback, go through.
    failures.erase(it);
    return status;
}

// Plain joining, so device paths must start with a slash: root "/tmp/t" and "/a.txt" give
// "/tmp/t/a.txt".
std::string onDisk(const char *path)
{
    return root + path;
}

char *copy(const std::string &text)
{
    return strdup(text.c_str());
}

char **list(const std::vector<std::string> &entries)
{
    // The extra zeroed slot is the null pointer that ends the array, which afc_dictionary_free
    // relies on. An empty list is still a valid array.
    auto **result = static_cast<char **>(calloc(entries.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < entries.size(); ++i)
        result[i] = copy(entries[i]);
    return result;
}

int removeTree(const std::string &path)
{
    struct stat st {
    };
    // lstat keeps a symbolic link from being followed, so the link itself is unlinked and its
    // target stays.
    if (lstat(path.c_str(), &st) != 0)
        return 8;
    if (S_ISDIR(st.st_mode)) {
        DIR *dir = opendir(path.c_str());
        if (!dir)
            return 8;
        while (dirent *entry = readdir(dir)) {
            // Without this test the recursion would enter the folder itself and its parent. A
            // child that cannot be removed shows up later, when rmdir refuses the non-empty
            // folder.
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                removeTree(path + "/" + entry->d_name);
        }
        closedir(dir);
        return rmdir(path.c_str()) == 0 ? 0 : 8;
    }
    return unlink(path.c_str()) == 0 ? 0 : 8;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void plm_fake_reset(const char *folder)
{
    std::lock_guard guard(lock);
    // Open files and the count of live handles are left as they are, so a reset does not hide a
    // handle that is still held.
    root = folder;
    failures.clear();
    log.clear();
    writeLimit = 0;
}

// The call after `skip` successful ones of `function` gives `status`.
__attribute__((visibility("default"))) void plm_fake_fail(const char *function, int skip, int status)
{
    std::lock_guard guard(lock);
    // Planting again for the same function replaces the earlier plan.
    failures[function] = Failure{skip, status};
}

// Each write takes at most this many bytes (0: all).
__attribute__((visibility("default"))) void plm_fake_set_write_limit(uint32_t limit)
{
    std::lock_guard guard(lock);
    writeLimit = limit;
}

// Renames and removals so far, one a line.
__attribute__((visibility("default"))) const char *plm_fake_log()
{
    std::lock_guard guard(lock);
    // The pointer refers to the shared string, so the caller must copy the text before another
    // call changes the log.
    return log.c_str();
}

// Devices, clients and files not yet freed or closed.
__attribute__((visibility("default"))) int plm_fake_live_handles()
{
    std::lock_guard guard(lock);
    return liveHandles + int(files.size());
}

__attribute__((visibility("default"))) int idevice_new(void **device, const char *udid)
{
    std::lock_guard guard(lock);
    if (strcmp(udid, "absent") == 0)
        return -3;
    *device = new FakeDevice{udid};
    ++liveHandles;
    return 0;
}

__attribute__((visibility("default"))) int idevice_free(void *device)
{
    std::lock_guard guard(lock);
    delete static_cast<FakeDevice *>(device);
    --liveHandles;
    return 0;
}

__attribute__((visibility("default"))) int afc_client_start_service(void *device, void **client, const char *label)
{
    std::lock_guard guard(lock);
    // A "locked" device passes idevice_new and fails here, so the caller already holds a device it
    // must free. A different label is refused the same way.
    if (static_cast<FakeDevice *>(device)->udid == "locked" || strcmp(label, "PelmarFileManager") != 0)
        return -4;
    *client = new FakeClient;
    ++liveHandles;
    return 0;
}

__attribute__((visibility("default"))) int afc_client_free(void *client)
{
    std::lock_guard guard(lock);
    delete static_cast<FakeClient *>(client);
    --liveHandles;
    return 0;
}

__attribute__((visibility("default"))) int afc_read_directory(void *, const char *path, char ***names)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_read_directory"))
        return status;
    DIR *dir = opendir(onDisk(path).c_str());
    if (!dir)
        return 8;
    std::vector<std::string> entries;
    // The names "." and ".." are passed on, in whatever order the disk gives, so filtering and
    // sorting fall to the caller.
    while (dirent *entry = readdir(dir))
        entries.emplace_back(entry->d_name);
    closedir(dir);
    *names = list(entries);
    return 0;
}

__attribute__((visibility("default"))) int afc_get_file_info(void *, const char *path, char ***pairs)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_get_file_info"))
        return status;
    struct stat st {
    };
    if (lstat(onDisk(path).c_str(), &st) != 0)
        return 8;
    const std::string type = S_ISDIR(st.st_mode) ? "S_IFDIR" : S_ISLNK(st.st_mode) ? "S_IFLNK" : "S_IFREG";
    // The modification time goes out in nanoseconds and the birth time in seconds, so 1700000000
    // becomes 1700000000000000000 in the first.
    const std::string nanoseconds = std::to_string(uint64_t(st.st_mtim.tv_sec) * 1000000000ULL);
    *pairs = list({"st_size", std::to_string(st.st_size), "st_ifmt", type, "st_mtime", nanoseconds, "st_birthtime",
                   std::to_string(st.st_mtim.tv_sec)});
    return 0;
}

__attribute__((visibility("default"))) int afc_dictionary_free(char **entries)
{
    for (char **entry = entries; entry && *entry; ++entry)
        free(*entry);
    free(entries);
    return 0;
}

__attribute__((visibility("default"))) int afc_make_directory(void *, const char *path)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_make_directory"))
        return status;
    return mkdir(onDisk(path).c_str(), 0755) == 0 ? 0 : 8;
}

__attribute__((visibility("default"))) int afc_remove_path(void *, const char *path)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_remove_path"))
        return status;
    // Written after the planted check, so a planted failure leaves no line, while a removal that
    // fails on disk does.
    log += std::string("remove ") + path + "\n";
    const std::string file = onDisk(path);
    struct stat st {
    };
    if (lstat(file.c_str(), &st) != 0)
        return 8;
    // rmdir refuses a folder that still has entries, so a caller must empty it first.
    return (S_ISDIR(st.st_mode) ? rmdir(file.c_str()) : unlink(file.c_str())) == 0 ? 0 : 8;
}

#ifndef PLM_FAKE_WITHOUT_REMOVE_ALL
// A build with PLM_FAKE_WITHOUT_REMOVE_ALL lacks this symbol, which lets a test see how the caller
// copes without it.
__attribute__((visibility("default"))) int afc_remove_path_and_contents(void *, const char *path)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_remove_path_and_contents"))
        return status;
    log += std::string("remove-all ") + path + "\n";
    return removeTree(onDisk(path));
}
#endif

__attribute__((visibility("default"))) int afc_rename_path(void *, const char *from, const char *to)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_rename_path"))
        return status;
    log += std::string("rename ") + from + " " + to + "\n";
    // An existing file at the target is replaced without an error, so a caller that wants to keep
    // it must check beforehand.
    return rename(onDisk(from).c_str(), onDisk(to).c_str()) == 0 ? 0 : 8;
}

__attribute__((visibility("default"))) int afc_file_open(void *, const char *path, int mode, uint64_t *handle)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_file_open"))
        return status;
    // Mode 1 reads, and mode 3 creates the file or empties an existing one. Other modes give 7.
    const int flags = mode == 1 ? O_RDONLY : mode == 3 ? (O_WRONLY | O_CREAT | O_TRUNC) : -1;
    if (flags == -1)
        return 7;
    const int fd = open(onDisk(path).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return 8;
    *handle = nextFile++;
    files[*handle] = fd;
    return 0;
}

__attribute__((visibility("default"))) int afc_file_read(void *, uint64_t handle, char *data, uint32_t length,
                                                         uint32_t *count)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_file_read"))
        return status;
    // Larger requests are refused, so a 300000 byte file takes at least three reads.
    if (length > 131072 || !files.count(handle))
        return 7;
    const ssize_t got = read(files[handle], data, length);
    if (got < 0)
        return 8;
    *count = uint32_t(got);
    return 0;
}

__attribute__((visibility("default"))) int afc_file_write(void *, uint64_t handle, const char *data, uint32_t length,
                                                          uint32_t *count)
{
    std::lock_guard guard(lock);
    if (int status = planned("afc_file_write"))
        return status;
    if (!files.count(handle))
        return 7;
    // With a limit of 70000, a request for 100000 bytes writes 70000 at most, and the caller must
    // go on from the reported count.
    const uint32_t take = writeLimit && length > writeLimit ? writeLimit : length;
    const ssize_t put = write(files[handle], data, take);
    if (put < 0)
        return 8;
    *count = uint32_t(put);
    return 0;
}

#ifndef PLM_FAKE_WITHOUT_FILE_CLOSE
__attribute__((visibility("default"))) int afc_file_close(void *, uint64_t handle)
{
    std::lock_guard guard(lock);
    auto it = files.find(handle);
    if (it == files.end())
        return 7;
    close(it->second);
    // Forgetting the handle lowers the live count and makes a second close give 7.
    files.erase(it);
    return 0;
}
#endif
}
