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

// The system calls PLMRenameNoReplaceAt() makes, so that tests can make them
// fail. `createFileAt` makes an empty file exclusively (O_EXCL, 0600) and
// returns 0, or -1 with errno set; `openUnnamedFileAt` opens a new file
// without a name in a folder (O_TMPFILE, 0600) and returns its descriptor,
// or -1 with errno set.
struct PLMFileSystemCalls {
    int (*renameat2)(int, const char *, int, const char *, unsigned int);
    int (*renameat)(int, const char *, int, const char *);
    int (*linkat)(int, const char *, int, const char *, int);
    int (*unlinkat)(int, const char *, int);
    int (*mkdirat)(int, const char *, mode_t);
    int (*createFileAt)(int, const char *);
    int (*openUnnamedFileAt)(int);
};
// The real calls.
const PLMFileSystemCalls &PLMSystemFileSystemCalls();
// The calls in use: the real ones, or those a test set.
const PLMFileSystemCalls &PLMFileSystemCallsInUse();
// Tests only: the calls used from now on, in every thread; nullptr restores
// the real ones. `replacement` must outlive its use.
void PLMSetFileSystemCallsForTesting(const PLMFileSystemCalls *replacement);

// Writes a file aside under a hidden ".plm-" sibling name and renames it into
// place only on commit(), so that readers never see a half-written target and
// a failure leaves the old file as it was. A writer that is destroyed without
// commit() removes its hidden file.
//
// When the target path is a symbolic link (a chain of them, up to 40 hops),
// the file is written beside the chain's final target and renamed there, so
// the link stays and its target gets the new content; a chain that leads to
// nothing creates its final path (when that folder exists). Links owned by
// another user (not root) are not followed but replaced. With NoReplace, a
// link at the target path counts as an existing target.
class PLMAtomicFileWriter
{
public:
    // `permissions`: mode of the new file; when not given, the mode of the file
    // it replaces (the final target of a link), else 0666 less the umask.
    explicit PLMAtomicFileWriter(QString targetPath, std::optional<mode_t> permissions = std::nullopt);
    ~PLMAtomicFileWriter();
    PLMAtomicFileWriter(const PLMAtomicFileWriter &) = delete;
    PLMAtomicFileWriter &operator=(const PLMAtomicFileWriter &) = delete;

    PLMResult<void> open();
    PLMResult<void> write(QByteArrayView data);
    // Flushes to disk and renames into place. NoReplace fails with the
    // file-exists error (and keeps nothing) when the target exists.
    PLMResult<void> commit(PLMReplaceMode mode = PLMReplaceMode::Replace);
    void discard();

    const QString &targetPath() const { return m_targetPath; }
    // The hidden file being written, empty before open().
    const QString &temporaryPath() const { return m_temporaryPath; }

private:
    QString m_targetPath;
    QString m_writtenPath; // the final target of m_targetPath, set by open()
    QString m_temporaryPath;
    std::optional<mode_t> m_permissions;
    PLMFileDescriptor m_fd;
};

// The whole of `data` written to `path` through PLMAtomicFileWriter.
PLMResult<void> PLMWriteFileAtomically(const QString &path, QByteArrayView data,
                                       PLMReplaceMode mode = PLMReplaceMode::Replace,
                                       std::optional<mode_t> permissions = std::nullopt);
