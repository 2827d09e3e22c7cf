// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCopyFile.h"
#include "platform/PLMResult.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferSnapshot.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <optional>

// The file work of one task, on its worker thread: copy, move and delete.
//
// Copies walk the snapshot, not the live folder, by folder descriptors and
// byte names: folders first (breadth-first, every parent before its
// children), then the leaves, spread over up to four threads, eight for
// small files (a file stays one stream; files with several names go last,
// one after the other), then
// the metadata of the folders this copy made, deepest first. A file is
// written without a name (O_TMPFILE) and linked to its name when complete,
// never replacing; where the file system has no such files, or something
// stands at its name, it is written under (or linked to) a hidden ".plm-"
// sibling and renamed. So a failure, a cancellation or a killed process
// never leaves a partial item under a final name. Folders and leaves
// completed before a failure stay; the first failure stops every other
// thread within the chunk of data it is copying.
//
// Cancellation points: before each item, before each chunk of data, before
// each removal. Progress goes through the engine's progress operations.
class PLMLocalTransferWork
{
public:
    PLMLocalTransferWork(PLMTransferEngine &engine, PLMTransferTask &task) : m_engine(engine), m_task(task) { }

    PLMResult<void> copySnapshotUsingSystemFirst(const PLMTransferSnapshot &snapshot, const QUrl &destination,
                                                 PLMTransferOverwrite overwrite);
    PLMResult<void> moveSnapshot(const PLMTransferSnapshot &snapshot, const QUrl &destination,
                                 PLMTransferOverwrite overwrite);
    PLMResult<void> deleteURL(const QUrl &source);

    // The recursive size of an item, links not followed (deletes).
    quint64 totalBytesForURL(const QUrl &url) const;

    // Threads that copy the leaves of one folder tree at most: small files
    // wait on the file system's bookkeeping more than on the disk, so they
    // get more.
    static constexpr int kMaximumLanes = 4;
    static constexpr int kMaximumLanesForSmallFiles = 8;
    static constexpr quint64 kSmallFileBytes = 64 * 1024;

private:
    // What one thread copying leaves keeps for itself.
    struct Lane {
        PLMCopyDataState data;
        // The owner a new file gets in the folder leaves are being written
        // to, learned from its first file: the process and the folder decide it.
        std::optional<PLMFileOwner> newFileOwner;
        // Set while the lanes share the leaves of a tree: the first failure
        // raises it, and every lane stops within the chunk it is copying.
        const std::atomic<bool> *stop = nullptr;
    };

    PLMResult<void> copySnapshot(const PLMTransferSnapshot &snapshot, const QByteArray &destination,
                                 PLMTransferOverwrite overwrite);
    PLMResult<void> copyLeaf(Lane &lane, int sourceDirFd, const PLMTransferSnapshotEntry &entry,
                             const QByteArray &sourcePath, int destinationDirFd, const QByteArray &name,
                             const QByteArray &destinationPath, PLMTransferOverwrite overwrite, bool parentIsNew);
    // Links a further name of a file already copied (`firstCopy`, below
    // `targetRootFd`); false when the file system has no hard links here.
    PLMResult<bool> linkLeaf(int sourceDirFd, const PLMTransferSnapshotEntry &entry, const QByteArray &sourcePath,
                             int targetRootFd, const QByteArray &firstCopy, int destinationDirFd,
                             const QByteArray &destinationPath, PLMTransferOverwrite overwrite, bool parentIsNew);
    // Leaves `hiddenName` to commit, or an empty one when the file already
    // has its final name (an unnamed file linked there).
    PLMResult<void> copyRegularFile(Lane &lane, int sourceDirFd, const PLMTransferSnapshotEntry &entry,
                                    const QByteArray &sourcePath, int destinationDirFd, const QByteArray &name,
                                    const QByteArray &destinationPath, QByteArray &hiddenName);
    // Names the unnamed file `fd`: `name` when free, else a hidden sibling
    // (in `hiddenName`) that commit() puts in place; 0 or the errno value.
    int publishUnnamedFile(int fd, int dirFd, const QByteArray &name, QByteArray &hiddenName);
    PLMResult<void> commit(int dirFd, const QByteArray &hiddenName, const QByteArray &name,
                           const QByteArray &destinationPath, PLMTransferOverwrite overwrite);
    PLMResult<void> moveByRename(const PLMTransferSnapshot &snapshot, const QByteArray &destination,
                                 PLMTransferOverwrite overwrite);
    PLMResult<void> removeNetworkItem(int dirFd, const QByteArray &name, const QByteArray &path);
    PLMResult<void> removeSingleWithRetries(int dirFd, const QByteArray &name, const QByteArray &path, bool folder);
    PLMOptionalError cancelled() const { return m_engine.taskCancelledError(m_task); }
    void setFlag(bool PLMTransferTaskSnapshot::*flag);

    PLMTransferEngine &m_engine;
    PLMTransferTask &m_task;
    // The task's own thread; other lanes live while the leaves are copied.
    Lane m_lane;
    bool m_networkDestination = false;
};
