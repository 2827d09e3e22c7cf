// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMResult.h"

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <optional>

// Renames and writes that never replace something by accident.

enum class PLMReplaceMode { NoReplace, Replace };

// Renames `from` to `to`, failing with the file-exists error when `to`
// exists. Uses renameat2(RENAME_NOREPLACE); where a file system refuses that,
// falls back to link + unlink for files and to a checked rename for folders.
PLMResult<void> PLMRenameNoReplace(const QString &from, const QString &to);

// Writes a file aside under a hidden ".plm-" sibling name and renames it into
// place only on commit(), so that readers never see a half-written target and
// a failure leaves the old file as it was. A writer that is destroyed without
// commit() removes its hidden file.
class PLMAtomicFileWriter
{
public:
    // `permissions`: mode of the new file; when not given, the mode of the file
    // it replaces, else 0666 less the umask.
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
    QString m_temporaryPath;
    std::optional<mode_t> m_permissions;
    PLMFileDescriptor m_fd;
};

// The whole of `data` written to `path` through PLMAtomicFileWriter.
PLMResult<void> PLMWriteFileAtomically(const QString &path, QByteArrayView data,
                                       PLMReplaceMode mode = PLMReplaceMode::Replace,
                                       std::optional<mode_t> permissions = std::nullopt);
