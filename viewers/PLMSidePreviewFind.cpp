// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewFind.h"

#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads exactly [offset, offset + length) unless the file ends first.
bool readAt(int fd, quint64 offset, qsizetype length, QByteArray &buffer, int *errorNumber)
{
    // The buffer takes the full length first so that pread can write straight into it. A file that
    // ends early gives true and a shorter buffer; after false the contents must not be used.
    buffer.resize(length);
    qsizetype filled = 0;
    while (filled < length) {
        const ssize_t got
            = ::pread(fd, buffer.data() + filled, size_t(length - filled), off_t(offset + quint64(filled)));
        if (got < 0) {
            // A signal came before any byte was read. `filled` has not moved, so the same range is
            // asked for again.
            if (errno == EINTR) {
                continue;
            }
            *errorNumber = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        // pread may hand over fewer bytes than asked before the end of the file, so the loop goes
        // on behind what has arrived.
        filled += got;
    }
    buffer.truncate(filled);
    return true;
}

bool isASCIILetter(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// A case-folding search of a window read as it is (no folded copy). Where
// the processor has SSE2 it tests sixteen places at a time for the query's
// first and last bytes and compares only where both fit: it reads a byte
// once where a Boyer-Moore-Horspool loop waits on a table per step, which
// made it slower than grep on a text of 4 GiB. Elsewhere that loop remains.
class FoldedSearcher
{
public:
    // The needle must already be folded and hold at least one byte: the comparisons fold the
    // window's side alone, and `first` reads needle[0] and needle[length - 1].
    explicit FoldedSearcher(const QByteArray &foldedNeedle) : m_needle(foldedNeedle)
    {
        for (int byte = 0; byte < 256; ++byte) {
            m_fold[byte] = std::uint8_t(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
        }
        const qsizetype length = m_needle.size();
        m_skip.fill(length);
        // The last byte is left out, so no skip is 0 and horspool moves on at every step. For
        // "abcb" the skips are 3 for a, 2 for b, 1 for c and 4 for any other byte.
        for (qsizetype index = 0; index + 1 < length; ++index) {
            const auto byte = static_cast<unsigned char>(m_needle[index]);
            m_skip[byte] = length - 1 - index;
            if (byte >= 'a' && byte <= 'z') {
                // horspool looks the skip up by the unfolded window byte. A capital left at the
                // full length would jump over hits.
                m_skip[byte - ('a' - 'A')] = length - 1 - index;
            }
        }
    }

    // The first hit at or after `from` (aligned to `alignment` in the file).
    qsizetype first(const QByteArray &window, qsizetype from, quint64 windowOffset, int alignment) const
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(window.constData());
        const qsizetype length = m_needle.size();
        const qsizetype size = window.size();
        qsizetype at = from;
#if defined(__SSE2__)
        const auto *needle = reinterpret_cast<const unsigned char *>(m_needle.constData());
        const unsigned char head = needle[0];
        const unsigned char tail = needle[length - 1];
        // Letters compare with the case bit set on both sides; anything else
        // as it is.
        const __m128i headByte = _mm_set1_epi8(char(head));
        const __m128i tailByte = _mm_set1_epi8(char(tail));
        // Only letters may get the case bit: it turns '[' (0x5B) into '{' (0x7B), so a query that
        // starts with '[' would find nothing here.
        const __m128i headFold = _mm_set1_epi8(char(isASCIILetter(head) ? 0x20 : 0));
        const __m128i tailFold = _mm_set1_epi8(char(isASCIILetter(tail) ? 0x20 : 0));
        // The second load starts length - 1 bytes after the first, and this bound keeps its
        // sixteen bytes inside the window. With length 5 and size 25, one block tests places 0 to
        // 15 and horspool takes 16 to 20.
        for (; at + length - 1 + 16 <= size; at += 16) {
            const __m128i heads
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at)), headFold);
            const __m128i tails
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at + length - 1)), tailFold);
            unsigned mask = unsigned(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, headByte), _mm_cmpeq_epi8(tails, tailByte))));
            while (mask != 0) {
                // Bit n stands for place at + n, and the lowest bit goes first so that the
                // earliest hit is returned: a mask of 0b101000 gives at + 3, then at + 5.
                const qsizetype candidate = at + std::countr_zero(mask);
                // Alignment counts from the start of the file, since a window may begin at an odd
                // offset. A query of 4 bytes overlaps by 3, so the second window starts at 262141
                // and its even file offsets have odd indexes.
                if (matchesAt(bytes + candidate) && (windowOffset + quint64(candidate)) % quint64(alignment) == 0) {
                    return candidate;
                }
                mask &= mask - 1;
            }
        }
#endif
        // `at` is the first place not yet tested: with SSE2 the rest too short for a block,
        // without it the whole range.
        return horspool(bytes, size, at, windowOffset, alignment);
    }

private:
    bool matchesAt(const unsigned char *place) const
    {
        const auto *needle = reinterpret_cast<const unsigned char *>(m_needle.constData());
        for (qsizetype index = 0; index < m_needle.size(); ++index) {
            if (m_fold[place[index]] != needle[index]) {
                return false;
            }
        }
        return true;
    }

    qsizetype horspool(const unsigned char *bytes, qsizetype size, qsizetype from, quint64 windowOffset,
                       int alignment) const
    {
        const auto *needle = reinterpret_cast<const unsigned char *>(m_needle.constData());
        const qsizetype length = m_needle.size();
        const unsigned char last = needle[length - 1];
        // A `from` too close to the end, or past it, gives -1. The backward search relies on this
        // when it asks again from hit + 1.
        for (qsizetype at = from; at + length <= size;) {
            const unsigned char probe = bytes[at + length - 1];
            if (m_fold[probe] == last) {
                // For a needle of one byte the index starts at -1, so the test of the last byte
                // decides alone.
                qsizetype index = length - 2;
                while (index >= 0 && m_fold[bytes[at + index]] == needle[index]) {
                    --index;
                }
                if (index < 0 && (windowOffset + quint64(at)) % quint64(alignment) == 0) {
                    return at;
                }
            }
            at += m_skip[probe];
        }
        return -1;
    }

    QByteArray m_needle;
    std::array<std::uint8_t, 256> m_fold{};
    // Indexed by the unfolded window byte that lies under the needle's last place.
    std::array<qsizetype, 256> m_skip{};
};

} // namespace

QByteArray PLMFixedPreviewASCIIFoldedData(QByteArrayView bytes)
{
    // Folding keeps the length, so the folded query is as long as the bytes it matches in the
    // file.
    QByteArray folded(bytes.data(), bytes.size());
    for (char &byte : folded) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = char(byte + ('a' - 'A'));
        }
    }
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
            // toLatin1 has no byte for such a character and could put a substitute in its place,
            // which might then match other text. An empty query makes PLMPreviewFindBytes return
            // without a hit.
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
    // Tested before the UTF-16 case because a binary page counts one byte per character whatever
    // its encoding says.
    if (binary || encoding == PLMPreviewEncoding::Latin1) {
        return 1;
    }
    if (encoding != PLMPreviewEncoding::UTF8) {
        return pair ? 4 : 2;
    }
    // "é" gives 2, "€" 3 and a surrogate pair 4.
    return QStringView(text).mid(position, pair ? 2 : 1).toUtf8().size();
}

qsizetype PLMPreviewTextLengthOfPrefix(QByteArrayView pageBytes, qsizetype byteCount, PLMPreviewEncoding encoding,
                                       bool binary, quint64 pageOffset)
{
    const QByteArrayView prefix = pageBytes.first(std::clamp<qsizetype>(byteCount, 0, pageBytes.size()));
    if (binary) {
        // Line breaks are normalized before counting, so that the length can be compared with
        // positions in the page's text.
        return PLMPreviewNormalizedLineBreaks(PLMFixedPreviewBinaryText(prefix)).size();
    }
    return PLMPreviewNormalizedLineBreaks(PLMFixedPreviewDisplayTextFromData(prefix, encoding, pageOffset, true))
        .size();
}

quint64 PLMPreviewByteOffsetOfCharacter(QByteArrayView pageBytes, const QString &text, qsizetype position,
                                        PLMPreviewEncoding encoding, bool binary, quint64 pageOffset)
{
    // next() passes the end of the last match, which may be the end of the text; that stands for
    // the end of the page.
    if (position >= text.size()) {
        return quint64(pageBytes.size());
    }
    position = std::max<qsizetype>(position, 0);
    // The shortest prefix that decodes to the character included ends with
    // it; the prefix lengths never shrink as bytes are added.
    qsizetype low = 0;
    qsizetype high = pageBytes.size();
    // For the UTF-8 bytes 61 C3 A9 62 ("aéb") and position 1, the prefix of 2 bytes decodes to one
    // character, so low becomes 3; the prefix of 3 decodes to two, so high becomes 3. Less the 2
    // bytes of "é", the character starts at byte 1. Each step decodes a prefix again, which is why
    // findBeyondPage leaves this to the worker.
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
    // Not an error: the offset stays kPLMPreviewNoOffset. The needle is also known to be non-empty
    // from here on, as the searcher and the overlap's - 1 need.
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
    // The open descriptor is examined, not the path, so the file tested is the one that is read.
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        result.error = PLMErrorValue::fromFileErrno(errno ? errno : EINVAL, displayPath, PLMFileAccess::Read);
        ::close(fd);
        return result;
    }
    const QByteArray needle = PLMFixedPreviewASCIIFoldedData(request.query);
    const FoldedSearcher searcher(needle);
    // With a query of 5 bytes the overlap is 4 and the second window starts at 262140. A hit at
    // 262139 ends inside the first window, one at 262140 lies whole in the second. The cap is half
    // a window, so a full window still moves the search on by at least 131072 bytes.
    const quint64 overlap = std::min<quint64>(quint64(needle.size()) - 1, kPLMPreviewFindMostOverlap);
    // At least 1, because the searcher divides by it.
    const int alignment = std::max(request.alignment, 1);
    QByteArray window;
    window.reserve(qsizetype(kPLMPreviewFindWindow));
    int errorNumber = 0;
    const auto fail
        = [&] { result.error = PLMErrorValue::fromFileErrno(errorNumber, displayPath, PLMFileAccess::Read); };
    if (request.direction > 0) {
        quint64 start = request.start;
        while (start < size) {
            // Relaxed order is enough: the flag stands alone and publishes no other data.
            if (cancelled.load(std::memory_order_relaxed)) {
                result.cancelled = true;
                break;
            }
            const qsizetype length = qsizetype(std::min(size - start, kPLMPreviewFindWindow));
            if (!readAt(fd, start, length, window, &errorNumber)) {
                fail();
                break;
            }
            // The file has become shorter than request.fileSize; what is left counts as no hit.
            if (window.isEmpty()) {
                break;
            }
            if (const qsizetype hit = searcher.first(window, 0, start, alignment); hit >= 0) {
                result.offset = start + quint64(hit);
                break;
            }
            // This window reached the end. Going on would read the overlap once more for nothing.
            if (start + quint64(window.size()) >= size) {
                break;
            }
            // A short read may bring no more bytes than the overlap. Subtracting would then give 0
            // or wrap around, so the whole window is stepped over.
            const quint64 advance
                = quint64(window.size()) > overlap ? quint64(window.size()) - overlap : quint64(window.size());
            if (advance == 0) {
                break;
            }
            start += advance;
        }
    } else {
        // `end` is exclusive: a hit must finish before it, so a search from the start of the
        // current match cannot return that match.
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
            // The last hit that lies wholly inside the window.
            qsizetype last = -1;
            // The searcher runs forward only, so every hit in the window is walked and the last
            // one kept. Going on from hit + 1 also finds hits that overlap: "aa" in "aaaa" gives
            // 0, 1 and 2.
            for (qsizetype hit = searcher.first(window, 0, begin, alignment); hit >= 0;
                 hit = searcher.first(window, hit + 1, begin, alignment)) {
                last = hit;
            }
            if (last >= 0) {
                result.offset = begin + quint64(last);
                break;
            }
            // The window began at byte 0. Without this stop `end` would be set to the overlap
            // again and again, and the loop would not finish.
            if (end <= kPLMPreviewFindWindow) {
                break;
            }
            // From end 600000 the window begins at 337856; a query of 5 bytes makes the next end
            // 337860. A hit at 337855, cut by the old window, now fits, while one at 337856 does
            // not and is not searched twice.
            end = begin + overlap;
        }
    }
    ::close(fd);
    return result;
}
