// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A byte count as the file lists, status lines and progress texts show it:
// decimal units (1 KB = 1,000 bytes); "Zero KB", "1 byte", "999 bytes", whole
// kilobytes ("12 KB"), megabytes with one decimal ("1.5 MB"), gigabytes and up
// with two ("1.23 GB"), never padded ("1 MB"). A value that rounds up to 1,000
// of a unit is shown in the next one. Numbers use the default QLocale.
QString PLMHumanSize(quint64 bytes);
