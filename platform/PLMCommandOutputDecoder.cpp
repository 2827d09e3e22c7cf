// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCommandOutputDecoder.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr QChar kEscape = QChar(0x1B);
// A sequence longer than this is no sequence a terminal would finish: it is
// let through rather than held back for ever.
constexpr qsizetype kLongestHeldSequence = 64;

const QRegularExpression &csiExpression()
{
    static const QRegularExpression expression(QStringLiteral("\\x1B\\[[0-?]*[ -/]*[@-~]"));
    return expression;
}

// Where an unfinished CSI sequence starts at the end of `text`, or -1.
qsizetype unfinishedSequenceStart(QStringView text)
{
    const qsizetype escape = text.lastIndexOf(kEscape);
    if (escape < 0 || text.size() - escape > kLongestHeldSequence) {
        return -1;
    }
    if (escape + 1 == text.size()) {
        return escape;
    }
    if (text.at(escape + 1) != QLatin1Char('[')) {
        return -1;
    }
    qsizetype index = escape + 2;
    while (index < text.size() && text.at(index).unicode() >= 0x30 && text.at(index).unicode() <= 0x3F) {
        ++index;
    }
    while (index < text.size() && text.at(index).unicode() >= 0x20 && text.at(index).unicode() <= 0x2F) {
        ++index;
    }
    return index == text.size() ? escape : -1;
}

// How many bytes at the end of `bytes` begin a UTF-8 character that they do
// not finish.
qsizetype unfinishedCharacterLength(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for the lead
        }
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

QString PLMStringByStrippingANSI(const QString &text)
{
    if (!text.contains(kEscape)) {
        return text;
    }
    QString stripped = text;
    stripped.remove(csiExpression());
    return stripped;
}

QString PLMCommandOutputDecoder::decode(QByteArrayView bytes)
{
    QString text;
    decodeAppending(bytes, text);
    return text;
}

void PLMCommandOutputDecoder::decodeAppending(QByteArrayView bytes, QString &text)
{
    // Output comes in large reads: the bytes are copied only to finish a
    // character the last read began.
    QByteArray joined;
    if (!m_partialCharacter.isEmpty()) {
        joined = std::exchange(m_partialCharacter, QByteArray());
        joined.append(bytes);
        bytes = joined;
    }
    const qsizetype partial = unfinishedCharacterLength(bytes);
    m_partialCharacter = bytes.last(partial).toByteArray();
    bytes.chop(partial);
    const qsizetype start = text.size();
    text.append(std::exchange(m_heldBack, QString()));
    // Decoded in place: a byte makes at most one unit. What the last read
    // began is held back above, so nothing is carried between calls; a
    // byte order mark stays, as QString::fromUtf8 keeps it.
    const qsizetype decodedStart = text.size();
    text.resize(decodedStart + bytes.size());
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QChar *end = utf8.appendToBuffer(text.data() + decodedStart, bytes);
    text.truncate(end - text.constData());
    const QStringView added = QStringView(text).sliced(start);
    if (const qsizetype held = unfinishedSequenceStart(added); held >= 0) {
        m_heldBack = added.sliced(held).toString();
        text.truncate(start + held);
    }
    if (QStringView(text).sliced(start).contains(kEscape)) {
        const QString stripped = PLMStringByStrippingANSI(text.sliced(start));
        text.truncate(start);
        text.append(stripped);
    }
}

QString PLMCommandOutputDecoder::finish()
{
    // A character cut off by the end is one replacement character.
    const QString rest = m_partialCharacter.isEmpty() ? m_heldBack : m_heldBack + QChar(QChar::ReplacementCharacter);
    m_heldBack.clear();
    m_partialCharacter.clear();
    return PLMStringByStrippingANSI(rest);
}
