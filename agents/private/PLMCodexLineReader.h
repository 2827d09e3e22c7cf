// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMFileDescriptor.h"

#include <QByteArray>
#include <QString>

// Reads a JSON-lines file of the agent one line at a time with bounded
// memory: the file is opened without blocking and read only when it is a
// regular file (a FIFO, a device or a folder is refused at once), and a line
// longer than the cap is skipped as it streams past, never held whole. A last
// line without its line break is still a line. One thread at a time.
class PLMCodexLineReader
{
public:
    explicit PLMCodexLineReader(qint64 lineCap = 64 * 1024 * 1024);

    // False when the file is missing, unreadable or not a regular file.
    bool open(const QString &path);
    // The next line without its line break; false at the end of the file or
    // on a read error.
    bool nextLine(QByteArray &line);
    qint64 skippedLines() const { return m_skipped; }

private:
    bool fill();

    PLMFileDescriptor m_fd;
    qint64 m_lineCap;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    bool m_atEnd = false;
    qint64 m_skipped = 0;
};
