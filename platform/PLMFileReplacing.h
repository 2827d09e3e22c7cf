// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <optional>

// Renames and writes that never replace something by accident.

enum class PLMReplaceMode { NoReplace, Replace };

// Renames `from` to `to`, failing with the file-exists error when `to`
// exists. Uses renameat2(RENAME_NOREPLACE). Where a file system refuses that
// (EINVAL, ENOSYS, EOPNOTSUPP), files fall back to link + unlink (a failed
// unlink takes the new link back and reports the error); folders, and files
// on file systems without hard links, claim `to` with an empty placeholder
// made exclusively and rename over it (the race that remains is described
// where it is done). Every failure is reported.
PLMResult<void> PLMRenameNoReplace(const QString &from, const QString &to);
// The same for paths as bytes, as the file system gives them.
PLMResult<void> PLMRenameNoReplace(const QByteArray &from, const QByteArray &to);

// The same between folder descriptors and byte names (AT_FDCWD for paths):
// the one place these fallbacks live. 0 on success, else the errno value;
// `failedAtSource` tells whether it concerns `fromName` (it could not be
// inspected, or a fallback could not take its old name away).
int PLMRenameNoReplaceAt(int fromDirFd, const QByteArray &fromName, int toDirFd, const QByteArray &toName,
                         bool *failedAtSource = nullptr);

// The system calls PLMRenameNoReplaceAt(), the copies and the saves make, so
// that tests can make them fail or race them. `createFileAt` makes an empty
// file exclusively (O_EXCL, 0600) and returns 0, or -1 with errno set;
// `openUnnamedFileAt` opens a new file without a name in a folder
// (O_TMPFILE, 0600) and returns its descriptor, or -1 with errno set;
// `openFileAt` is openat() with a mode, as the hidden siblings of copies are
// made; `pwrite` is how a save writes a file in place.
struct PLMFileSystemCalls {
    int (*renameat2)(int, const char *, int, const char *, unsigned int);
    int (*renameat)(int, const char *, int, const char *);
    int (*linkat)(int, const char *, int, const char *, int);
    int (*unlinkat)(int, const char *, int);
    int (*mkdirat)(int, const char *, mode_t);
    int (*createFileAt)(int, const char *);
    int (*openUnnamedFileAt)(int);
    int (*openFileAt)(int, const char *, int, mode_t);
    ssize_t (*pwrite)(int, const void *, size_t, off_t);
};
// The real calls.
const PLMFileSystemCalls &PLMSystemFileSystemCalls();
// The calls in use: the real ones, or those a test set.
const PLMFileSystemCalls &PLMFileSystemCallsInUse();
// Tests only: the calls used from now on, in every thread; nullptr restores
// the real ones. `replacement` must outlive its use.
void PLMSetFileSystemCallsForTesting(const PLMFileSystemCalls *replacement);

// Saving a user's file, the one way every writer replaces a file's contents
// (the editors, Text Diff, image and archive edits, the program's own
// records). Paths are bytes, as the file system gives them.
//
// The new contents are complete in the file `replacementPath`, written and
// synced by the caller (beside the target, or anywhere when the target's
// folder cannot be written); it is used up: renamed into place or removed.
// - A target that is a symbolic link (a chain of up to 40) is written at the
//   chain's final target; the links stay. A chain that leads to nothing
//   creates its final path. A link that the kernel would not follow for us
//   (another user's link in a shared sticky folder) is refused.
// - A target this user may not write (no write permission, or no write bit at
//   all, even for root) is refused with PLMFileWriteNoPermissionError and left
//   as it was; so is anything but a regular file.
// - Otherwise the replacement takes the target's owner, group, extended
//   attributes (POSIX ACLs are among them) and mode (`permissions` when
//   given) and is renamed over it.
// - Where it cannot take them (another owner, a group the user is not in, an
//   attribute that cannot be set), where the target has more than one name,
//   or where the replacement cannot be renamed there, the target is written
//   in place: its old contents are copied into the private temporary root
//   first and put back should the write fail (the error then says so, or
//   names the copy when even that failed). The file keeps its inode, so every
//   name, owner and attribute stays.
// A new target (nothing at the path) is the replacement renamed there, with
// `permissions` when given. Blocks; never on the GUI thread.
PLMResult<void> PLMReplaceFileContents(const QByteArray &replacementPath, const QByteArray &targetPath,
                                       std::optional<mode_t> permissions = std::nullopt);

// Writes a file aside and puts it in place only on commit(), through
// PLMReplaceFileContents(): readers never see a half-written target and a
// failure leaves the old file as it was. The contents go to a hidden ".plm-"
// sibling of the (final) target, recorded in the temporaries journal while it
// exists; where the folder cannot be written but the file can, to a file in
// the private temporary root, and commit() then writes the target in place.
// A writer that is destroyed without commit() removes its file.
class PLMAtomicFileWriter
{
public:
    // `permissions`: mode of the file; when not given, the mode of the file
    // it replaces (the final target of a link), else 0666 less the umask.
    explicit PLMAtomicFileWriter(QByteArray targetPath, std::optional<mode_t> permissions = std::nullopt);
    ~PLMAtomicFileWriter();
    PLMAtomicFileWriter(const PLMAtomicFileWriter &) = delete;
    PLMAtomicFileWriter &operator=(const PLMAtomicFileWriter &) = delete;

    // Fails early, writing nothing, where the target may not be written.
    PLMResult<void> open();
    PLMResult<void> write(QByteArrayView data);
    // Flushes to disk and puts the file in place. NoReplace fails with the
    // file-exists error (and keeps nothing) when the target exists, a link
    // there included, even one that leads nowhere.
    PLMResult<void> commit(PLMReplaceMode mode = PLMReplaceMode::Replace);
    void discard();

    const QByteArray &targetPath() const { return m_targetPath; }
    // The file being written, empty before open().
    const QByteArray &temporaryPath() const { return m_temporaryPath; }

private:
    QByteArray m_targetPath;
    QByteArray m_writtenPath; // the final target of m_targetPath, set by open()
    QByteArray m_temporaryPath;
    std::optional<mode_t> m_permissions;
    PLMFileDescriptor m_fd;
    quint64 m_journalEntry = 0;
};

// The whole of `data` written to `path` through PLMAtomicFileWriter.
PLMResult<void> PLMWriteFileAtomically(const QByteArray &path, QByteArrayView data,
                                       PLMReplaceMode mode = PLMReplaceMode::Replace,
                                       std::optional<mode_t> permissions = std::nullopt);

// The final target of the symbolic-link chain at `path` (`path` itself when
// it is no link; the path a dangling chain names). Refuses a loop (ELOOP) and
// a link the kernel would not follow for this user in a sticky, world-writable
// folder (EACCES).
PLMResult<QByteArray> PLMFinalLinkTarget(const QByteArray &path);
