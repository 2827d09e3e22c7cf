// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLocalPath.h"

#include "platform/PLMFolderEntryURLs.h"

#include <QDir>
#include <QFile>

namespace {
// An absolute path cleaning would leave as it is: no empty, "." or ".."
// step and no trailing slash. Most paths are; cleaning them costs more than
// everything else a listing or a plan does per item.
bool isCleanAbsolutePath(QByteArrayView path)
{
    if (path.isEmpty() || path.front() != '/') {
        return false;
    }
    if (path.size() == 1) {
        return true;
    }
    qsizetype stepStart = 1;
    for (qsizetype at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') {
            continue;
        }
        const QByteArrayView step = path.sliced(stepStart, at - stepStart);
        if (step.isEmpty() || step == ".." || step == ".") {
            return false;
        }
        stepStart = at + 1;
    }
    return true;
}
} // namespace

QByteArray PLMCleanLocalPathBytes(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    // The encoded form keeps every byte (the decoded forms turn bytes that
    // are not UTF-8 into U+FFFD). Cleaning looks at '/' and '.' alone, so it
    // runs on the bytes through Latin-1, which maps each byte to itself.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty()) {
        return {};
    }
    if (isCleanAbsolutePath(path)) {
        return path;
    }
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

QString PLMCleanLocalPath(const QUrl &url)
{
    return QFile::decodeName(PLMCleanLocalPathBytes(url));
}

namespace {
// Left as they are, the delimiters QUrl::fromLocalFile leaves: URLs of UTF-8
// paths then compare equal whichever way they were made.
const QByteArray &keptInPaths()
{
    static const QByteArray kept("/!$&'()*+,;=:@[]~");
    return kept;
}
} // namespace

PLMFolderEntryURLs::PLMFolderEntryURLs(const QByteArray &folderPath)
    : m_prefix("file://" + folderPath.toPercentEncoding(keptInPaths()))
    , m_folder(QDir::cleanPath(QString::fromLatin1(folderPath)).toLatin1())
{
    if (!m_prefix.endsWith('/')) {
        m_prefix += '/';
    }
    if (!m_folder.endsWith('/')) {
        m_folder += '/';
    }
}

std::optional<QByteArray> PLMFolderEntryURLs::pathOf(QByteArrayView name) const
{
    QByteArray path;
    path.reserve(m_folder.size() + name.size());
    path.append(m_folder).append(name);
    return path;
}

QUrl PLMFolderEntryURLs::url(QByteArrayView name, PLMLocalURLKind kind) const
{
    QByteArray encoded = m_prefix + QByteArray::fromRawData(name.data(), name.size()).toPercentEncoding(keptInPaths());
    if (kind == PLMLocalURLKind::Folder && !encoded.endsWith('/')) {
        encoded += '/';
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QUrl PLMFileURLFromBytes(const QByteArray &path, PLMLocalURLKind kind)
{
    if (!path.startsWith('/')) {
        return {};
    }
    QByteArray encoded = path.toPercentEncoding(keptInPaths());
    if (kind == PLMLocalURLKind::Folder && !encoded.endsWith('/')) {
        encoded += '/';
    }
    return QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode);
}

QUrl PLMChildFileURL(const QUrl &folder, const QByteArray &name, PLMLocalURLKind kind)
{
    const QByteArray base = PLMCleanLocalPathBytes(folder);
    if (base.isEmpty()) {
        return {};
    }
    const QByteArray path = base.endsWith('/') ? QByteArray(base + name) : QByteArray(base + '/' + name);
    return PLMFileURLFromBytes(path, kind);
}

QByteArray PLMLocalFileNameBytes(const QUrl &url)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    return path.mid(path.lastIndexOf('/') + 1);
}

QString PLMLocalPathArgument(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    const QByteArray path = PLMCleanLocalPathBytes(url);
    const QString text = QString::fromUtf8(path);
    return text.toUtf8() == path ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
}

QByteArray PLMLocalParentPathBytes(const QUrl &url)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return {};
    }
    return slash == 0 ? QByteArray("/") : path.left(slash);
}
