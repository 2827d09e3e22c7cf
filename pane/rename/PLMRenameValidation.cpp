// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/rename/PLMRenameValidation.h"

// Works out which part of a name the rename field selects, and turns the typed text into a name.
PLMRenameSelectionRange PLMInPlaceRenameSelectionRangeForName(const QString &name, bool isDirectory)
{
    const int length = int(name.size());
    if (isDirectory || name.isEmpty()) {
        return {0, length};
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    const int extension = dot < 0 ? 0 : int(name.size() - dot - 1);
    // "report.txt" has length 10 and extension 3, so 6 units are selected; ".profile" fails the
    // test, as 7 + 1 equals its length.
    if (extension > 0 && extension + 1 < length) {
        return {0, length - extension - 1};
    }
    return {0, length};
}

QString PLMNormalizedRenameName(const QString &text)
{
    QString name = text.trimmed();
    name.remove(u'\n');
    name.remove(u'\r');
    name.remove(QChar(0x2028));
    name.remove(QChar(0x2029));
    return name;
}
