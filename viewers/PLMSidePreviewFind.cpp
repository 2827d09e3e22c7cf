// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewFind.h"

#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

inline void foldInPlace(char *bytes, qsizetype size)
{
    for (qsizetype index = 0; index < size; ++index) {
        const unsigned char byte = static_cast<unsigned char>(bytes[index]);
        // One compare per byte: the loop vectorises.
        bytes[index] = char(byte - 'A' < 26u ? byte + ('a' - 'A') : byte);
    }
}

// Reads exactly [offset, offset + length) unless the file ends first.
bool readAt(int fd, quint64 offset, qsizetype length, QByteArray &buffer, int *errorNumber)
{
    buffer.resize(length);
    qsizetype filled = 0;
    while (filled < length) {
        const ssize_t got
            = ::pread(fd, buffer.data() + filled, size_t(length - filled), off_t(offset + quint64(filled)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *errorNumber = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    buffer.truncate(filled);
    return true;
}

// The first hit at or after `from` (aligned to `alignment` in the file).
qsizetype firstHit(const QByteArray &window, qsizetype from, const QByteArray &needle, quint64 windowOffset,
                   int alignment)
{
    while (from + needle.size() <= window.size()) {
        const void *found = ::memmem(window.constData() + from, size_t(window.size() - from), needle.constData(),
                                     size_t(needle.size()));
        if (!found) {
            return -1;
        }
        const qsizetype hit = static_cast<const char *>(found) - window.constData();
        if ((windowOffset + quint64(hit)) % quint64(alignment) == 0) {
            return hit;
        }
        from = hit + 1;
    }
    return -1;
}

} // namespace

QByteArray PLMFixedPreviewASCIIFoldedData(QByteArrayView bytes)
{
    QByteArray folded(bytes.data(), bytes.size());
    foldInPlace(folded.data(), folded.size());
    return folded;
}

QByteArray PLMPreviewQueryBytes(const QString &query, PLMPreviewEncoding encoding)
{
    switch (encoding) {
    case PLMPreviewEncoding::UTF8:
        return query.toUtf8();
    case PLMPreviewEncoding::UTF16LE:
    case PLMPreviewEncoding::UTF16BE: {
        QStringEncoder encoder(encoding == PLMPreviewEncoding::UTF16LE ? QStringConverter::Utf16LE
                                                                       : QStringConverter::Utf16BE);
        return encoder.encode(query);
    }
    case PLMPreviewEncoding::Latin1:
        for (const QChar character : query) {
            if (character.unicode() > 0xFF) {
                return {};
            }
        }
        return query.toLatin1();
    }
    return {};
}

qsizetype PLMPreviewEncodedCharacterLength(const QString &text, qsizetype position, PLMPreviewEncoding encoding,
                                           bool binary)
{
    if (position < 0 || position >= text.size()) {
        return 0;
    }
    const bool pair
        = text[position].isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate();
    if (binary || encoding == PLMPreviewEncoding::Latin1) {
        return 1;
    }
    if (encoding != PLMPreviewEncoding::UTF8) {
        return pair ? 4 : 2;
    }
    return QStringView(text).mid(position, pair ? 2 : 1).toUtf8().size();
}

qsizetype PLMPreviewTextLengthOfPrefix(QByteArrayView pageBytes, qsizetype byteCount, PLMPreviewEncoding encoding,
                                       bool binary, quint64 pageOffset)
{
    const QByteArrayView prefix = pageBytes.first(std::clamp<qsizetype>(byteCount, 0, pageBytes.size()));
    if (binary) {
        return PLMPreviewNormalizedLineBreaks(PLMFixedPreviewBinaryText(prefix)).size();
    }
    return PLMPreviewNormalizedLineBreaks(PLMFixedPreviewDisplayTextFromData(prefix, encoding, pageOffset, true))
        .size();
}

quint64 PLMPreviewByteOffsetOfCharacter(QByteArrayView pageBytes, const QString &text, qsizetype position,
                                        PLMPreviewEncoding encoding, bool binary, quint64 pageOffset)
{
    if (position >= text.size()) {
        return quint64(pageBytes.size());
    }
    position = std::max<qsizetype>(position, 0);
    // The shortest prefix that decodes to the character included ends with
    // it; the prefix lengths never shrink as bytes are added.
    qsizetype low = 0;
    qsizetype high = pageBytes.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (PLMPreviewTextLengthOfPrefix(pageBytes, middle, encoding, binary, pageOffset) > position) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const qsizetype length = PLMPreviewEncodedCharacterLength(text, position, encoding, binary);
    return quint64(std::max<qsizetype>(low - length, 0));
}

PLMPreviewByteFindResult PLMPreviewFindBytes(const PLMPreviewByteFindRequest &request,
                                             const std::atomic<bool> &cancelled)
{
    PLMPreviewByteFindResult result;
    const quint64 size = request.fileSize;
    if (size == 0 || request.query.isEmpty()) {
        return result;
    }
    const QString displayPath = QString::fromLocal8Bit(request.path);
    // Non-blocking, and only a regular file is read.
    const int fd = ::open(request.path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Read);
        return result;
    }
    struct stat facts = {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        result.error = PLMErrorValue::fromFileErrno(errno ? errno : EINVAL, displayPath, PLMFileAccess::Read);
        ::close(fd);
        return result;
    }
    const QByteArray needle = PLMFixedPreviewASCIIFoldedData(request.query);
    const quint64 overlap = std::min<quint64>(quint64(needle.size()) - 1, kPLMPreviewFindMostOverlap);
    const int alignment = std::max(request.alignment, 1);
    QByteArray window;
    window.reserve(qsizetype(kPLMPreviewFindWindow));
    int errorNumber = 0;
    const auto fail
        = [&] { result.error = PLMErrorValue::fromFileErrno(errorNumber, displayPath, PLMFileAccess::Read); };
    if (request.direction > 0) {
        quint64 start = request.start;
        while (start < size) {
            if (cancelled.load(std::memory_order_relaxed)) {
                result.cancelled = true;
                break;
            }
            const qsizetype length = qsizetype(std::min(size - start, kPLMPreviewFindWindow));
            if (!readAt(fd, start, length, window, &errorNumber)) {
                fail();
                break;
            }
            if (window.isEmpty()) {
                break;
            }
            foldInPlace(window.data(), window.size());
            if (const qsizetype hit = firstHit(window, 0, needle, start, alignment); hit >= 0) {
                result.offset = start + quint64(hit);
                break;
            }
            if (start + quint64(window.size()) >= size) {
                break;
            }
            const quint64 advance
                = quint64(window.size()) > overlap ? quint64(window.size()) - overlap : quint64(window.size());
            if (advance == 0) {
                break;
            }
            start += advance;
        }
    } else {
        quint64 end = std::min(request.start, size);
        while (true) {
            if (end == 0) {
                break;
            }
            if (cancelled.load(std::memory_order_relaxed)) {
                result.cancelled = true;
                break;
            }
            const quint64 begin = end > kPLMPreviewFindWindow ? end - kPLMPreviewFindWindow : 0;
            if (!readAt(fd, begin, qsizetype(end - begin), window, &errorNumber)) {
                fail();
                break;
            }
            foldInPlace(window.data(), window.size());
            // The last hit that lies wholly inside the window.
            qsizetype last = -1;
            for (qsizetype hit = firstHit(window, 0, needle, begin, alignment); hit >= 0;
                 hit = firstHit(window, hit + 1, needle, begin, alignment)) {
                last = hit;
            }
            if (last >= 0) {
                result.offset = begin + quint64(last);
                break;
            }
            if (end <= kPLMPreviewFindWindow) {
                break;
            }
            end = begin + overlap;
        }
    }
    ::close(fd);
    return result;
}
