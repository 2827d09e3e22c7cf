// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMMediaFileNames.h"

#include "core/PLMFileTypeByName.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

#include <mutex>

namespace {

// Whether a type counts as an image, asked of the database once per type:
// selection facts ask it for every selected name.
bool typeIsImage(const QString &typeName)
{
    if (typeName.startsWith(QLatin1String("image/"))) {
        return true;
    }
    static std::mutex mutex;
    static QHash<QString, bool> answers;
    {
        const std::lock_guard lock(mutex);
        const auto found = answers.constFind(typeName);
        if (found != answers.cend()) {
            return found.value();
        }
    }
    static const QMimeDatabase database;
    const bool image = database.mimeTypeForName(typeName).inherits(QStringLiteral("image/x-generic"));
    const std::lock_guard lock(mutex);
    answers.insert(typeName, image);
    return image;
}

} // namespace

bool PLMFileNameIsImage(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif")) {
        return true;
    }
    return typeIsImage(PLMFileTypeNameForFileName(fileName));
}

bool PLMFileNameIsMovie(const QString &fileName)
{
    return PLMFileTypeNameForFileName(fileName).startsWith(QLatin1String("video/"));
}
