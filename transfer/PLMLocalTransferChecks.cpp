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

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool statOf(const QUrl &url, struct stat &info, bool follow)
{
    const QString path = PLMPreflightPath(url);
    if (path.isEmpty()) {
        return false;
    }
    return (follow ? ::stat(native(path).constData(), &info) : ::lstat(native(path).constData(), &info)) == 0;
}

QString nameOf(const QUrl &url)
{
    return QFileInfo(PLMPreflightPath(url)).fileName();
}

QUrl parentOf(const QUrl &url)
{
    return QUrl::fromLocalFile(QFileInfo(PLMPreflightPath(url)).path());
}

QString nameKey(const QUrl &url)
{
    return nameOf(url).normalized(QString::NormalizationForm_C).toLower();
}

PLMErrorValue destinationUnavailable()
{
    return PLMError(PLMFileNoSuchFileError, QStringLiteral("The destination folder is unavailable."));
}

} // namespace

QString PLMPreflightPath(const QUrl &url)
{
    return PLMCleanLocalPath(url);
}

QString PLMPreflightResolvedPath(const QUrl &url)
{
    const QString path = PLMPreflightPath(url);
    if (path.isEmpty()) {
        return {};
    }
    char resolved[PATH_MAX];
    if (::realpath(native(path).constData(), resolved)) {
        return QFile::decodeName(resolved);
    }
    return path;
}

bool PLMPathIsEqualOrDescendant(const QString &path, const QString &base)
{
    if (path.isEmpty() || base.isEmpty()) {
        return false;
    }
    if (path == base) {
        return true;
    }
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.startsWith(prefix);
}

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
    const QString name = nameOf(source);
    const QString folderPath = PLMPreflightPath(folder);
    const QUrl candidate = QUrl::fromLocalFile(folderPath + QLatin1Char('/') + name);
    if (!PLMPreflightURLsReferToSameItem(parentOf(source), folder)) {
        return candidate;
    }
    struct stat sourceInfo, candidateInfo;
    if (!statOf(source, sourceInfo, false) || !statOf(candidate, candidateInfo, false)
        || sourceInfo.st_dev != candidateInfo.st_dev || sourceInfo.st_ino != candidateInfo.st_ino) {
        return candidate;
    }
    const QString parent = QFileInfo(PLMPreflightPath(source)).path();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (quint64 n = 1;; ++n) {
        QString numbered = base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (hasExtension) {
            numbered += QLatin1Char('.') + extension;
        }
        const QUrl url = QUrl::fromLocalFile(parent + QLatin1Char('/') + numbered);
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
    const QString destination = PLMPreflightResolvedPath(folder);
    for (const QUrl &source : sources) {
        const QString name = nameOf(source);
        if (PLMPreflightURLsReferToSameItem(parentOf(source), folder)) {
            return PLMError(
                PLMTransferAlreadyInFolderError,
                QStringLiteral("\"%1\" is already in the destination folder. Nothing was moved.").arg(name));
        }
        struct stat info;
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

QList<QUrl> PLMNormalizeLocalTransferSources(const QList<QUrl> &urls)
{
    QList<QUrl> kept;
    QSet<QString> seen;
    for (const QUrl &url : urls) {
        const QString path = PLMPreflightPath(url);
        if (path.isEmpty() || seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        kept.append(QUrl::fromLocalFile(path));
    }
    QStringList folders;
    for (const QUrl &url : kept) {
        if (PLMPreflightURLIsDirectory(url)) {
            folders.append(PLMPreflightPath(url));
        }
    }
    QList<QUrl> result;
    for (const QUrl &url : kept) {
        const QString path = PLMPreflightPath(url);
        bool inside = false;
        for (const QString &folder : folders) {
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
    QSet<QString> keys;
    const QString folderPath = PLMPreflightPath(folder);
    for (const QUrl &source : sources) {
        const QString key = nameKey(source);
        if (keys.contains(key)) {
            return PLMError(PLMFileWriteFileExistsError,
                            QStringLiteral("More than one selected item would be named “%1” in the destination.")
                                .arg(nameOf(source)));
        }
        keys.insert(key);
        const QUrl destination = kind == PLMLocalTransferKind::Move
            ? QUrl::fromLocalFile(folderPath + QLatin1Char('/') + nameOf(source))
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
