// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMLocalTransferChecks.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace {

// Checks a planned local copy or move against the file system through stat, lstat and realpath,
// with no state of its own. A plan first normalises the selected URLs, then runs the safety check,
// then looks for name collisions, vanished sources and occupied destinations; the first refusal
// ends it. Paths travel as cleaned bytes, and an empty one means the URL has no usable local path,
// so the lookups fail on it. Identity is judged by device and inode, containment by comparing
// paths.
bool statOf(const QUrl &url, struct stat &info, bool follow)
{
    const QByteArray path = PLMPreflightPath(url);
    if (path.isEmpty()) {
        return false;
    }
    return (follow ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) == 0;
}

// For messages and name comparison only.
QString nameOf(const QUrl &url)
{
    return QFile::decodeName(PLMLocalFileNameBytes(url));
}

QUrl parentOf(const QUrl &url)
{
    return PLMFileURLFromBytes(PLMLocalParentPathBytes(url));
}

// Names that differ only in case or composition collide; a name that is not
// UTF-8 is its own bytes, so it never collides with one that only reads alike.
QByteArray nameKey(const QUrl &url)
{
    // Converting to UTF-8 and back detects invalid bytes, since decoding replaces them and the
    // result then differs. Valid names are composed and lower-cased, so "Ä.txt" and "ä.txt" share
    // one key.
    const QByteArray name = PLMLocalFileNameBytes(url);
    const QString text = QString::fromUtf8(name);
    if (text.toUtf8() != name) {
        return name;
    }
    return text.normalized(QString::NormalizationForm_C).toLower().toUtf8();
}

PLMErrorValue destinationUnavailable()
{
    return PLMError(PLMFileNoSuchFileError, QStringLiteral("The destination folder is unavailable."));
}

} // namespace

QByteArray PLMPreflightPath(const QUrl &url)
{
    return PLMCleanLocalPathBytes(url);
}

// Resolving links lets the containment test see where a folder really lies: with /link pointing to
// /a/b, moving /a into /link is recognised as a move into itself. If realpath fails, for example
// on a missing item, the cleaned path is the best answer left.
QByteArray PLMPreflightResolvedPath(const QUrl &url)
{
    const QByteArray path = PLMPreflightPath(url);
    if (path.isEmpty()) {
        return {};
    }
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved)) {
        return QByteArray(resolved);
    }
    return path;
}

bool PLMPathIsEqualOrDescendant(const QByteArray &path, const QByteArray &base)
{
    if (path.isEmpty() || base.isEmpty()) {
        return false;
    }
    if (path == base) {
        return true;
    }
    // The slash keeps siblings apart: /a/bc starts with /a/b but not with /a/b/. The root already
    // ends in one, and adding another would match nothing.
    const QByteArray prefix = base.endsWith('/') ? base : QByteArray(base + '/');
    return path.startsWith(prefix);
}

// Follows links, so two different paths to one folder count as the same. False when either item
// cannot be read, which callers therefore cannot tell from "different".
bool PLMPreflightURLsReferToSameItem(const QUrl &a, const QUrl &b)
{
    struct stat first, second;
    return statOf(a, first, true) && statOf(b, second, true) && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

bool PLMPreflightURLIsDirectory(const QUrl &url)
{
    struct stat info;
    return statOf(url, info, true) && S_ISDIR(info.st_mode);
}

bool PLMPreflightURLExists(const QUrl &url)
{
    struct stat info;
    return statOf(url, info, false);
}

QUrl PLMPreferredLocalCopyDestinationURL(const QUrl &source, const QUrl &folder)
{
    const QByteArray name = PLMLocalFileNameBytes(source);
    const QUrl candidate = PLMChildFileURL(folder, name);
    // Only a copy into the source's own folder can need a number. Elsewhere the plain name is
    // returned even if it is taken, and overwriting is decided later.
    if (!PLMPreflightURLsReferToSameItem(parentOf(source), folder)) {
        return candidate;
    }
    struct stat sourceInfo, candidateInfo;
    // Uses lstat, so a symbolic link is compared as itself and not as its target. A source that
    // has vanished also keeps the plain name.
    if (!statOf(source, sourceInfo, false) || !statOf(candidate, candidateInfo, false)
        || sourceInfo.st_dev != candidateInfo.st_dev || sourceInfo.st_ino != candidateInfo.st_ino) {
        return candidate;
    }
    const QUrl parent = parentOf(source);
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    // Only the last dot counts: "a.tar.gz" becomes "a.tar (1).gz", while ".profile" and "name."
    // have no extension and become ".profile (1)" and "name. (1)".
    const QByteArray base = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot + 1) : QByteArray();
    for (quint64 n = 1;; ++n) {
        QByteArray numbered = base + " (" + QByteArray::number(n) + ')';
        if (hasExtension) {
            numbered += '.' + extension;
        }
        const QUrl url = PLMChildFileURL(parent, numbered);
        // A dangling link counts as taken here. The name is free only at this moment; nothing
        // reserves it.
        if (!PLMPreflightURLExists(url)) {
            return url;
        }
    }
}

PLMResult<void> PLMValidateLocalTransferSafety(const QList<QUrl> &sources, const QUrl &folder,
                                               PLMLocalTransferKind kind)
{
    if (!PLMPreflightURLIsDirectory(folder)) {
        return destinationUnavailable();
    }
    if (kind == PLMLocalTransferKind::Copy) {
        return {};
    }
    // Resolved once, since every source is compared with the same destination.
    const QByteArray destination = PLMPreflightResolvedPath(folder);
    for (const QUrl &source : sources) {
        const QString name = nameOf(source);
        if (PLMPreflightURLsReferToSameItem(parentOf(source), folder)) {
            return PLMError(
                PLMTransferAlreadyInFolderError,
                QStringLiteral("\"%1\" is already in the destination folder. Nothing was moved.").arg(name));
        }
        struct stat info;
        // lstat leaves out a link to a folder: moving the link moves only the link, so its target
        // may well contain the destination.
        if (statOf(source, info, false) && S_ISDIR(info.st_mode)
            && PLMPathIsEqualOrDescendant(destination, PLMPreflightResolvedPath(source))) {
            return PLMError(PLMTransferIntoItselfError,
                            QStringLiteral("\"%1\" cannot be moved into itself or one of its subfolders. "
                                           "Choose a folder outside \"%1\".")
                                .arg(name));
        }
    }
    return {};
}

// Works in two passes, because a folder may come after its own contents in the selection. From
// /a/b, /a and /ab it keeps /a and /ab; transferring /a already brings /a/b along.
QList<QUrl> PLMNormalizeLocalTransferSources(const QList<QUrl> &urls)
{
    QList<QUrl> kept;
    QSet<QByteArray> seen;
    for (const QUrl &url : urls) {
        const QByteArray path = PLMPreflightPath(url);
        if (path.isEmpty() || seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        kept.append(PLMFileURLFromBytes(path));
    }
    QList<QByteArray> folders;
    for (const QUrl &url : kept) {
        if (PLMPreflightURLIsDirectory(url)) {
            folders.append(PLMPreflightPath(url));
        }
    }
    QList<QUrl> result;
    for (const QUrl &url : kept) {
        const QByteArray path = PLMPreflightPath(url);
        bool inside = false;
        for (const QByteArray &folder : folders) {
            // Each folder is in the list itself, so without the inequality it would count as lying
            // inside itself and be dropped.
            if (path != folder && PLMPathIsEqualOrDescendant(path, folder)) {
                inside = true;
                break;
            }
        }
        if (!inside) {
            result.append(url);
        }
    }
    return result;
}

PLMResult<quint64> PLMPreflightLocalTransferForOperation(const QList<QUrl> &sources, const QUrl &folder,
                                                         PLMLocalTransferKind kind)
{
    if (auto safe = PLMValidateLocalTransferSafety(sources, folder, kind); !safe) {
        return safe.error();
    }
    quint64 existing = 0;
    QSet<QByteArray> keys;
    for (const QUrl &source : sources) {
        const QByteArray key = nameKey(source);
        // Both items would land on one destination, so the whole transfer is refused before
        // anything is queued.
        if (keys.contains(key)) {
            return PLMError(PLMFileWriteFileExistsError,
                            QStringLiteral("More than one selected item would be named “%1” in the destination.")
                                .arg(nameOf(source)));
        }
        keys.insert(key);
        // A move keeps the source's name. A copy into its own folder gets a free numbered name, so
        // it does not add to the count of existing items.
        const QUrl destination = kind == PLMLocalTransferKind::Move
            ? PLMChildFileURL(folder, PLMLocalFileNameBytes(source))
            : PLMPreferredLocalCopyDestinationURL(source, folder);
        if (!PLMPreflightURLExists(source)) {
            return PLMError(PLMFileNoSuchFileError, QStringLiteral("“%1” no longer exists.").arg(nameOf(source)));
        }
        if (PLMPreflightURLExists(destination)) {
            ++existing;
        }
    }
    return existing;
}

// An empty selection gives an empty plan without an error, and the destination is not checked at
// all. On a refusal the cleaned sources stay in the plan and the count stays 0.
PLMLocalTransferPlan PLMPlanLocalTransfer(const QList<QUrl> &urls, const QUrl &folder, PLMLocalTransferKind kind)
{
    PLMLocalTransferPlan plan;
    plan.sources = PLMNormalizeLocalTransferSources(urls);
    if (plan.sources.isEmpty()) {
        return plan;
    }
    const PLMResult<quint64> preflight = PLMPreflightLocalTransferForOperation(plan.sources, folder, kind);
    if (preflight) {
        plan.existingCount = preflight.value();
    } else {
        plan.error = preflight.error();
    }
    return plan;
}
