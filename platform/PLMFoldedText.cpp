// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFoldedText.h"

#include <array>

namespace {

// Folds text in three tiers: ASCII by arithmetic, other units below kFoldTableEnd from a table,
// and the rest by decomposing each code point. The table is filled by the same recursive function
// that serves the rest, so both give the same folds. Results are appended to what `out` already
// holds.
void appendCodePoint(QString &out, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar(QChar::highSurrogate(codePoint)));
        out.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        out.append(QChar(char16_t(codePoint)));
    }
}

void appendFoldedCodePoint(QString &out, char32_t codePoint, int depth)
{
    // This is how accents go: "é" decomposes to "e" and a combining mark, and the mark ends here.
    if (QChar::category(codePoint) == QChar::Mark_NonSpacing) {
        return;
    }
    const QChar::Decomposition tag = QChar::decompositionTag(codePoint);
    // Superscripts, subscripts, fractions and squared forms stay as they are, so "²" does not
    // match "2". The depth bounds the recursion.
    if (depth < 4 && tag != QChar::NoDecomposition && tag != QChar::Super && tag != QChar::Sub && tag != QChar::Fraction
        && tag != QChar::Square) {
        const QString parts = QChar::decomposition(codePoint);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            char32_t part = parts.at(i).unicode();
            // Decompositions come as UTF-16, so a surrogate pair is joined before it is folded as
            // one code point.
            if (parts.at(i).isHighSurrogate() && i + 1 < parts.size()) {
                part = QChar::surrogateToUcs4(parts.at(i), parts.at(i + 1));
                ++i;
            }
            appendFoldedCodePoint(out, part, depth + 1);
        }
        return;
    }
    appendCodePoint(out, QChar::toCaseFolded(codePoint));
}

// The folds of the Latin letters most names use beyond ASCII, computed once:
// looking them up is many times cheaper than decomposing each time.
constexpr char32_t kFoldTableEnd = 0x250;

struct FoldEntry {
    char16_t units[4] = {};
    qsizetype length = 0;
};

const std::array<FoldEntry, kFoldTableEnd> &foldTable()
{
    static const std::array<FoldEntry, kFoldTableEnd> table = [] {
        std::array<FoldEntry, kFoldTableEnd> entries{};
        // Entries below 0x80 stay empty, since the caller handles ASCII before it looks here.
        for (char32_t codePoint = 0x80; codePoint < kFoldTableEnd; ++codePoint) {
            QString folded;
            appendFoldedCodePoint(folded, codePoint, 0);
            FoldEntry &entry = entries[codePoint];
            // One letter may give several units: U+01C4 becomes "D" and "Ž", then "dz", length 2.
            entry.length = std::min<qsizetype>(folded.size(), 4);
            for (qsizetype i = 0; i < entry.length; ++i) {
                entry.units[i] = folded.at(i).unicode();
            }
        }
        return entries;
    }();
    return table;
}

} // namespace

QString PLMFoldedFilterText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    PLMAppendFoldedFilterText(out, text);
    return out;
}

void PLMAppendFoldedFilterText(QString &out, QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out.append(QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit));
            continue;
        }
        if (unit < kFoldTableEnd) {
            const FoldEntry &entry = foldTable()[unit];
            out.append(reinterpret_cast<const QChar *>(entry.units), entry.length);
            continue;
        }
        char32_t codePoint = unit;
        // A surrogate without its partner is not joined; it goes on as a code point of its own.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        appendFoldedCodePoint(out, codePoint, 0);
    }
}
