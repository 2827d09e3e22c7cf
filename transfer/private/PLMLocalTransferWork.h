// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCopyFile.h"
#include "platform/PLMResult.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferSnapshot.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

// The file work of one task, on its worker thread: copy, move and delete.
//
// Copies walk the snapshot, not the live folder, by folder descriptors and
// byte names: folders first (breadth-first, every parent before its
// children), then the leaves, then the metadata of the folders this copy
// made, deepest first. Every leaf is written under a hidden ".plm-" sibling
// and renamed to its name only when complete, so a failure, a cancellation
// or a killed process never leaves a partial item under a final name.
// Folders and leaves completed before a failure stay.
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

private:
    struct Target; // a destination folder descriptor and a name in it

    PLMResult<void> copySnapshot(const PLMTransferSnapshot &snapshot, const QByteArray &destination,
                                 PLMTransferOverwrite overwrite);
    PLMResult<void> copyLeaf(int sourceDirFd, const PLMTransferSnapshotEntry &entry, const QByteArray &sourcePath,
                             int destinationDirFd, const QByteArray &name, const QByteArray &destinationPath,
                             PLMTransferOverwrite overwrite, bool parentIsNew);
    // Links a further name of a file already copied (`firstCopy`, below
    // `targetRootFd`); false when the file system has no hard links here.
    PLMResult<bool> linkLeaf(int sourceDirFd, const PLMTransferSnapshotEntry &entry, const QByteArray &sourcePath,
                             int targetRootFd, const QByteArray &firstCopy, int destinationDirFd,
                             const QByteArray &destinationPath, PLMTransferOverwrite overwrite, bool parentIsNew);
    PLMResult<void> copyRegularFile(int sourceDirFd, const PLMTransferSnapshotEntry &entry,
                                    const QByteArray &sourcePath, int destinationDirFd, const QByteArray &name,
                                    const QByteArray &destinationPath, QByteArray &hiddenName);
    PLMResult<void> commit(int dirFd, const QByteArray &hiddenName, const QByteArray &name,
                           const QByteArray &destinationPath, PLMTransferOverwrite overwrite);
    PLMResult<void> moveByRename(const PLMTransferSnapshot &snapshot, const QByteArray &destination,
                                 PLMTransferOverwrite overwrite);
    PLMResult<void> removeNetworkItem(int dirFd, const QByteArray &name, const QByteArray &path);
    PLMResult<void> removeSingleWithRetries(int dirFd, const QByteArray &name, const QByteArray &path, bool folder);
    // Removes what a killed run left in a folder this task writes to.
    void sweepStaleTemporaries(int dirFd);
    PLMOptionalError cancelled() const { return m_engine.taskCancelledError(m_task); }
    void setFlag(bool PLMTransferTaskSnapshot::*flag);

    PLMTransferEngine &m_engine;
    PLMTransferTask &m_task;
    PLMCopyDataState m_dataState;
    // The owner a new file gets in the folder leaves are being written to,
    // learned from its first file: the process and the folder decide it.
    std::optional<PLMFileOwner> m_newFileOwner;
    bool m_networkDestination = false;
};
