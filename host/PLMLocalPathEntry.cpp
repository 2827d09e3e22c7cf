// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMLocalPathEntry.h"

#include "core/PLMErrors.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPathCompletion.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"

#include <QDir>
#include <QFile>

namespace {

// Turns typed text or a local URL into a standardized file URL, or into an error with a message.
// Text is trimmed, expanded and made absolute first; then both entry points share the same steps,
// which clean the path and ask the disk whether it leads to a folder or a file.
PLMLocalPathEntry failure(qint64 code, const QString &message)
{
    return {{}, false, PLMError(code, message)};
}

// "." and ".." resolved and repeated slashes folded, on bytes, so that names
// that are not UTF-8 survive.
QByteArray standardizedPath(const QByteArray &path)
{
    QList<QByteArray> kept;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".") {
            continue;
        }
        // At the root ".." has nothing to remove: "/../a" gives "/a", and "/a/b/../c" gives
        // "/a/c". This works on the text alone, so ".." after a link drops the link's name and not
        // a part of its target.
        if (part == "..") {
            if (!kept.isEmpty()) {
                kept.removeLast();
            }
            continue;
        }
        kept.append(part);
    }
    return "/" + kept.join('/');
}

PLMLocalPathEntry existingEntry(const QByteArray &path)
{
    // Links are followed, so a link to a folder counts as a directory, while a link whose target
    // is missing is reported as not existing.
    const std::optional<PLMPathStatus> info = PLMStatusOfPath(path, PLMLinks::Follow);
    if (!info) {
        return failure(kPLMTypedPathNotFoundError,
                       QStringLiteral("Path does not exist:\n%1").arg(QFile::decodeName(path)));
    }
    const bool directory = info->isFolder();
    return {PLMFileURLFromBytes(path, directory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File), directory,
            std::nullopt};
}

} // namespace

PLMLocalPathEntry PLMLocalURLForPathEntry(const QString &entry, const QUrl &baseDirectoryURL)
{
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty()) {
        return failure(kPLMTypedPathInvalidError, QStringLiteral("Enter a path."));
    }
    // Expansion has to come before the test for a leading slash, or "~/x" would be joined to the
    // base folder.
    QByteArray path = QFile::encodeName(trimmed.startsWith(u'~') ? PLMExpandTildeInPath(trimmed) : trimmed);
    if (!path.startsWith('/')) {
        if (!baseDirectoryURL.isLocalFile()) {
            return failure(kPLMTypedPathInvalidError, QStringLiteral("Relative Go to paths need a local active pane."));
        }
        path = PLMCleanLocalPathBytes(baseDirectoryURL) + '/' + path;
    }
    return existingEntry(standardizedPath(path));
}

PLMLocalPathEntry PLMLocalPathEntryForURL(const QUrl &url)
{
    return existingEntry(standardizedPath(PLMCleanLocalPathBytes(url)));
}

QUrl PLMWorkingDirectoryURL(const PLMPane *pane)
{
    if (pane && pane->currentURL().isLocalFile()) {
        return pane->currentURL();
    }
    return QUrl::fromLocalFile(QDir::homePath() + u'/');
}
