// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/media/PLMConversionDestinations.h"

#include <sys/stat.h>

namespace {

// Hands out destination paths that neither exist on disk nor are held by another conversion.
// claim() tries numbered names until one passes both tests, and release() must follow, or the name
// stays taken for this object's lifetime.
bool itemExists(const QByteArray &path)
{
    struct stat status {
    };
    // lstat does not follow links, so a dangling link still counts as an item.
    return ::lstat(path.constData(), &status) == 0;
}

} // namespace

QByteArray PLMConversionDestinations::stemOfFileName(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    // A leading dot starts no extension: ".profile" stays whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

QByteArray PLMConversionDestinations::candidateName(const QByteArray &stem, const QString &extension, int counter)
{
    QByteArray name = stem;
    if (counter > 1) {
        name += ' ' + QByteArray::number(counter);
    }
    return name + '.' + extension.toUtf8();
}

QByteArray PLMConversionDestinations::claim(const QByteArray &folderPath, const QByteArray &stem,
                                            const QString &extension)
{
    const QByteArray folder = folderPath.endsWith('/') ? folderPath : folderPath + '/';
    const std::lock_guard guard(m_lock);
    for (int counter = 1;; ++counter) {
        const QByteArray path = folder + candidateName(stem, extension, counter);
        // With "clip.mp4" on disk and "clip 2.mp4" claimed, the result is "clip 3.mp4".
        if (!m_claimed.contains(path) && !itemExists(path)) {
            m_claimed.insert(path);
            return path;
        }
    }
}

void PLMConversionDestinations::release(const QByteArray &path)
{
    const std::lock_guard guard(m_lock);
    m_claimed.remove(path);
}
