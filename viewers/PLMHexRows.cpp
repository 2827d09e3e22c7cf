// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMHexRows.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns byte ranges of a regular file into the text lines of a hexadecimal dump. A source is
// opened once, keeps its descriptor and the size found at that moment, and closes the descriptor
// when its last shared owner lets go. Requests for rows are clipped to that size, read in blocks
// with positioned reads and formatted one row at a time. Bytes that could not be read become blank
// columns, so a request still gives one line for each row in its clipped range.
constexpr char kDigits[] = "0123456789abcdef";

} // namespace

QString PLMFormatHexRow(quint64 offset, QByteArrayView bytes)
{
    // Built in Latin-1 and converted once: this runs for every row shown.
    char line[96];
    int at = 0;
    char offsetDigits[16];
    int digits = 0;
    // Digits come out lowest first and are reversed below. Offset 0x10 gives 0, 1 and six padding
    // zeros, which read "00000010".
    for (quint64 rest = offset; rest != 0 || digits < 8; rest >>= 4) {
        offsetDigits[digits++] = kDigits[rest & 0xF];
    }
    while (digits > 0) {
        line[at++] = offsetDigits[--digits];
    }
    line[at++] = ' ';
    line[at++] = ' ';
    for (qsizetype column = 0; column < qsizetype(kPLMHexBytesPerRow); ++column) {
        if (column < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[column]);
            line[at++] = kDigits[byte >> 4];
            line[at++] = kDigits[byte & 0xF];
        } else {
            line[at++] = ' ';
            line[at++] = ' ';
        }
        line[at++] = ' ';
        if (column == 7) {
            line[at++] = ' ';
        }
    }
    line[at++] = ' ';
    for (qsizetype column = 0; column < std::min<qsizetype>(bytes.size(), kPLMHexBytesPerRow); ++column) {
        const auto byte = static_cast<unsigned char>(bytes[column]);
        line[at++] = byte >= 32 && byte <= 126 ? char(byte) : '.';
    }
    return QString::fromLatin1(line, at);
}

quint64 PLMHexRowCount(quint64 fileSize)
{
    // Rounds up without adding to fileSize first, which could overflow. 33 bytes make 2 + 1 = 3
    // rows, and an empty file makes none.
    return fileSize / kPLMHexBytesPerRow + (fileSize % kPLMHexBytesPerRow != 0 ? 1 : 0);
}

std::shared_ptr<PLMHexRowSource> PLMHexRowSource::open(const QByteArray &path)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    // O_NONBLOCK: should the path become a FIFO in between, opening it never
    // waits for a writer; fstat then refuses it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    // The path may have changed since stat(), so both the type and the size kept are those of the
    // file actually opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<PLMHexRowSource>(new PLMHexRowSource(fd, quint64(info.st_size)));
}

PLMHexRowSource::~PLMHexRowSource()
{
    ::close(m_fd);
}

QStringList PLMHexRowSource::rows(quint64 first, quint64 count) const
{
    QStringList result;
    const quint64 total = rowCount();
    if (first >= total) {
        return result;
    }
    // Clipping against what is left keeps first + count from wrapping when a caller passes a huge
    // count.
    count = std::min(count, total - first);
    result.reserve(qsizetype(count));
    const quint64 start = first * kPLMHexBytesPerRow;
    const quint64 end = std::min(m_size, (first + count) * kPLMHexBytesPerRow);
    QByteArray block(qsizetype(std::min<quint64>(end - start, kBlockSize)), Qt::Uninitialized);
    quint64 blockStart = start;
    qsizetype blockLength = 0;
    for (quint64 row = first; row < first + count; ++row) {
        const quint64 offset = row * kPLMHexBytesPerRow;
        const quint64 length = std::min(kPLMHexBytesPerRow, m_size - offset);
        // True for the first row and whenever the loaded bytes end before this row does. A full
        // block holds 4096 rows, so for rows 0 to 4999 of a large file the second read starts at
        // row 4096 and wants 80000 - 65536 = 14464 bytes.
        if (offset + length > blockStart + quint64(blockLength)) {
            // The next block: whole rows, at most kBlockSize bytes.
            blockStart = offset;
            const qsizetype wanted = qsizetype(std::min<quint64>(end - offset, quint64(block.size())));
            blockLength = 0;
            // pread() may return fewer bytes than asked, so it is repeated until the block is
            // full, the file ends or an error occurs.
            while (blockLength < wanted) {
                const ssize_t got = ::pread(m_fd, block.data() + blockLength, size_t(wanted - blockLength),
                                            off_t(blockStart + quint64(blockLength)));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    break; // a read error or a file that shrank: the rest shows blank
                }
                blockLength += got;
            }
        }
        const qsizetype from = qsizetype(offset - blockStart);
        // After a short read only the bytes that really arrived are passed on. The formatter
        // leaves the remaining columns blank, so uninitialized parts of the block are not shown.
        const qsizetype have = std::clamp<qsizetype>(blockLength - from, 0, qsizetype(length));
        result.append(PLMFormatHexRow(offset, QByteArrayView(block).sliced(std::min(from, block.size()), have)));
    }
    return result;
}
