// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

// The rows of a hexadecimal dump: 16 bytes a row, as
// "00000010  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP".
// The offset takes eight digits, more from 4 GiB on; a short last row keeps
// its column of characters where a full row has it.
inline constexpr quint64 kPLMHexBytesPerRow = 16;

QString PLMFormatHexRow(quint64 offset, QByteArrayView bytes);
quint64 PLMHexRowCount(quint64 fileSize);

// One regular file open for reading rows of it, from any thread (positioned
// reads, no shared offset). FIFOs, sockets and devices are never opened: the
// path is looked at first, and only a regular file is opened.
class PLMHexRowSource
{
public:
    // Rows are read in blocks of this many bytes around the ones asked for.
    static constexpr qint64 kBlockSize = 65536;

    // None for a path that is no regular file or cannot be opened.
    static std::shared_ptr<PLMHexRowSource> open(const QByteArray &path);
    ~PLMHexRowSource();
    PLMHexRowSource(const PLMHexRowSource &) = delete;
    PLMHexRowSource &operator=(const PLMHexRowSource &) = delete;

    // The size when the file was opened; rows past it are never read.
    quint64 size() const { return m_size; }
    quint64 rowCount() const { return PLMHexRowCount(m_size); }

    // Rows [first, first + count) clipped to the file. A row whose bytes
    // cannot be read shows its offset and blank columns.
    QStringList rows(quint64 first, quint64 count) const;

private:
    PLMHexRowSource(int fd, quint64 size) : m_fd(fd), m_size(size) { }

    int m_fd;
    quint64 m_size;
};
