// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersize/PLMFolderSizeWalk.h"

#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

PLMFolderSizeOutcome PLMAddSizeBelowFolder(const QByteArray &folderPath, PLMFolderSizeTotals &totals,
                                           const PLMFolderSizeCancelCheck &isCancelled, PLMHiddenEntries hidden)
{
    // The selected folder itself may be a link the listing resolved; below
    // it nothing is followed.
    PLMTreeWalkOutcome outcome = PLMTreeWalkOutcome::Finished;
    PLMWalkTree(
        folderPath, {PLMTreeStatus::NonFolders, hidden == PLMHiddenEntries::Skip},
        [&totals, &isCancelled](const PLMTreeEntry &entry) {
            if (isCancelled && isCancelled()) {
                return PLMTreeStep::Stop;
            }
            if (entry.type == 0) {
                return PLMTreeStep::Next; // vanished or unreadable
            }
            if (entry.isFolder()) {
                ++totals.folders;
                return PLMTreeStep::Enter;
            }
            ++totals.files;
            if (entry.hasStatus) {
                totals.bytes += entry.size;
            }
            return PLMTreeStep::Next;
        },
        {}, &outcome);
    return outcome == PLMTreeWalkOutcome::Stopped ? PLMFolderSizeOutcome::Cancelled : PLMFolderSizeOutcome::Finished;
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
            if (PLMAddSizeBelowFolder(path, totals, isCancelled) == PLMFolderSizeOutcome::Cancelled) {
                return PLMFolderSizeOutcome::Cancelled;
            }
            continue;
        }
        struct statx status {
        };
        if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_SIZE, &status) == 0) {
            totals.bytes += status.stx_size;
        }
    }
    return PLMFolderSizeOutcome::Finished;
}
