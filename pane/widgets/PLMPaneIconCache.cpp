// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMPaneIconCache.h"

#include "core/PLMFileTypeByName.h"

#include <QIcon>
#include <QMimeDatabase>

// Turns a row into a pixmap from the icon theme and remembers it. iconForItem picks a cache key
// and a list of icon names to try; pixmapForIconNames tries them in order, renders the first one
// the theme has and stores it. Both look in the same hash, which holds its pixmaps until clear()
// empties it.
QPixmap PLMPaneIconCache::pixmapForIconNames(const QString &cacheKey, const QStringList &names, int size)
{
    const QString key = cacheKey + u'@' + QString::number(size);
    auto it = m_pixmaps.constFind(key);
    if (it != m_pixmaps.constEnd()) {
        return it.value();
    }
    QIcon icon;
    for (const QString &name : names) {
        if (!name.isEmpty()) {
            icon = QIcon::fromTheme(name);
            if (!icon.isNull()) {
                break;
            }
        }
    }
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size));
    // A null pixmap is stored as well, so names the theme lacks are not searched for again.
    m_pixmaps.insert(key, pixmap);
    return pixmap;
}

QPixmap PLMPaneIconCache::iconForItem(const PLMItem &item, int size, bool processViewer)
{
    if (processViewer) {
        return pixmapForIconNames(QStringLiteral("process"),
                                  {QStringLiteral("application-x-executable"), QStringLiteral("system-run")}, size);
    }
    if (item.isDirectory()) {
        return pixmapForIconNames(QStringLiteral("inode/directory"), {QStringLiteral("folder")}, size);
    }
    const QString type = PLMFileTypeNameForFileName(item.name);
    // Must build the key just as pixmapForIconNames does; a hit then skips the MIME database.
    const auto cached = m_pixmaps.constFind(type + u'@' + QString::number(size));
    if (cached != m_pixmaps.constEnd()) {
        return cached.value();
    }
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForName(type);
    return pixmapForIconNames(type, {mime.iconName(), mime.genericIconName(), QStringLiteral("text-x-generic")}, size);
}

void PLMPaneIconCache::clear()
{
    m_pixmaps.clear();
}
