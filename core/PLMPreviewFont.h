// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

// The installed font a stored editor and viewer font name ("SF Mono",
// "Menlo", "Monaco", or a family) stands for, at that size (the default size
// when not positive). Main thread only (the font database).
QFont PLMPreviewFontForName(const QString &name, double pointSize);
