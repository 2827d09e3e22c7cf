// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/textcompare/PLMTextDiffFiles.h"

#include "platform/PLMFileReading.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMHugePages.h"
#include "platform/PLMLocalPath.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Turns the bytes of a file into text plus a note of their encoding, and turns edited text back
// into bytes. PLMTextDiffReadFile caps the size and hands the bytes to PLMTextDiffDecode, which
// goes from the strict encodings to Latin 1, the one that accepts any bytes. Saving takes two
// steps: PLMTextDiffEncode with the encoding kept from reading, then PLMTextDiffWriteFile with the
// bytes it gave. Nothing is remembered between calls, so the caller has to carry the
// PLMTextFileEncoding from one to the other.
bool startsWith(const QByteArray &data, std::initializer_list<unsigned char> bytes)
{
    // Data shorter than the mark cannot match, and at() below must not be called past the end.
    if (data.size() < qsizetype(bytes.size())) {
        return false;
    }
    qsizetype i = 0;
    for (const unsigned char byte : bytes) {
        if (static_cast<unsigned char>(data.at(i++)) != byte) {
            return false;
        }
    }
    return true;
}

// Decoded into room of our own, on huge pages where the system grants them:
// the text of a large file is written once, and on some virtual machines the
// first touch of each small page costs more than the decoding.
QString decodeInto(QStringDecoder &decoder, QByteArrayView bytes)
{
    // requiredSpace is an upper bound, so the string starts out longer than the text, with its
    // contents unset.
    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    PLMAdviseHugePages(text.data(), std::size_t(text.size()) * sizeof(QChar));
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    // The end returned marks the last character written; the unset rest of the room has to be cut
    // off.
    text.truncate(end - text.constData());
    return text;
}

std::optional<QString> decodeStrictly(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the data an error instead of something kept
    // for a next call. ConvertInitialBom keeps a leading mark as a character: callers have already
    // sliced off the real one, so a second mark belongs to the text and survives saving.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decodeInto(decoder, bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

PLMResult<PLMDecodedText> PLMTextDiffDecode(const QByteArray &data)
{
    const bool utf16Mark = startsWith(data, {0xFF, 0xFE}) || startsWith(data, {0xFE, 0xFF});
    // Marked UTF-16 is exempt because its ordinary text holds zero bytes: "A" is 41 00 in little
    // endian. A file of one single zero byte passes too and decodes as UTF-8. The probe length is
    // capped at the data size, as first() requires.
    if (data.size() >= 2 && !utf16Mark
        && QByteArrayView(data).first(std::min<qsizetype>(data.size(), kPLMTextDiffBinaryProbeLength)).contains('\0')) {
        return PLMErrorValue(QString::fromLatin1(PLMTextDiffErrorDomain), 2,
                             QStringLiteral("This appears to be a binary file. Text Diff only edits text; use "
                                            "Preview's Hex mode for binary content."));
    }
    const bool utf8Mark = startsWith(data, {0xEF, 0xBB, 0xBF});
    // The mark is left out of the text and recorded beside it. FF and FE cannot occur in valid
    // UTF-8, so marked UTF-16 fails here and goes on to the next attempt. An empty file ends here
    // as UTF-8 without a mark.
    if (auto text = decodeStrictly(QStringConverter::Utf8, QByteArrayView(data).sliced(utf8Mark ? 3 : 0))) {
        return PLMDecodedText{std::move(*text), {PLMTextEncoding::UTF8, utf8Mark}};
    }
    // An odd number of bytes cannot be whole 16-bit units; such a file falls through to Latin 1,
    // its mark included as two ordinary characters.
    if (utf16Mark && data.size() % 2 == 0) {
        const bool little = startsWith(data, {0xFF, 0xFE});
        const auto encoding = little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        if (auto text = decodeStrictly(encoding, QByteArrayView(data).sliced(2))) {
            return PLMDecodedText{std::move(*text),
                                  {little ? PLMTextEncoding::UTF16LE : PLMTextEncoding::UTF16BE, true}};
        }
    }
    // Latin 1 gives every byte the character of the same number, so this cannot fail, and encoding
    // the unchanged text yields the same bytes.
    QStringDecoder latin1(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
    return PLMDecodedText{decodeInto(latin1, data), {PLMTextEncoding::Latin1, false}};
}

PLMResult<PLMDecodedText> PLMTextDiffReadFile(const QUrl &url)
{
    PLMResult<QByteArray> data = PLMReadRegularFile(PLMCleanLocalPathBytes(url), kPLMTextDiffMaximumFileSize);
    if (!data) {
        if (data.error().is(PLMCocoaErrorDomain, PLMFileReadTooLargeError)) {
            return PLMErrorValue(QString::fromLatin1(PLMTextDiffErrorDomain), 1,
                                 QStringLiteral("%1 is larger than the 32 MB editable Text Diff safety limit. Preview "
                                                "can inspect huge files without loading them into an editor.")
                                     .arg(url.fileName()));
        }
        return data.error();
    }
    return PLMTextDiffDecode(data.value());
}

std::optional<QByteArray> PLMTextDiffEncode(const QString &text, PLMTextFileEncoding encoding)
{
    QByteArray prefix;
    QStringConverter::Encoding converter = QStringConverter::Utf8;
    switch (encoding.encoding) {
    case PLMTextEncoding::Latin1:
        // toLatin1 does not report a character it cannot hold, so the text is checked first:
        // U+00E9 becomes the byte E9, while U+20AC is above 0xFF and refuses the whole text.
        for (const QChar c : text) {
            if (c.unicode() > 0xFF) {
                return std::nullopt;
            }
        }
        return text.toLatin1();
    case PLMTextEncoding::UTF8:
        prefix = encoding.byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        break;
    case PLMTextEncoding::UTF16LE:
        // The UTF-16 cases write the mark whatever byteOrderMark says, since decoding recognises
        // UTF-16 by its mark alone.
        prefix = QByteArray("\xFF\xFE");
        converter = QStringConverter::Utf16LE;
        break;
    case PLMTextEncoding::UTF16BE:
        prefix = QByteArray("\xFE\xFF");
        converter = QStringConverter::Utf16BE;
        break;
    }
    // Without the WriteBom flag the encoder adds no mark itself, so the prefix is not doubled.
    QStringEncoder encoder(converter, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // Half a surrogate pair standing alone, for instance, has no UTF-8 form.
    if (encoder.hasError()) {
        return std::nullopt;
    }
    return prefix + bytes;
}

PLMResult<void> PLMTextDiffWriteFile(const QUrl &url, const QByteArray &data)
{
    return PLMWriteFileAtomically(PLMCleanLocalPathBytes(url), data);
}

PLMErrorValue PLMTextDiffSaveFailedError()
{
    return PLMErrorValue(QString::fromLatin1(PLMTextDiffErrorDomain), 3,
                         QStringLiteral("The file could not be saved."));
}
