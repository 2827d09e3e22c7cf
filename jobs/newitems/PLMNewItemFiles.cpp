// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/newitems/PLMNewItemFiles.h"

#include "core/PLMErrors.h"

#include "jobs/history/PLMFileOperationRecord.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMProvider.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Creates links, empty files and files with content, leaving the decision about a taken name to
// the call that creates or renames, not to an earlier look. Failed system calls are turned into
// errors here, naming the path the caller asked for even when a temporary file was being written.
// Staging builds on the plain file writer: it makes a private folder, writes the file inside and
// hands back the URL, from which the removal function later finds that folder again.
PLMErrorValue writeError(int failure, const QByteArray &path)
{
    return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(path), PLMFileAccess::Write);
}

// write may accept fewer bytes than asked, so the loop continues from what was taken: if 4096 of
// 10000 go through, the next call offers 5904 from offset 4096. An interrupted call is repeated,
// and empty data succeeds without writing. The path serves only for the error.
PLMResult<void> writeAll(int fd, const QByteArray &data, const QByteArray &path)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return writeError(errno, path);
        }
        done += written;
    }
    return {};
}

QByteArray parentPath(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a", while "/a" gives "/" and not an empty path.
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

PLMErrorValue PLMNewItemInvalidNameError(const QString &name)
{
    return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteInvalidFileNameError,
                         QStringLiteral("“%1” is not a valid name.").arg(name));
}

PLMErrorValue PLMNewItemFileExistsError()
{
    constexpr qint64 kFileExistsError = 1722;
    return PLMError(kFileExistsError, QStringLiteral("A file with that name already exists."));
}

PLMNewItemFolderKind PLMNewItemFolderKindForURL(const QUrl &url)
{
    if (url.isLocalFile()) {
        return PLMNewItemFolderKind::Local;
    }
    if (PLMIsConnectionURL(url)) {
        return PLMNewItemFolderKind::Connection;
    }
    if (PLMIsArchiveEntryURL(url)) {
        return PLMNewItemFolderKind::Archive;
    }
    if (PLMIsDeviceURL(url)) {
        return PLMNewItemFolderKind::Device;
    }
    return PLMNewItemFolderKind::None;
}

// The suffix follows the extension, so /a/notes.txt gives "notes.txt symlink". Working on bytes
// keeps names that are not valid text intact.
QByteArray PLMSymlinkNameForSource(const QUrl &source)
{
    const QByteArray path = PLMCleanLocalPathBytes(source);
    return path.mid(path.lastIndexOf('/') + 1) + " symlink";
}

PLMSymlinkRun PLMMakeSymlinks(const QList<QUrl> &sources, const QUrl &folder)
{
    PLMSymlinkRun run;
    for (const QUrl &source : sources) {
        if (!source.isLocalFile()) {
            continue;
        }
        const QByteArray target = PLMCleanLocalPathBytes(source);
        const QUrl base = PLMChildFileURL(folder, PLMSymlinkNameForSource(source));
        // A name taken between the look and the link moves on; a folder
        // that keeps answering EEXIST ends the run rather than spinning.
        for (int attempt = 0;; ++attempt) {
            // The unique name is looked up anew on each attempt, from the same unnumbered base, so
            // a name lost to another process is seen as taken the next time.
            const QUrl link = PLMUniqueURLForBaseURL(base);
            if (run.first.isEmpty()) {
                run.first = link;
            }
            const QByteArray path = PLMCleanLocalPathBytes(link);
            if (::symlinkat(target.constData(), AT_FDCWD, path.constData()) == 0) {
                run.created.append(link);
                break;
            }
            // Attempts 0 to 100 make 101 tries per source. Links already made stay on disk and in
            // the created list when the run stops here.
            if (errno != EEXIST || attempt == 100) {
                run.error = writeError(errno, path);
                return run;
            }
        }
    }
    return run;
}

PLMResult<void> PLMCreateEmptyFile(const QUrl &url)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    // O_EXCL joins the check and the creation in one step, so no other process can slip in
    // between.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return writeError(errno, path);
    }
    // Owns the descriptor only to close it on return; the empty file stays.
    const PLMFileDescriptor file(fd);
    return {};
}

PLMResult<void> PLMWriteNewFile(const QUrl &url, const QByteArray &data)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    // The hidden file sits in the target's own folder, so the rename stays within one directory
    // and has no data to copy.
    const QByteArray folder = parentPath(path);
    QByteArray temporary;
    PLMFileDescriptor file;
    for (int attempt = 0; attempt < 8 && !file.isValid(); ++attempt) {
        temporary = folder + "/.plm-new-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        file = PLMFileDescriptor(
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        // Only a clash of the hidden name is worth another UUID; other errors, such as a missing
        // folder, would just repeat.
        if (!file.isValid() && errno != EEXIST) {
            return writeError(errno, path);
        }
    }
    if (!file.isValid()) {
        return writeError(EEXIST, path);
    }
    PLMResult<void> written = writeAll(file.get(), data, path);
    // The data is flushed before the rename, so the final name does not appear ahead of its
    // content, and a write error reported late still counts as a failure.
    if (written && ::fsync(file.get()) != 0) {
        written = writeError(errno, path);
    }
    file.reset();
    if (written) {
        written = PLMRenameNoReplace(temporary, path);
    }
    // Covers a failed write, flush or rename alike; after a successful rename the hidden name no
    // longer exists.
    if (!written) {
        ::unlink(temporary.constData());
    }
    return written;
}

PLMResult<QUrl> PLMStageNewFile(const QString &prefix, const QString &name, const QByteArray &data)
{
    // Checked before the folder is made, so a name like "../x" cannot lead out of the staging
    // folder and a refusal leaves nothing behind.
    if (!PLMIsSafeFileName(name)) {
        return PLMNewItemInvalidNameError(name);
    }
    PLMResult<QString> folder = PLMTemporaryRoot::makeUniqueFolder(prefix);
    if (!folder) {
        return folder.error();
    }
    const QUrl staged = QUrl::fromLocalFile(QDir(*folder).filePath(name));
    if (PLMResult<void> written = PLMWriteNewFile(staged, data); !written) {
        // The caller gets no URL on failure and could not clean up, so the folder goes here.
        PLMRemoveStagingFolderOf(staged);
        return written.error();
    }
    return staged;
}

void PLMRemoveStagingFolderOf(const QUrl &stagedFile)
{
    const PLMResult<QString> root = PLMTemporaryRoot::path();
    const QByteArray folder = parentPath(PLMCleanLocalPathBytes(stagedFile));
    // Only a folder directly under our own root is ours to remove.
    if (!root || parentPath(folder) != QFile::encodeName(QDir::cleanPath(*root))) {
        return;
    }
    (void)PLMRemoveTree(folder);
}
