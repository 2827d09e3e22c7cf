// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMArchiveExtraction.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unpacks one archive into a hidden stage folder made by mkdtemp inside the destination, then
// renames the stage's top-level items into place one by one. The stage shares the destination's
// folder so that those moves can be plain renames. Everything after the unpacking works through
// open folder descriptors and raw byte names; text is made only for messages and for the provider.
// Names that are taken are found by trying and getting EEXIST, not by looking first, and
// PLMNumberedName supplies the next candidate. Once the stage exists, each way out removes it.
QString shown(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) { }
    // Not copyable, since two owners would close the same descriptor number twice.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The names in the folder without "." and "..", in byte order, so that items are moved, and
// numbered names given out, in the same order each time.
PLMResult<QList<QByteArray>> entryNames(int folderFd)
{
    // Opens the folder anew instead of passing folderFd on: fdopendir takes over its descriptor
    // and closedir closes it, while the caller still needs folderFd for the renames.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    DIR *dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        // Saved first, because close may change errno.
        const int saved = errno;
        ::close(listFd);
        return PLMErrorValue::fromErrno(saved);
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The archive's folder inside `destination`: made, or an existing folder of
// that name (not a link to one), or the next free numbered name.
PLMResult<QByteArray> makeArchiveFolder(int destinationFd, const QByteArray &name, QStringList &notes)
{
    QByteArray candidate = name;
    for (quint64 number = 2;; ++number) {
        if (::mkdirat(destinationFd, candidate.constData(), 0777) == 0) {
            break;
        }
        const int error = errno;
        if (error != EEXIST) {
            return PLMErrorValue::fromErrno(error);
        }
        struct stat info;
        // Looks at the name itself and not at a link's target, so a link to a folder counts as
        // taken and the next number is tried.
        if (::fstatat(destinationFd, candidate.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            break;
        }
        // Numbers are added to the original name, so the tries run "photos", "photos 2", "photos
        // 3" and not "photos 2 3".
        candidate = PLMNumberedName(name, number, false);
    }
    if (candidate != name) {
        notes.append(QStringLiteral("“%1” exists; extracted into “%2”.").arg(shown(name), shown(candidate)));
    }
    return candidate;
}

} // namespace

QByteArray PLMExtractionFolderName(const QByteArray &archiveFileName)
{
    QByteArray name = archiveFileName;
    const qsizetype dot = name.lastIndexOf('.');
    // A dot at the start is no extension: ".zip" stays ".zip" and does not become an empty name.
    if (dot > 0) {
        name.truncate(dot);
    }
    // More than four bytes are needed so that something is left: ".tar.gz" becomes ".tar" above
    // and stays so. The case of ".TAR" does not matter.
    if (name.size() > 4 && name.toLower().endsWith(".tar")) {
        name.chop(4);
    }
    return name;
}

QByteArray PLMNumberedName(const QByteArray &name, quint64 number, bool splitExtension)
{
    const qsizetype dot = splitExtension ? name.lastIndexOf('.') : -1;
    const QByteArray suffix = ' ' + QByteArray::number(number);
    // The number goes before the last extension only if there is text on both sides of the dot:
    // "a.txt" gives "a 2.txt", while ".profile" gives ".profile 2" and "a." gives "a. 2".
    if (dot > 0 && dot + 1 < name.size()) {
        return name.left(dot) + suffix + name.mid(dot);
    }
    return name + suffix;
}

PLMArchiveExtractionOutcome PLMExtractArchiveIntoFolder(const QUrl &archiveFileURL, const QUrl &destinationFolderURL,
                                                        bool folderPerArchive, const PLMCancellationToken *cancellation)
{
    PLMArchiveExtractionOutcome outcome;
    const QByteArray destination = PLMCleanLocalPathBytes(destinationFolderURL);
    if (destination.isEmpty()) {
        outcome.error = PLMError(kPLMArchiveUnsupportedError, QStringLiteral("The destination is not a local folder."));
        return outcome;
    }
    // The provider takes text paths: a folder whose path is not text would
    // be another folder to it.
    if (QFile::encodeName(QFile::decodeName(destination)) != destination) {
        outcome.error = PLMError(kPLMArchiveUnsupportedError,
                                 QStringLiteral("Archives cannot be extracted into a folder whose path is not UTF-8."));
        return outcome;
    }
    // mkdtemp writes the final name over the X's in this buffer, so `stage` holds the real path
    // only after the call.
    QByteArray stage = destination + (destination.endsWith('/') ? "" : "/") + ".plm-extract-XXXXXX";
    if (!::mkdtemp(stage.data())) {
        outcome.error = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(destination), PLMFileAccess::Write);
        return outcome;
    }
    // Each return below this point has to call this first, or the hidden folder stays in the
    // destination.
    const auto removeStage = [&stage] { (void)PLMRemoveTree(stage, PLMLockedFolders::Unlock); };

    PLMResult<void> extracted
        = PLMArchiveProvider::extractArchiveFileURL(archiveFileURL, QFile::decodeName(stage), cancellation);
    // A cancel that comes just as the provider succeeds still counts here. The moves below do not
    // look at the token again.
    if (extracted && cancellation && cancellation->isCancelled()) {
        extracted = PLMCancellationError(QStringLiteral("Archive extraction cancelled."));
    }
    if (!extracted) {
        removeStage();
        outcome.error = extracted.error();
        return outcome;
    }

    const Fd destinationFd(::open(destination.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd stageFd(::open(stage.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (destinationFd.fd < 0 || stageFd.fd < 0) {
        outcome.error = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(destination), PLMFileAccess::Write);
        removeStage();
        return outcome;
    }
    PLMResult<QList<QByteArray>> names = entryNames(stageFd.fd);
    if (!names) {
        outcome.error = names.error();
        removeStage();
        return outcome;
    }

    int intoFd = destinationFd.fd;
    // Lives outside the block below because intoFd borrows its descriptor until the last rename.
    std::optional<Fd> archiveFolderFd;
    QUrl intoURL = PLMFileURLFromBytes(destination, PLMLocalURLKind::Folder);
    if (folderPerArchive) {
        const QByteArray wanted = PLMExtractionFolderName(PLMLocalFileNameBytes(archiveFileURL));
        PLMResult<QByteArray> folder = makeArchiveFolder(destinationFd.fd, wanted, outcome.notes);
        if (!folder) {
            outcome.error = folder.error();
            removeStage();
            return outcome;
        }
        archiveFolderFd.emplace(
            ::openat(destinationFd.fd, folder->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (archiveFolderFd->fd < 0) {
            outcome.error = PLMErrorValue::fromErrno(errno);
            removeStage();
            return outcome;
        }
        intoFd = archiveFolderFd->fd;
        intoURL = PLMChildFileURL(intoURL, *folder, PLMLocalURLKind::Folder);
        outcome.created.append(PLMChildFileURL(PLMFileURLFromBytes(destination, PLMLocalURLKind::Folder), *folder));
    }

    for (const QByteArray &name : *names) {
        QByteArray candidate = name;
        int error = 0;
        for (quint64 number = 2;; ++number) {
            // Returns 0 or an errno value. Only EEXIST leads to another name; another error ends
            // the loop, as a new name would not cure it.
            error = PLMRenameNoReplaceAt(stageFd.fd, name, intoFd, candidate);
            if (error != EEXIST) {
                break;
            }
            candidate = PLMNumberedName(name, number, true);
        }
        if (error != 0) {
            outcome.error = PLMErrorValue::fromErrno(error);
            break;
        }
        if (candidate != name) {
            outcome.notes.append(
                QStringLiteral("“%1” already exists; extracted as “%2”.").arg(shown(name), shown(candidate)));
        }
        if (!folderPerArchive) {
            outcome.created.append(PLMChildFileURL(intoURL, candidate));
        }
    }
    // Empty after a full run; after an error it still holds the items that were not moved, and
    // they go with it.
    removeStage();
    return outcome;
}
