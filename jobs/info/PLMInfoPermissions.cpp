// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/info/PLMInfoPermissions.h"

#include <algorithm>

// Turns permission bits into text and into editor boxes, and the changed boxes back into bits.
// Index i means the same bit throughout, as set by kPLMPermissionBits, so letters, boxes and edits
// must keep that order.
QString PLMPermissionStringForMode(quint32 mode)
{
    static const char letters[] = "rwxrwxrwx";
    QString text;
    text.reserve(9);
    for (size_t i = 0; i < kPLMPermissionBits.size(); ++i) {
        text.append((mode & kPLMPermissionBits[i]) ? QLatin1Char(letters[i]) : QLatin1Char('-'));
    }
    return text;
}

QString PLMPermissionsText(quint32 mode)
{
    // Masking drops file type bits, so 0104755 shows as "4755  rwxr-xr-x".
    return QStringLiteral("%1  %2").arg(mode & 07777, 4, 8, QLatin1Char('0')).arg(PLMPermissionStringForMode(mode));
}

std::array<PLMPermissionBox, 9> PLMPermissionBoxesForModes(const QList<quint32> &modes)
{
    std::array<PLMPermissionBox, 9> boxes{};
    for (size_t i = 0; i < kPLMPermissionBits.size(); ++i) {
        const quint32 bit = kPLMPermissionBits[i];
        const bool any = std::any_of(modes.begin(), modes.end(), [bit](quint32 mode) { return mode & bit; });
        const bool all = std::all_of(modes.begin(), modes.end(), [bit](quint32 mode) { return mode & bit; });
        // With no modes all_of is true and any_of false, so testing both gives Off. Modes 0644 and
        // 0600 make the Group Read box Mixed.
        boxes[i] = all && any ? PLMPermissionBox::On : any ? PLMPermissionBox::Mixed : PLMPermissionBox::Off;
    }
    return boxes;
}

PLMPermissionEdit PLMPermissionEditFromBoxes(const std::array<PLMPermissionBox, 9> &initial,
                                             const std::array<PLMPermissionBox, 9> &now)
{
    PLMPermissionEdit edit;
    for (size_t i = 0; i < kPLMPermissionBits.size(); ++i) {
        if (now[i] == initial[i] || now[i] == PLMPermissionBox::Mixed) {
            continue;
        }
        (now[i] == PLMPermissionBox::On ? edit.set : edit.clear) |= kPLMPermissionBits[i];
    }
    return edit;
}
