// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/rename/PLMFileToolNames.h"

#include "platform/PLMLocalPath.h"

namespace {

// Converts file names between raw bytes and QString without loss, and makes text for labels. The
// decoder takes valid UTF-8 sequences whole and adds this base to every other byte, giving U+DC80
// to U+DCFF; the encoder subtracts it again. Display text goes one way, since its replacements
// cannot be undone.
constexpr char16_t kEscapeBase = 0xDC00;

// The code point of the valid UTF-8 sequence at `at`, and its length; a
// length of 0 when the bytes there are not one.
char32_t decodeSequence(const unsigned char *bytes, qsizetype size, qsizetype at, int &length)
{
    const unsigned char lead = bytes[at];
    length = 0;
    int count = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + count >= size) {
        return 0;
    }
    for (int i = 1; i <= count; ++i) {
        const unsigned char next = bytes[at + i];
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are refused, or the round trip would change bytes: ED B2 80
    // would decode to U+DC80, which the encoder writes as the single byte 80.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    length = count + 1;
    return codePoint;
}

} // namespace

QString PLMFileToolNameFromBytes(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString name;
    name.reserve(size);
    for (qsizetype at = 0; at < size;) {
        if (data[at] < 0x80) {
            name.append(QChar(char16_t(data[at])));
            ++at;
            continue;
        }
        int length = 0;
        const char32_t codePoint = decodeSequence(data, size, at, length);
        if (length == 0) {
            name.append(QChar(char16_t(kEscapeBase + data[at])));
            // Only one byte is consumed, so decoding resumes at the next: E2 82 41 becomes U+DCE2,
            // U+DC82 and "A".
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            name.append(QChar(QChar::highSurrogate(codePoint)));
            name.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            name.append(QChar(char16_t(codePoint)));
        }
        at += length;
    }
    return name;
}

QByteArray PLMFileToolNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = name.at(i).unicode();
        // A low surrogate after a high one belongs to a real character: U+1F480 is D83D DC80, and
        // its second half must not become the byte 80.
        const bool escaped = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF
            && (i == 0 || !QChar::isHighSurrogate(name.at(i - 1).unicode()));
        if (escaped) {
            // The text before the escape is encoded as one run, which keeps surrogate pairs
            // together; the escape itself never reaches toUtf8(), which cannot restore its byte.
            bytes.append(QStringView(name).mid(runStart, i - runStart).toUtf8());
            bytes.append(char(unit - kEscapeBase));
            runStart = i + 1;
        }
    }
    bytes.append(QStringView(name).mid(runStart).toUtf8());
    return bytes;
}

QString PLMFileToolPluralSuffix(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString PLMFileToolDisplayName(const QUrl &url)
{
    // Undecodable bytes become replacement characters here, so two different names can look alike.
    QString name = url.isLocalFile() ? QString::fromUtf8(PLMLocalFileNameBytes(url)) : url.fileName();
    name.replace(u'\n', QChar(0x240A));
    name.replace(u'\r', QChar(0x240D));
    return name;
}
