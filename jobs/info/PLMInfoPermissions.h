// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <array>

// The nine read, write and execute bits in the editor's order: Owner, Group,
// Public, each Read, Write, Execute (0400 down to 01).
inline constexpr std::array<quint32, 9> kPLMPermissionBits = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};

// "rwxr-xr--": one letter per set bit, "-" for each cleared one.
QString PLMPermissionStringForMode(quint32 mode);
// "0644  rw-r--r--": the low twelve bits in four octal digits, two blanks and
// the permission text.
QString PLMPermissionsText(quint32 mode);

enum class PLMPermissionBox { Off, On, Mixed };

// One box per bit: on or off where every item agrees, mixed where they differ.
std::array<PLMPermissionBox, 9> PLMPermissionBoxesForModes(const QList<quint32> &modes);

// What the user changed: bits to set and bits to clear. A box left as it
// was, or still mixed, changes nothing.
struct PLMPermissionEdit {
    quint32 set = 0;
    quint32 clear = 0;
    bool isEmpty() const { return set == 0 && clear == 0; }
};
PLMPermissionEdit PLMPermissionEditFromBoxes(const std::array<PLMPermissionBox, 9> &initial,
                                             const std::array<PLMPermissionBox, 9> &now);

// The item's new mode: its own bits with only the edited ones changed, so
// set-user-ID, set-group-ID and sticky bits stay.
inline quint32 PLMModeWithEdit(quint32 mode, const PLMPermissionEdit &edit)
{
    return ((mode & ~edit.clear) | edit.set) & 07777;
}
