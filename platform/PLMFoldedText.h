// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// Text as filters compare it: case folded, accents and other combining marks
// removed, compatibility forms (ligatures, full-width letters) reduced to
// their plain letters. The pane's instant filter and the command palette
// both match on it. Any thread.
QString PLMFoldedFilterText(QStringView text);
void PLMAppendFoldedFilterText(QString &out, QStringView text);
