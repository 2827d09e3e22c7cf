// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileNameText.h"

#include <QFile>

namespace {

bool isASCII(const char *name, qsizetype length)
{
    unsigned char high = 0;
    for (qsizetype at = 0; at < length; ++at) {
        high |= static_cast<unsigned char>(name[at]);
    }
    return high < 0x80;
}

} // namespace

QString PLMDecodeFileName(const char *name, qsizetype length)
{
    // ASCII reads alike in every encoding the decoder may use.
    if (isASCII(name, length)) {
        return QString::fromLatin1(name, length);
    }
    return QFile::decodeName(QByteArray::fromRawData(name, length));
}

QString PLMFileNameTextBatch::decode(const char *name, qsizetype length)
{
    // A name longer than a block's share gets its own string.
    if (length == 0 || length > kBlockCharacters / 8 || !isASCII(name, length)) {
        return PLMDecodeFileName(name, length);
    }
    // Each name is followed by a zero, as every QString's text is.
    if (!m_block.d_ptr() || m_used + length + 1 > m_block.constAllocatedCapacity()) {
        m_block = QString::DataPointer(QTypedArrayData<char16_t>::allocate(kBlockCharacters));
        m_used = 0;
        if (!m_block.d_ptr()) {
            return PLMDecodeFileName(name, length);
        }
    }
    char16_t *text = m_block.data() + m_used;
    for (qsizetype at = 0; at < length; ++at) {
        text[at] = char16_t(static_cast<unsigned char>(name[at]));
    }
    text[length] = 0;
    m_used += length + 1;
    // The string holds a reference of its own to the block, as a copy would.
    m_block.d_ptr()->ref();
    return QString(QString::DataPointer(m_block.d_ptr(), text, length));
}
