// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileNameText.h"

#include <QFile>

QString PLMDecodeFileName(const char *name, qsizetype length)
{
    unsigned char high = 0;
    for (qsizetype at = 0; at < length; ++at) {
        high |= static_cast<unsigned char>(name[at]);
    }
    // ASCII reads alike in every encoding the decoder may use.
    if (high < 0x80) {
        return QString::fromLatin1(name, length);
    }
    return QFile::decodeName(QByteArray::fromRawData(name, length));
}
