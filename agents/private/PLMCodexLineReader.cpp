// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/private/PLMCodexLineReader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Cuts a file into lines from one buffer: nextLine() looks for a line break from m_start on and
// calls fill() for another chunk when there is none. A successful open() must come first; it also
// resets the buffer and the skip count.
constexpr qsizetype kReadChunk = 1024 * 1024;
} // namespace

PLMCodexLineReader::PLMCodexLineReader(qint64 lineCap) : m_lineCap(lineCap)
{
}

bool PLMCodexLineReader::open(const QString &path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    PLMFileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isValid()) {
        return false;
    }
    struct stat info = {};
    // Checking the open descriptor rather than the path ensures that the file tested is the one
    // read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // State changes only after every check, so a failed open() leaves the previous file readable.
    m_fd = std::move(fd);
    m_buffer.clear();
    m_start = 0;
    m_atEnd = false;
    m_skipped = 0;
    return true;
}

bool PLMCodexLineReader::fill()
{
    if (m_atEnd || !m_fd.isValid()) {
        return false;
    }
    // Used bytes are removed once per refill, not per line, which saves moving the rest each time.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + kReadChunk);
    ssize_t count;
    do {
        count = ::read(m_fd.get(), m_buffer.data() + kept, size_t(kReadChunk));
    } while (count < 0 && errno == EINTR);
    m_buffer.resize(kept + (count > 0 ? qsizetype(count) : 0));
    // A read error counts as the end, and stays so until the next open().
    if (count <= 0) {
        m_atEnd = true;
        return false;
    }
    return true;
}

bool PLMCodexLineReader::nextLine(QByteArray &line)
{
    qsizetype scanned = m_start;
    bool skipping = false;
    for (;;) {
        const qsizetype newline = m_buffer.indexOf('\n', scanned);
        if (newline >= 0) {
            const qsizetype length = newline - m_start;
            const qsizetype begin = m_start;
            m_start = newline + 1;
            // A line of exactly the cap is kept. A longer one is counted at its line break and the
            // search goes on with the following line.
            if (skipping || length > m_lineCap) {
                ++m_skipped;
                skipping = false;
                scanned = m_start;
                continue;
            }
            // May be empty for a blank line, so only the return value tells the end.
            line = m_buffer.mid(begin, length);
            return true;
        }
        if (skipping || m_buffer.size() - m_start > m_lineCap) {
            // Too long to keep: drop what has come so far and the rest of the
            // line as it arrives.
            skipping = true;
            m_buffer.clear();
            m_start = 0;
        }
        // Counted from m_start because fill() moves that byte to 0: with 1000 bytes and m_start at
        // 900, the search resumes at 100 and does not rescan the kept bytes.
        scanned = m_buffer.size() - m_start;
        if (!fill()) {
            const qsizetype length = m_buffer.size() - m_start;
            if (length == 0) {
                return false;
            }
            if (skipping || length > m_lineCap) {
                ++m_skipped;
                m_buffer.clear();
                m_start = 0;
                return false;
            }
            line = m_buffer.mid(m_start, length);
            m_buffer.clear();
            m_start = 0;
            return true;
        }
    }
}
