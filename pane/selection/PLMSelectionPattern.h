// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// Whole-name wildcard matching for "Select Group" and the same-extension
// commands: "*" stands for any run of characters, "?" for one, every other
// character for itself, compared without regard to case. The pattern is
// trimmed first; a blank pattern is "*". Pure; any thread.
bool PLMNameMatchesPattern(QStringView name, QStringView pattern);
