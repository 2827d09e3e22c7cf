// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewContent.h"

#include "core/PLMHumanSize.h"
#include "platform/PLMDispatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextDocumentLayout>
#include <QStringDecoder>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a file's raw bytes into what a paged preview shows: it reads a bounded slice, decides
// between text and binary, and renders a page as text or hex. The encoding chosen from the first
// bytes decides how later pages are decoded, so each decoder also handles characters split at a
// page edge. Rendering normalizes line breaks before colour ranges are computed, and layout builds
// the document from that same text, so layout has to follow rendering. Documents are handed out as
// shared pointers whose deleter moves the freeing to a background queue. The page arithmetic, file
// kind and search helpers keep no state between calls.
bool isContinuation(unsigned char byte)
{
    // Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF, so only the top two bits are
    // compared.
    return (byte & 0xC0) == 0x80;
}

// The length of a UTF-8 sequence by its lead byte; 0 for a byte that cannot
// lead one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; above 0xF4
    // a sequence would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The bytes without an incomplete UTF-8 sequence at the end (at most 3).
QByteArrayView withoutTrailingPartialUTF8(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    // Walks back to the last lead byte and compares the length it promises with the bytes present.
    // For a tail of E2 82, the lead is found at back 2 and promises 3, so both bytes go; for E2 82
    // AC it is found at back 3 and nothing is cut.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (isContinuation(byte)) {
            continue;
        }
        const int length = sequenceLength(byte);
        return length > back ? bytes.first(size - back) : bytes;
    }
    // Reached when the last three bytes are all continuations, as in a complete four-byte
    // character, or when shorter input has no lead byte at all.
    return bytes;
}

// High surrogates are D800 to DBFF, so the upper byte of the last unit is enough to tell. That
// byte is the last one in little endian and the one before it in big endian. The input must
// already consist of whole units.
bool isHighSurrogateAtEnd(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() < 2) {
        return false;
    }
    const auto hi = static_cast<unsigned char>(bytes[bytes.size() - (littleEndian ? 1 : 2)]);
    return hi >= 0xD8 && hi <= 0xDB;
}

// The counterpart for the first unit: low surrogates are DC00 to DFFF. The input must start on a
// unit boundary.
bool isLowSurrogateAtStart(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() < 2) {
        return false;
    }
    const auto hi = static_cast<unsigned char>(bytes[littleEndian ? 1 : 0]);
    return hi >= 0xDC && hi <= 0xDF;
}

// Whole UTF-16 units, without a lone high surrogate at the end.
QByteArrayView withoutTrailingPartialUTF16(QByteArrayView bytes, bool littleEndian)
{
    // The odd byte goes first, so that the surrogate test below looks at a real unit.
    if (bytes.size() % 2 != 0) {
        bytes = bytes.first(bytes.size() - 1);
    }
    if (isHighSurrogateAtEnd(bytes, littleEndian)) {
        bytes = bytes.first(bytes.size() - 2);
    }
    return bytes;
}

// Whole units, every surrogate paired.
bool isValidUTF16(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0) {
        return false;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    bool expectLow = false;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const unsigned char hi = littleEndian ? data[i + 1] : data[i];
        const bool high = hi >= 0xD8 && hi <= 0xDB;
        const bool low = hi >= 0xDC && hi <= 0xDF;
        // A unit must be a low surrogate exactly when the one before was a high one, so one
        // comparison catches both kinds of lone surrogate. D83D DE00 passes: the first unit sets
        // expectLow and the second meets it.
        if (expectLow != low) {
            return false;
        }
        expectLow = high;
    }
    // Still true here if the last unit was a high surrogate without its partner.
    return !expectLow;
}

// The byte order is named by the caller, since only the first page holds the mark. A new decoder
// for each call carries nothing over from another page.
QString decodeUTF16(QByteArrayView bytes, bool littleEndian)
{
    QStringDecoder decoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return decoder(bytes);
}

// Deletes a document off the GUI thread: freeing the blocks of a large page
// takes long enough to be felt.
void releaseDocument(QTextDocument *document)
{
    // At exit the last reference can go with a queued event that Qt frees
    // while holding the lock moveToThread() takes.
    if (QCoreApplication::closingDown()) {
        delete document;
        return;
    }
    // Only the thread an object lives in may move it away, hence the check. Afterwards the
    // document belongs to no thread and can be deleted on the queue.
    if (document->thread() == QThread::currentThread()) {
        document->moveToThread(nullptr);
    }
    // Made at the first release and shared by all documents, so deletions run one after another.
    static const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(
        QStringLiteral("com.quillbay.pelmar.preview-release"), PLMQualityOfService::Utility);
    queue->async([document] { delete document; });
}

std::shared_ptr<QTextDocument> makeDocument(const QString &text, const QFont &font)
{
    auto *document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    // QPlainTextEdit needs this layout class in a document it adopts. Set before the text, it
    // spares laying the text out with the default rich-text layout first.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    document->setPlainText(text);
    return std::shared_ptr<QTextDocument>(document, releaseDocument);
}

} // namespace

// The order of the tests matters. The byte-order mark comes before the search for zero bytes,
// because UTF-16 text is full of them; without a mark such text counts as binary at its first zero
// byte. Each binary answer carries Latin1.
PLMPreviewDecision PLMFixedPreviewDecide(QByteArrayView bytes, bool cut)
{
    if (bytes.isEmpty()) {
        return {true, PLMPreviewEncoding::UTF8};
    }
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            const bool little = b0 == 0xFF;
            // Only a cut read is trimmed. In a complete file half a unit at the end is a real
            // defect and makes it binary.
            const QByteArrayView whole = cut ? withoutTrailingPartialUTF16(bytes, little) : bytes;
            if (!isValidUTF16(whole, little)) {
                return {false, PLMPreviewEncoding::Latin1};
            }
            return {true, little ? PLMPreviewEncoding::UTF16LE : PLMPreviewEncoding::UTF16BE};
        }
    }
    qsizetype control = 0;
    qsizetype high = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            return {false, PLMPreviewEncoding::Latin1};
        }
        if (byte < 32) {
            // Backspace, tab, line feed, form feed and carriage return are normal in text. Other
            // control bytes, escape among them, count against it.
            if (byte != 8 && byte != 9 && byte != 10 && byte != 12 && byte != 13) {
                ++control;
            }
        } else if (byte >= 0x80) {
            ++high;
        }
    }
    // More than one percent of control bytes means binary, compared in whole numbers. With 1000
    // bytes, 10 are still text and 11 are not; below 100 bytes a single one is enough.
    if (control * 100 > bytes.size()) {
        return {false, PLMPreviewEncoding::Latin1};
    }
    // Without bytes from 0x80 up the content is ASCII, which is valid UTF-8 already.
    if (high == 0) {
        return {true, PLMPreviewEncoding::UTF8};
    }
    const QByteArrayView checked = cut ? withoutTrailingPartialUTF8(bytes) : bytes;
    if (checked.isValidUtf8()) {
        return {true, PLMPreviewEncoding::UTF8};
    }
    // Invalid UTF-8 without a byte-order mark is shown as binary and not guessed to be Latin-1
    // text.
    return {false, PLMPreviewEncoding::Latin1};
}

QString PLMFixedPreviewDisplayTextFromData(QByteArrayView bytes, PLMPreviewEncoding encoding, quint64 fileOffset,
                                           bool cut)
{
    switch (encoding) {
    case PLMPreviewEncoding::UTF8: {
        if (fileOffset > 0) {
            // The rest of a character begun on the page before.
            qsizetype skip = 0;
            // A character has at most three continuation bytes, so further ones are left to the
            // decoder. If E2 82 AC is split after E2, a cut page drops the E2 and this one skips
            // 82 AC, so the character shows on neither page.
            while (skip < 3 && skip < bytes.size() && isContinuation(static_cast<unsigned char>(bytes[skip]))) {
                ++skip;
            }
            bytes = bytes.sliced(skip);
        } else if (bytes.startsWith("\xEF\xBB\xBF")) {
            bytes = bytes.sliced(3);
        }
        if (cut) {
            bytes = withoutTrailingPartialUTF8(bytes);
        }
        return QString::fromUtf8(bytes);
    }
    case PLMPreviewEncoding::UTF16LE:
    case PLMPreviewEncoding::UTF16BE: {
        const bool little = encoding == PLMPreviewEncoding::UTF16LE;
        // An odd offset starts in the middle of a unit. Dropping one byte lines the rest up with
        // the file's units again.
        if (fileOffset % 2 != 0 && !bytes.isEmpty()) {
            bytes = bytes.sliced(1);
        }
        // The first two bytes are dropped without a look, because PLMFixedPreviewDecide only
        // answers UTF-16 when the mark is there.
        if (fileOffset == 0 && bytes.size() >= 2) {
            bytes = bytes.sliced(2); // the byte-order mark
        } else if (isLowSurrogateAtStart(bytes, little)) {
            // Its high half was at the end of the page before, where a cut page drops it.
            bytes = bytes.sliced(2);
        }
        // Without a cut only an odd last byte is dropped; a lone high surrogate at the end stays
        // for the decoder to replace.
        bytes = cut ? withoutTrailingPartialUTF16(bytes, little) : bytes.first(bytes.size() - bytes.size() % 2);
        return decodeUTF16(bytes, little);
    }
    case PLMPreviewEncoding::Latin1:
        break;
    }
    return QString::fromLatin1(bytes);
}

QString PLMFixedPreviewHexString(QByteArrayView bytes, quint64 baseOffset)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // 16 offset digits, 2 blanks, 16 cells of 3, 1 extra blank, 2 for the blank and bar, 16
    // characters, then bar and line feed: 87. Any change to the line format has to change this
    // number, or the writes below overrun the buffer.
    constexpr qsizetype kLine = 87;
    // Rounds up, so 17 bytes take two lines and no bytes take none.
    const qsizetype lines = (bytes.size() + 15) / 16;
    QString result(lines * kLine, Qt::Uninitialized);
    QChar *out = result.data();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype start = line * 16;
        const qsizetype count = std::min<qsizetype>(16, bytes.size() - start);
        const quint64 offset = baseOffset + quint64(start);
        // Sixteen digits, the highest four bits first.
        for (int shift = 60; shift >= 0; shift -= 4) {
            *out++ = QLatin1Char(kDigits[(offset >> shift) & 0xF]);
        }
        *out++ = u' ';
        *out++ = u' ';
        for (int cell = 0; cell < 16; ++cell) {
            // Blanks for absent bytes keep the character column of a short last line in place.
            if (cell < count) {
                const unsigned char byte = data[start + cell];
                *out++ = QLatin1Char(kDigits[byte >> 4]);
                *out++ = QLatin1Char(kDigits[byte & 0xF]);
            } else {
                *out++ = u' ';
                *out++ = u' ';
            }
            *out++ = u' ';
            if (cell == 7) {
                *out++ = u' ';
            }
        }
        *out++ = u' ';
        *out++ = u'|';
        for (qsizetype i = 0; i < count; ++i) {
            const unsigned char byte = data[start + i];
            *out++ = byte >= 0x20 && byte <= 0x7E ? QChar(byte) : QChar(u'.');
        }
        *out++ = u'|';
        *out++ = u'\n';
    }
    // The last line may hold fewer than 16 characters. For 17 bytes 174 places are reserved and
    // 159 written; the rest was never initialized and has to go.
    result.truncate(out - result.constData());
    return result;
}

// Each byte gives exactly one character, so a position in the result equals the byte's position
// until line breaks are normalized.
QString PLMFixedPreviewBinaryText(QByteArrayView bytes)
{
    QString result(bytes.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = byte == 9 || byte == 10 || byte == 13 || (byte >= 0x20 && byte <= 0x7E);
        *out++ = kept ? QChar(byte) : QChar(u'.');
    }
    return result;
}

QString PLMPreviewNormalizedLineBreaks(const QString &text)
{
    if (!text.contains(u'\r')) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            result.append(u'\n');
            // Steps over the LF of a CR LF pair, so that "a\r\nb\rc" becomes "a\nb\nc".
            if (i + 1 < size && text[i + 1] == u'\n') {
                ++i;
            }
        } else {
            result.append(c);
        }
    }
    return result;
}

quint64 PLMPreviewPageSize(PLMPreviewMode mode, bool binary)
{
    // The hex page size also bounds the output: 0x10000 bytes become 4096 lines of 87 characters,
    // 356,352 in all.
    return mode == PLMPreviewMode::Hex || binary ? kPLMPreviewHexPageSize : kPLMPreviewTextPageSize;
}

quint64 PLMPreviewPreviousOffset(quint64 offset, quint64 pageSize)
{
    // Compared before subtracting, as an unsigned difference would wrap to a huge offset.
    return offset > pageSize ? offset - pageSize : 0;
}

std::optional<quint64> PLMPreviewNextOffset(quint64 offset, quint64 pageSize, quint64 fileSize)
{
    // Subtracting from the file size avoids the overflow that offset + pageSize could have, and
    // the test before it rules out a wrap. With P 100 and S 200, offset 100 has no next page, so
    // an empty page is never offered.
    if (pageSize == 0 || offset >= fileSize || pageSize >= fileSize - offset) {
        return std::nullopt;
    }
    return offset + pageSize;
}

quint64 PLMPreviewLastPageOffset(quint64 pageSize, quint64 fileSize)
{
    if (pageSize == 0 || fileSize == 0) {
        return 0;
    }
    // The minus one keeps an exact multiple from giving an empty last page: with P 100, S 200
    // gives 100 and S 201 gives 200.
    return pageSize * ((fileSize - 1) / pageSize);
}

double PLMPreviewSliderValue(quint64 offset, quint64 pageSize, quint64 fileSize)
{
    const quint64 last = PLMPreviewLastPageOffset(pageSize, fileSize);
    // Zero means a single page or none, and would be the divisor below.
    if (last == 0) {
        return 0;
    }
    return std::clamp(double(offset) / double(last), 0.0, 1.0);
}

std::optional<quint64> PLMPreviewSliderOffset(double value, quint64 pageSize, quint64 fileSize)
{
    if (pageSize == 0 || fileSize <= pageSize) {
        return std::nullopt;
    }
    const quint64 slots = (fileSize - 1) / pageSize;
    // Rounds down to a page slot. With P 100 and S 1000 there are 9 steps, so 0.5 gives 4.5, slot
    // 4 and offset 400; 1.0 gives the last page at 900.
    const auto slot = quint64(std::floor(std::clamp(value, 0.0, 1.0) * double(slots)));
    // The limit guards against rounding in double for very large files.
    return pageSize * std::min(slot, slots);
}

quint64 PLMPreviewAlignedOffset(quint64 offset, quint64 pageSize)
{
    // Integer division rounds down to the page's start: 250 with P 100 gives 200.
    return pageSize == 0 ? 0 : pageSize * (offset / pageSize);
}

PLMPreviewKind PLMPreviewKindForFile(const QString &fileName, bool directory)
{
    PLMPreviewKind kind;
    if (directory) {
        kind.mimeName = QStringLiteral("inode/directory");
        kind.native = true;
        return kind;
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // The default type, application/octet-stream, says nothing about the content, so it counts as
    // unknown: the name stays empty and every flag false.
    if (!type.isValid() || type.isDefault()) {
        return kind;
    }
    kind.mimeName = type.name();
    // Ancestors count too, so a type named outside a family but derived from one of its types is
    // still recognized.
    const auto conforms = [&type](const QString &prefix) {
        if (type.name().startsWith(prefix)) {
            return true;
        }
        const QStringList parents = type.allAncestors();
        return std::any_of(parents.cbegin(), parents.cend(),
                           [&prefix](const QString &parent) { return parent.startsWith(prefix); });
    };
    kind.media = conforms(QStringLiteral("video/")) || conforms(QStringLiteral("audio/"));
    kind.image = conforms(QStringLiteral("image/"));
    kind.native = kind.media || kind.image || type.inherits(QStringLiteral("application/pdf"));
    return kind;
}

QList<qsizetype> PLMPreviewFindMatches(const QString &text, const QString &query, qsizetype limit)
{
    QList<qsizetype> matches;
    if (query.isEmpty()) {
        // An empty query would find the same place again and again, as the search would never move
        // on, until the limit was filled.
        return matches;
    }
    qsizetype from = 0;
    while (matches.size() < limit && from < text.size()) {
        const qsizetype hit = text.indexOf(query, from, Qt::CaseInsensitive);
        if (hit < 0) {
            break;
        }
        matches.append(hit);
        // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
        from = hit + query.size();
    }
    return matches;
}

QString PLMPreviewDetails(const QUrl &url, const PLMPreviewFileFacts &facts, const QString &mimeName)
{
    QStringList lines;
    if (facts.directory) {
        lines << QStringLiteral("Folder");
    } else {
        lines << (mimeName.isEmpty() ? QStringLiteral("File") : mimeName);
        lines << PLMHumanSize(facts.size);
    }
    if (facts.modifiedSeconds) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(*facts.modifiedSeconds);
        const QLocale locale;
        lines << QStringLiteral("Modified %1 %2")
                     .arg(locale.toString(when.date(), QLocale::ShortFormat),
                          locale.toString(when.time(), QLocale::ShortFormat));
    }
    lines << url.toLocalFile();
    return lines.join(u'\n');
}

PLMPreviewRead PLMPreviewReadFile(const QByteArray &path, quint64 offset, quint64 length)
{
    PLMPreviewRead result;
    // Converted before any system call, so nothing can change errno between a failure and its use.
    const QString displayPath = QString::fromLocal8Bit(path);
    // Non-blocking: a FIFO or a device must never hold the worker.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Read);
        return result;
    }
    result.opened = true;
    struct stat facts = {};
    if (::fstat(fd, &facts) != 0) {
        result.error = PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Read);
        ::close(fd);
        return result;
    }
    result.regular = S_ISREG(facts.st_mode);
    // A negative size would turn into a huge unsigned one.
    result.fileSize = quint64(std::max<off_t>(facts.st_size, 0));
    // Not reported as an error: the caller tells this case by opened being true and regular false.
    if (!result.regular) {
        ::close(fd);
        return result;
    }
    // Bounded by `length` whatever size the file reports (/proc reports 0).
    result.bytes.resize(qsizetype(length));
    qsizetype filled = 0;
    // pread may return fewer bytes than asked, so reading goes on until the length is reached or
    // the file ends.
    while (quint64(filled) < length) {
        const ssize_t got = ::pread(fd, result.bytes.data() + filled, size_t(length - quint64(filled)),
                                    off_t(offset + quint64(filled)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes read before the failure stay in the result beside the error.
            result.error = PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Read);
            break;
        }
        // The end of the file, which can come before fileSize if the file shrank after fstat.
        if (got == 0) {
            break;
        }
        filled += got;
    }
    result.bytes.truncate(filled);
    ::close(fd);
    return result;
}

QString PLMPreviewNotRegularFileMessage()
{
    return QStringLiteral("not a regular file.");
}

PLMPreviewPage PLMPreviewRenderPage(QByteArrayView bytes, PLMPreviewMode mode, bool binary, PLMPreviewEncoding encoding,
                                    quint64 offset, bool cut, const QUrl &url)
{
    PLMPreviewPage page;
    if (mode == PLMPreviewMode::Hex) {
        page.text = PLMFixedPreviewHexString(bytes, offset);
        return page;
    }
    if (binary) {
        page.text = PLMPreviewNormalizedLineBreaks(PLMFixedPreviewBinaryText(bytes));
        return page;
    }
    // Line breaks are normalized before highlighting, because the ranges are positions in the
    // final text; each CR LF removed later would shift them by one.
    page.text = PLMPreviewNormalizedLineBreaks(PLMFixedPreviewDisplayTextFromData(bytes, encoding, offset, cut));
    page.ranges = PLMTextHighlighter::highlightRanges(page.text, QStringLiteral("auto"), url);
    // Set even when no ranges were found: it says that highlighting ran.
    page.coloured = true;
    return page;
}

void PLMPreviewLayOutPage(PLMPreviewPage &page, const QFont &font)
{
    // The document belongs to the calling thread until the move below, and only that thread may
    // move it. After the move this thread must leave it alone.
    page.document = makeDocument(page.text, font);
    if (QCoreApplication *application = QCoreApplication::instance()) {
        page.document->moveToThread(application->thread());
    }
}

std::shared_ptr<QTextDocument> PLMPreviewSmallDocument(const QString &text, const QFont &font)
{
    // There is no move to another thread here, so the document stays with the caller's.
    return makeDocument(text, font);
}
