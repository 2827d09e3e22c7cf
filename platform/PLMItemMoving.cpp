// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMItemMoving.h"

#include "platform/PLMCopyFile.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTreeRemoval.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies or moves one item to a path where nothing stands yet. A move tries a rename first and
// turns to copy plus removal only when that reports EXDEV. A copy is built by copyTree under a
// hidden name in the target's folder, then renamed, so the final name shows a complete item or
// none. Failures travel as PLMResult errors, whose POSIX code steers both the retry and the
// fallback.
PLMErrorValue fileError(int errorNumber, const QByteArray &path, PLMFileAccess access)
{
    return PLMErrorValue::fromFileErrno(errorNumber, QFile::decodeName(path), access);
}

struct SplitPath {
    QByteArray folder;
    QByteArray name;
};

// Trailing slashes go first: "/a/b//" gives "/a" and "b". A bare "x" gives "." and "x", "/x" gives
// "/" and "x", and "/" alone gives an empty name.
SplitPath splitPath(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArrayLiteral("."), path};
    }
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// O_NOFOLLOW covers the last component only: a link there fails the open, links earlier in the
// path are followed. On failure errno is left for the caller, who must read it before another call
// changes it.
PLMFileDescriptor openFolder(int dirFd, const QByteArray &name)
{
    return PLMFileDescriptor(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Copies `name` of `sourceDir` as `newName` in `destinationDir`, everything
// below a folder included; the new items are the caller's to remove on
// failure. `made`, when given, tells whether the top item was made here (a
// failure may come before: then `newName` is not ours). `journal`, when
// given, gets the temporaries journal's entry of the new top item as soon as
// it exists.
PLMResult<void> copyTree(int sourceDir, const QByteArray &name, int destinationDir, const QByteArray &newName,
                         const QByteArray &sourcePath, PLMCopyDataState &state, bool *made = nullptr,
                         quint64 *journal = nullptr)
{
    struct stat info;
    if (::fstatat(sourceDir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fileError(errno, sourcePath, PLMFileAccess::Read);
    }
    if (S_ISDIR(info.st_mode)) {
        PLMFileDescriptor source = openFolder(sourceDir, name);
        if (!source.isValid()) {
            return fileError(errno, sourcePath, PLMFileAccess::Read);
        }
        // Fails with EEXIST on a taken name, so a copy never merges into an existing folder. Mode
        // 0700 lets the children be created whatever the source's mode is.
        if (::mkdirat(destinationDir, newName.constData(), 0700) != 0) {
            return fileError(errno, newName, PLMFileAccess::Write);
        }
        // Set before anything else can fail, so the caller knows there is a partial tree to
        // remove.
        if (made != nullptr) {
            *made = true;
        }
        if (journal != nullptr) {
            *journal = PLMTemporaryJournal::record(destinationDir, newName);
        }
        PLMFileDescriptor destination = openFolder(destinationDir, newName);
        if (!destination.isValid()) {
            return fileError(errno, newName, PLMFileAccess::Write);
        }
        // closedir closes the descriptor it was given, hence the duplicate: `source` is still
        // needed for the children and the metadata.
        DIR *listing = ::fdopendir(::dup(source.get()));
        if (listing == nullptr) {
            return fileError(errno, sourcePath, PLMFileAccess::Read);
        }
        // All names are read and the listing closed before descending, so no listing stays open
        // during the recursion.
        const std::vector<QByteArray> children = PLMFolderEntryNames(listing);
        ::closedir(listing);
        for (const QByteArray &child : children) {
            // `made` and `journal` are left out: they concern the top item only.
            PLMResult<void> copied
                = copyTree(source.get(), child, destination.get(), child, sourcePath + '/' + child, state);
            if (!copied) {
                return copied;
            }
        }
        // Comes after the children, since creating them changes the folder's modification time and
        // a read-only mode would block them.
        return PLMCopyMetadata(source.get(), info, destination.get());
    }
    if (S_ISREG(info.st_mode)) {
        PLMFileDescriptor source(::openat(sourceDir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.isValid()) {
            return fileError(errno, sourcePath, PLMFileAccess::Read);
        }
        // O_EXCL gives EEXIST for a taken name, which the caller's retry relies on.
        PLMFileDescriptor destination(PLMFileSystemCallsInUse().openFileAt(
            destinationDir, newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!destination.isValid()) {
            return fileError(errno, newName, PLMFileAccess::Write);
        }
        if (made != nullptr) {
            *made = true;
        }
        if (journal != nullptr) {
            *journal = PLMTemporaryJournal::record(destinationDir, newName);
        }
        PLMResult<void> data = PLMCopyFileData(source.get(), info, destination.get(), state, {});
        if (!data) {
            return data;
        }
        return PLMCopyMetadata(source.get(), info, destination.get());
    }
    PLMResult<void> copied = PLMCopySpecialItemAt(sourceDir, name, info, destinationDir, newName);
    if (made != nullptr) {
        *made = copied.ok();
    }
    return copied;
}

} // namespace

int PLMPOSIXCodeOfError(const PLMErrorValue &error)
{
    // The outermost POSIX error wins; wrappers of other domains are passed over.
    for (const PLMErrorValue *e = &error; e != nullptr; e = e->underlyingError()) {
        if (e->domain() == QLatin1String(PLMPOSIXErrorDomain)) {
            return int(e->code());
        }
    }
    return 0;
}

PLMResult<void> PLMCopyItemNoReplace(const QByteArray &from, const QByteArray &to)
{
    const SplitPath source = splitPath(from);
    const SplitPath target = splitPath(to);
    PLMFileDescriptor sourceDir = openFolder(AT_FDCWD, source.folder);
    if (!sourceDir.isValid()) {
        return fileError(errno, from, PLMFileAccess::Read);
    }
    PLMFileDescriptor targetDir = openFolder(AT_FDCWD, target.folder);
    if (!targetDir.isValid()) {
        return fileError(errno, to, PLMFileAccess::Write);
    }
    PLMCopyDataState state;
    quint64 journal = 0;
    // A hidden name someone else took meanwhile is theirs: another one then.
    QByteArray hidden;
    bool made = false;
    // Starts as EEXIST only to let the loop run its first pass.
    PLMResult<void> copied = PLMErrorValue::fromErrno(EEXIST);
    // Another name is tried only if the hidden one was taken. Once the top item is made, an EEXIST
    // from deeper down ends the loop; after 100 taken names that error is returned.
    for (int attempt = 0; attempt < 100 && !copied && !made && PLMPOSIXCodeOfError(copied.error()) == EEXIST;
         ++attempt) {
        hidden = PLMHiddenSiblingName(target.name);
        copied = copyTree(sourceDir.get(), source.name, targetDir.get(), hidden, from, state, &made, &journal);
    }
    if (copied) {
        copied = PLMRenameAt(targetDir.get(), hidden, targetDir.get(), target.name, PLMRenameAtMode::NoReplace);
    }
    // Without `made` the hidden item belongs to someone else. The removal's result is dropped so
    // that the first failure is reported.
    if (!copied && made) {
        (void)PLMRemoveTreeAt(targetDir.get(), hidden);
    }
    // Comes last, once the hidden name has been renamed or its removal tried.
    PLMTemporaryJournal::done(journal);
    return copied;
}

PLMResult<void> PLMMoveItemNoReplace(const QByteArray &from, const QByteArray &to)
{
    PLMResult<void> renamed = PLMRenameNoReplace(from, to);
    if (renamed || PLMPOSIXCodeOfError(renamed.error()) != EXDEV) {
        return renamed;
    }
    const SplitPath source = splitPath(from);
    // Held open until the end, so the check and the removal act on the same folder even if its
    // path changes during the copy.
    PLMFileDescriptor sourceDir = openFolder(AT_FDCWD, source.folder);
    if (!sourceDir.isValid()) {
        return fileError(errno, from, PLMFileAccess::Read);
    }
    // A source that could not be removed is refused before anything is copied.
    if (const int refusal = PLMTreeRemovalRefusal(sourceDir.get(), source.name); refusal != 0) {
        return fileError(refusal, from, PLMFileAccess::Write);
    }
    PLMResult<void> copied = PLMCopyItemNoReplace(from, to);
    if (!copied) {
        return copied;
    }
    quint64 removedEntries = 0;
    // The count decides what follows a failure: at 0 the copy is withdrawn, at 1 or more it must
    // stay.
    PLMResult<void> removed = PLMRemoveTreeAt(sourceDir.get(), source.name, {}, {}, &removedEntries);
    if (removed) {
        return removed;
    }
    const QString reason = removed.error().localizedDescription();
    if (removedEntries == 0) {
        // The original is whole: the copy goes, so nothing stands twice.
        (void)PLMRemoveTree(to);
        return fileError(PLMPOSIXCodeOfError(removed.error()), from, PLMFileAccess::Write);
    }
    // Part of the original is gone: the copy is the only full one and stays.
    PLMErrorValue partial(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteUnknownError,
                          QStringLiteral("The move of “%1” stopped partway (%2). Every item is still there: the whole "
                                         "copy is in “%3”, and what could not be removed is still in “%1”.")
                              .arg(QFile::decodeName(from), reason, QFile::decodeName(to)));
    partial.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), QFile::decodeName(from));
    return partial;
}

QUrl PLMFileURLForPathBytes(const QByteArray &path)
{
    // Only what a path may not hold as is gets encoded, so that the URL
    // equals the one QUrl::fromLocalFile makes for a UTF-8 name.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + path.toPercentEncoding("/!$&'()*+,;=:@"), QUrl::StrictMode);
}
