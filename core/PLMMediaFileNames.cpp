// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMMediaFileNames.h"

#include <QFileInfo>
#include <QMimeDatabase>

bool PLMFileNameIsImage(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif")) {
        return true;
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("image/")) || type.inherits(QStringLiteral("image/x-generic"));
}

bool PLMFileNameIsMovie(const QString &fileName)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("video/"));
}
