// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QColor>
#include <QString>
#include <QUrl>

// The texts and colours of the list's cells, as pure functions of an item so
// that the model, the grids and tests share them. Main thread for the
// colours (they read nothing else); the texts are thread-safe.

// What a cell's text depends on besides the item.
struct PLMCellTextContext {
    bool processViewer = false;
    bool applicationsResource = false;
};

// The path extension of a URL's last component: after its last dot, empty
// when there is none or the dot leads the name (".bashrc").
QString PLMPathExtension(const QUrl &url);

// "0.0%" below 0.05 (negative values included), else one decimal and "%".
QString PLMProcessCPUString(double percent);

// The low twelve bits in four octal digits ("0755"); empty when missing.
QString PLMPermissionsString(const std::optional<quint32> &permissions);

// A date in the locale's short date and time, empty when missing.
QString PLMShortDateTimeString(const QDateTime &date);

// The text of a column's cell (identifiers of the column table); tags give
// their joined names here, the cell draws them with dots.
QString PLMCellTextForColumn(const PLMItem &item, const QString &column, const PLMCellTextContext &context);

// Right-aligned columns: sizes and process values.
bool PLMCellIsRightAligned(const QString &column, bool processViewer);

// The colour of a tag: a colour word in the name ("red", "orange", "yellow",
// "green", "blue", "purple", "gray"/"grey") gives that colour; any other
// name a palette colour picked by the FNV-1a hash of its UTF-8 bytes, so
// that a name keeps its colour across runs.
QColor PLMTagColorForName(const QString &name);

// 32-bit FNV-1a of the name's UTF-8 bytes.
quint32 PLMTagNameHash(const QString &name);
