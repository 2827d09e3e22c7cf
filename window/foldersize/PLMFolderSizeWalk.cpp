// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/foldersize/PLMFolderSizeWalk.h"

#include "platform/PLMLocalPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Counts files and folders and adds up file sizes, depth first, with a stack of open directory
// streams instead of recursion. PLMSizeOfItems counts each selected item and passes local folders
// to PLMAddSizeBelowFolder, which reads the top folder entry by entry and pushes the subfolders it
// meets. Both add to the caller's totals, which keep the partial sums after a cancel. What cannot
// be opened or read is passed over, so the outcome is either Finished or Cancelled, never an
// error.
int openFolderAt(int parent, const char *name, int followFlag)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | followFlag);
}

// Measures a link itself rather than its target, and does not trigger an automount just to learn a
// size.
bool statxAt(int parent, const char *name, struct statx &status, unsigned mask)
{
    return ::statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &status) == 0;
}

struct OpenFolder {
    DIR *dir = nullptr;
};

// Owns the open streams, one per level of the current path; the destructor closes those still open
// when a cancel leaves the walk early.
class FolderStack
{
public:
    ~FolderStack()
    {
        for (OpenFolder &folder : m_folders) {
            ::closedir(folder.dir);
        }
    }
    // Takes over the descriptor whether or not it succeeds. A failed open may be passed in as -1:
    // fdopendir then refuses it and the result is false.
    bool push(int fd)
    {
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        m_folders.push_back({dir});
        return true;
    }
    void pop()
    {
        ::closedir(m_folders.back().dir);
        m_folders.pop_back();
    }
    bool isEmpty() const { return m_folders.empty(); }
    DIR *top() const { return m_folders.back().dir; }

private:
    std::vector<OpenFolder> m_folders;
};

} // namespace

PLMFolderSizeOutcome PLMAddSizeBelowFolder(const QByteArray &folderPath, PLMFolderSizeTotals &totals,
                                           const PLMFolderSizeCancelCheck &isCancelled, PLMHiddenEntries hidden)
{
    // The selected folder itself may be a link the listing resolved; below
    // it nothing is followed.
    FolderStack stack;
    if (!stack.push(openFolderAt(AT_FDCWD, folderPath.constData(), 0))) {
        return PLMFolderSizeOutcome::Finished;
    }
    while (!stack.isEmpty()) {
        if (isCancelled && isCancelled()) {
            return PLMFolderSizeOutcome::Cancelled;
        }
        DIR *dir = stack.top();
        const dirent *entry = ::readdir(dir);
        // At the end of a folder, or on a read error, its parent becomes the top again and
        // continues where its own stream stood.
        if (!entry) {
            stack.pop();
            continue;
        }
        const char *name = entry->d_name;
        // "." and ".." must be skipped even when hidden entries count, or the walk would enter the
        // same folder again or climb out of the tree. A name such as "..a" passes this test unless
        // hidden entries are skipped.
        if (name[0] == '.' && (hidden == PLMHiddenEntries::Skip || name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        const int parent = ::dirfd(dir);
        unsigned char type = entry->d_type;
        struct statx status {
        };
        // Some file systems do not report a type with the entry. One statx then supplies both type
        // and size, so a non-folder is finished here without a second call.
        if (type == DT_UNKNOWN) {
            if (!statxAt(parent, entry->d_name, status, STATX_TYPE | STATX_SIZE)) {
                continue; // vanished or unreadable
            }
            type = S_ISDIR(status.stx_mode) ? DT_DIR : DT_REG;
            if (type != DT_DIR) {
                ++totals.files;
                totals.bytes += status.stx_size;
                continue;
            }
        }
        if (type == DT_DIR) {
            ++totals.folders;
            // The folder is already counted, so one that cannot be opened still shows in the
            // total. O_NOFOLLOW makes the open fail if a link has taken the name since it was
            // read.
            const int fd = openFolderAt(parent, entry->d_name, O_NOFOLLOW);
            if (fd >= 0) {
                stack.push(fd);
            }
            continue;
        }
        ++totals.files;
        if (statxAt(parent, entry->d_name, status, STATX_SIZE)) {
            totals.bytes += status.stx_size;
        }
    }
    return PLMFolderSizeOutcome::Finished;
}

PLMFolderSizeOutcome PLMSizeOfItems(const QList<PLMFolderSizeItem> &items, PLMFolderSizeTotals &totals,
                                    const PLMFolderSizeCancelCheck &isCancelled)
{
    for (const PLMFolderSizeItem &item : items) {
        if (isCancelled && isCancelled()) {
            return PLMFolderSizeOutcome::Cancelled;
        }
        // Items that are not local are counted too, but add no bytes.
        ++(item.isDirectory ? totals.folders : totals.files);
        if (!item.url.isLocalFile()) {
            continue;
        }
        const QByteArray path = PLMCleanLocalPathBytes(item.url);
        if (item.isDirectory) {
            if (PLMAddSizeBelowFolder(path, totals, isCancelled) == PLMFolderSizeOutcome::Cancelled) {
                return PLMFolderSizeOutcome::Cancelled;
            }
            continue;
        }
        struct statx status {
        };
        if (statxAt(AT_FDCWD, path.constData(), status, STATX_SIZE)) {
            totals.bytes += status.stx_size;
        }
    }
    return PLMFolderSizeOutcome::Finished;
}
