// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QHash>
#include <QPixmap>
#include <QString>

// The icons of rows: MIME icons of the icon theme, looked up by name alone
// (no file access) and kept per MIME type and size. Main thread.
class PLMPaneIconCache
{
public:
    QPixmap iconForItem(const PLMItem &item, int size, bool processViewer);
    void clear();

private:
    QPixmap pixmapForIconNames(const QString &cacheKey, const QStringList &names, int size);

    QHash<QString, QPixmap> m_pixmaps; // "type@size"
};
