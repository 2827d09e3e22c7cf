// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersize/PLMFolderSizeWalk.h"

#include "platform/PLMLocalPath.h"
#include "platform/PLMParallelTreeWalk.h"

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One thread's share of the totals.
class SizeVisitor final : public PLMParallelTreeVisitor
{
public:
    explicit SizeVisitor(const PLMFolderSizeCancelCheck &isCancelled) : m_isCancelled(isCancelled) { }

    // Returning false from either callback stops the walk, which PLMAddSizeBelowFolder then
    // reports as Cancelled.
    bool folder(const char *) override
    {
        if (m_isCancelled && m_isCancelled()) {
            return false;
        }
        ++totals.folders;
        return true;
    }
    bool item(const char *, unsigned char direntType, const struct statx *status) override
    {
        if (m_isCancelled && m_isCancelled()) {
            return false;
        }
        if (status == nullptr && direntType == DT_UNKNOWN) {
            return true; // vanished or unreadable
        }
        ++totals.files;
        // An entry with a known type but no status still counts as a file, with no bytes.
        if (status != nullptr) {
            totals.bytes += status->stx_size;
        }
        return true;
    }

    PLMFolderSizeTotals totals;

private:
    // A reference shared by the visitor copies, so the caller's check must outlive the walk.
    const PLMFolderSizeCancelCheck &m_isCancelled;
};

} // namespace

PLMFolderSizeOutcome PLMAddSizeBelowFolder(const QByteArray &folderPath, PLMFolderSizeTotals &totals,
                                           const PLMFolderSizeCancelCheck &isCancelled, PLMHiddenEntries hidden)
{
    // The selected folder itself may be a link the listing resolved; below
    // it nothing is followed.
    const auto threads = size_t(PLMParallelTreeWalkThreads());
    // One visitor per thread, so the counters need no lock. The vector gets its full size before
    // the pointers are taken, since growing it later would leave them dangling.
    std::vector<SizeVisitor> shares(threads, SizeVisitor(isCancelled));
    std::vector<PLMParallelTreeVisitor *> visitors;
    for (SizeVisitor &share : shares) {
        visitors.push_back(&share);
    }
    const PLMParallelTreeWalkResult result = PLMWalkTreeInParallel(
        folderPath, {.statxMask = STATX_SIZE, .skipHidden = hidden == PLMHiddenEntries::Skip}, visitors);
    // Runs after a stopped walk too, so a cancelled run leaves partial sums in `totals`.
    for (const SizeVisitor &share : shares) {
        totals.bytes += share.totals.bytes;
        totals.files += share.totals.files;
        totals.folders += share.totals.folders;
    }
    return result.outcome == PLMParallelTreeWalkOutcome::Stopped ? PLMFolderSizeOutcome::Cancelled
                                                                 : PLMFolderSizeOutcome::Finished;
}

PLMFolderSizeOutcome PLMSizeOfItems(const QList<PLMFolderSizeItem> &items, PLMFolderSizeTotals &totals,
                                    const PLMFolderSizeCancelCheck &isCancelled)
{
    for (const PLMFolderSizeItem &item : items) {
        if (isCancelled && isCancelled()) {
            return PLMFolderSizeOutcome::Cancelled;
        }
        ++(item.isDirectory ? totals.folders : totals.files);
        if (!item.url.isLocalFile()) {
            continue;
        }
        const QByteArray path = PLMCleanLocalPathBytes(item.url);
        if (item.isDirectory) {
            // The default skips hidden entries below the folder, while a hidden item that was
            // itself selected was counted above.
            if (PLMAddSizeBelowFolder(path, totals, isCancelled) == PLMFolderSizeOutcome::Cancelled) {
                return PLMFolderSizeOutcome::Cancelled;
            }
            continue;
        }
        struct statx status {
        };
        // A selected link adds the size of the link itself, not of its target. When statx fails,
        // the item stays counted and adds no bytes.
        if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_SIZE, &status) == 0) {
            totals.bytes += status.stx_size;
        }
    }
    return PLMFolderSizeOutcome::Finished;
}
