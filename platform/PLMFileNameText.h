// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A name read from the file system as display text: QFile::decodeName, with
// the common all-ASCII name widened directly (a long listing decodes one per
// entry, and the general decoder costs many times more).
QString PLMDecodeFileName(const char *name, qsizetype length);
inline QString PLMDecodeFileName(const QByteArray &name)
{
    return PLMDecodeFileName(name.constData(), name.size());
}
