// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dirent.h>
#include <vector>

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMResult.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

// The copy call of the transfer engine: one item at a time, addressed by a
// folder descriptor and a byte name, so names that are not UTF-8 copy exactly
// and no path is resolved twice.
//
// Data goes by the cheapest way the two file systems allow: a clone (FICLONE)
// when both sides share a file system that supports it, else
// copy_file_range, else read/write through a 128 KiB buffer. A file with holes
// that is not cloned is copied range by range (SEEK_DATA/SEEK_HOLE), so the
// holes stay holes, as with `cp --sparse=auto`. Metadata follows
// as `cp -a` keeps it: owner (where permitted), mode, extended attributes
// (POSIX ACLs are extended attributes here) and access and modification times.
//
// Errors are PLMPOSIXErrorDomain values whose text the user can read. A copy
// stopped by its progress callback fails with ECANCELED ("Copy failed:
// Operation canceled"). All functions are thread-safe and block.

// Which data paths have proved useless between one source and destination
// file system; kept per task so that a refused clone is not tried per file.
// Also holds the read/write buffer, made once and reused by every file.
struct PLMCopyDataState {
    bool cloneRefused = false;
    bool copyRangeRefused = false;
    // The destination has no files without a name (O_TMPFILE) or cannot
    // link them: hidden sibling names instead.
    bool unnamedFileRefused = false;
    // Whether the last copy was a clone (the whole file at once).
    bool lastWasClone = false;
    std::unique_ptr<char[]> buffer;
};

// Called after each chunk with the bytes of that chunk; returning false stops
// the copy (cancellation).
using PLMCopyProgress = std::function<bool(quint64 chunkBytes)>;

// Copies the data of `sourceFd` (a regular file, read from its start; `source`
// is its fstat) into `destinationFd` (an empty regular file).
PLMResult<void> PLMCopyFileData(int sourceFd, const struct stat &source, int destinationFd, PLMCopyDataState &state,
                                const PLMCopyProgress &progress);

struct PLMFileOwner {
    uid_t uid;
    gid_t gid;
};

// Copies owner, mode, extended attributes and times of `source` onto the open
// file or folder `destinationFd`. The owner is set only where it differs from
// `destinationOwner`, the owner `destinationFd` has now (looked up when not
// given). Failures to set the owner are ignored, as by `cp -a` without
// privileges; other failures are returned but leave the data in place.
PLMResult<void> PLMCopyMetadata(int sourceFd, const struct stat &source, int destinationFd,
                                std::optional<PLMFileOwner> destinationOwner = std::nullopt);

// Owner and times for an item that is not opened (a link, a FIFO, a device):
// the mode too, except for links.
PLMResult<void> PLMCopyMetadataAt(const struct stat &source, int destinationDirFd, const QByteArray &name);

// Extended attributes of an item that is not opened (a link, a FIFO, a
// device), without following links. Linux keeps "user." attributes off links
// and special files, so those carry "trusted." and "security." ones at most;
// what the destination refuses is dropped, as by `cp -a`.
PLMResult<void> PLMCopyExtendedAttributesAt(int sourceDirFd, const QByteArray &sourceName, int destinationDirFd,
                                            const QByteArray &name);

// Makes a copy of a non-regular item `name` of `sourceDirFd` under `newName`
// in `destinationDirFd`: a link as a link with the same target text, a FIFO
// with mkfifo, a device with mknod. A socket cannot be copied and fails with
// ENOTSUP, as does any other kind. Never opens the source.
PLMResult<void> PLMCopySpecialItemAt(int sourceDirFd, const QByteArray &name, const struct stat &source,
                                     int destinationDirFd, const QByteArray &newName);

// A fresh hidden sibling name for `name` (".plm-" and a short prefix of the
// name and a random part), within the 255-byte name limit.
QByteArray PLMHiddenSiblingName(const QByteArray &name);

// Creates a new empty file under a hidden sibling name of `name` in `dirFd`
// (O_EXCL, `mode` less the umask); returns the descriptor and sets
// `createdName`.
PLMResult<PLMFileDescriptor> PLMCreateHiddenSiblingFile(int dirFd, const QByteArray &name, QByteArray &createdName,
                                                        mode_t mode = 0600);

// Opens a new file without a name in `dirFd` (O_TMPFILE, mode 0600): nothing
// is seen in the folder until PLMLinkUnnamedFile() names it, and a process
// killed meanwhile leaves nothing behind. Fails with the file system's error
// where it has no such files (PLMIsUnnamedFileRefusal()).
PLMResult<PLMFileDescriptor> PLMCreateUnnamedFile(int dirFd);

// Gives the unnamed file `fd` the name `name` in `dirFd`; never replaces.
// Returns 0, or the errno value (EEXIST when the name is taken).
int PLMLinkUnnamedFile(int fd, int dirFd, const QByteArray &name);

// Whether an error of the two calls above means that this file system or
// process cannot use unnamed files at all (the caller falls back to hidden
// sibling names), rather than a failure of this one file.
bool PLMIsUnnamedFileRefusal(int errorNumber);

enum class PLMRenameAtMode {
    NoReplace, // fails with EEXIST when the target exists
    Replace,   // plain rename: replaces a file or an empty folder
    Exchange,  // swaps two existing items atomically
};

// renameat2 between folder descriptors. NoReplace is PLMRenameNoReplaceAt()
// with its fallbacks for file systems that refuse the flag or hard links;
// Exchange has no fallback (the file system's error is returned as is).
PLMResult<void> PLMRenameAt(int fromDirFd, const QByteArray &fromName, int toDirFd, const QByteArray &toName,
                            PLMRenameAtMode mode);
