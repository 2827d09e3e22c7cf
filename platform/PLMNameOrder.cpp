// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNameOrder.h"

#include "platform/PLMPrintableNameKeys.h"

#include <QLocale>
#include <QtEndian>
#include <QtGlobal>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace {

struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorPointer = std::unique_ptr<UCollator, CollatorCloser>;

// ICU names locales like Qt ("en_US"); it has no "C" locale, whose closest
// match is the root collation (code-point-like order for Latin, digits
// before letters).
QByteArray icuLocaleName()
{
    const QString name = QLocale::system().name();
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return QByteArray();
    }
    return name.toLatin1();
}

CollatorPointer openCollator(const QByteArray &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    CollatorPointer collator(ucol_open(locale.constData(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_TERTIARY, &status);
    // Names copied from other systems are often decomposed; without this
    // ICU may order canonically equal strings apart.
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return collator;
}

// Made once; every thread clones it, because a collator must not be used by
// two threads at once.
const UCollator *prototypeCollator()
{
    static const CollatorPointer prototype = [] {
        CollatorPointer collator = openCollator(icuLocaleName());
        if (!collator) {
            collator = openCollator(QByteArray());
        }
        return collator;
    }();
    return prototype.get();
}

CollatorPointer cloneCollator(const UCollator *prototype, bool normalizing)
{
    if (!prototype) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    CollatorPointer clone(ucol_clone(prototype, &status));
    if (U_SUCCESS(status) && !normalizing) {
        ucol_setAttribute(clone.get(), UCOL_NORMALIZATION_MODE, UCOL_OFF, &status);
    }
    return U_SUCCESS(status) ? std::move(clone) : nullptr;
}

bool isASCII(QStringView s)
{
    char16_t high = 0;
    for (const QChar c : s) {
        high |= c.unicode();
    }
    return high < 0x80;
}

// Null when ICU has no collator at all; callers then order by code units
// alone, which keeps compare and key consistent. ASCII text is already in
// the form normalisation makes, so it is ordered the same without it, for
// a fraction of the cost (a long listing makes a key per name); it gets a
// collator that skips that step.
UCollator *threadCollator(QStringView text)
{
    thread_local const CollatorPointer collator = cloneCollator(prototypeCollator(), true);
    thread_local const CollatorPointer plain = cloneCollator(prototypeCollator(), false);
    return plain && isASCII(text) ? plain.get() : collator.get();
}

UCollator *threadCollator(QStringView a, QStringView b)
{
    return threadCollator(isASCII(a) ? b : a);
}

// ICU takes 32-bit lengths; names are far shorter, and a longer text is
// ordered by its first 2^31 - 1 code units.
int32_t icuLength(QStringView s)
{
    return static_cast<int32_t>(std::min<qsizetype>(s.size(), std::numeric_limits<int32_t>::max()));
}

// Never null, even for a null view.
const UChar *icuText(QStringView s)
{
    return s.isNull() ? u"" : s.utf16();
}

int compareCodeUnits(QStringView a, QStringView b)
{
    const std::u16string_view left(icuText(a), a.size());
    const std::u16string_view right(icuText(b), b.size());
    const int result = left.compare(right);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace

int PLMLocalizedStandardCompare(QStringView a, QStringView b)
{
    if (UCollator *collator = threadCollator(a, b)) {
        switch (ucol_strcoll(collator, icuText(a), icuLength(a), icuText(b), icuLength(b))) {
        case UCOL_LESS:
            return -1;
        case UCOL_GREATER:
            return 1;
        case UCOL_EQUAL:
            break;
        }
    }
    return compareCodeUnits(a, b);
}

bool PLMLocalizedStandardLessThan(QStringView a, QStringView b)
{
    return PLMLocalizedStandardCompare(a, b) < 0;
}

QByteArray PLMLocalizedStandardSortKey(QStringView s)
{
    // The collation part goes to a stack buffer first, so that the key is
    // one allocation of its final size: a listing makes one key per name.
    uint8_t stackBuffer[512];
    std::unique_ptr<uint8_t[]> heapBuffer;
    const uint8_t *collation = stackBuffer;
    int32_t length = 0;
    if (UCollator *collator = threadCollator(s)) {
        // ICU keys hold no zero byte but their terminator, which we keep: it
        // separates the collation part from the code units, so a shorter
        // collation key still sorts first whatever follows it.
        length = ucol_getSortKey(collator, icuText(s), icuLength(s), stackBuffer, int32_t(sizeof stackBuffer));
        if (length > int32_t(sizeof stackBuffer)) {
            heapBuffer.reset(new uint8_t[size_t(length)]);
            length = ucol_getSortKey(collator, icuText(s), icuLength(s), heapBuffer.get(), length);
            collation = heapBuffer.get();
        }
    }
    static constexpr uint8_t terminator = 0;
    if (length == 0) {
        collation = &terminator;
        length = 1;
    }
    QByteArray key(length + s.size() * 2, Qt::Uninitialized);
    std::memcpy(key.data(), collation, size_t(length));
    // The tie-break: big-endian code units compare byte-wise as the code
    // units do.
    qToBigEndian<char16_t>(icuText(s), s.size(), key.data() + length);
    return key;
}

void PLMAppendLocalizedStandardSortKey(QStringView s, std::string &out)
{
    const size_t start = out.size();
    int32_t length = 0;
    if (UCollator *collator = threadCollator(s)) {
        // Most keys fit the first guess; a longer one is made again at its size.
        int32_t room = int32_t(std::min<qsizetype>(qsizetype(s.size()) * 4 + 32, 512));
        out.resize(start + size_t(room));
        length = ucol_getSortKey(collator, icuText(s), icuLength(s), reinterpret_cast<uint8_t *>(out.data() + start),
                                 room);
        if (length > room) {
            out.resize(start + size_t(length));
            length = ucol_getSortKey(collator, icuText(s), icuLength(s),
                                     reinterpret_cast<uint8_t *>(out.data() + start), length);
        }
    }
    if (length == 0) {
        out.resize(start + 1);
        out[start] = 0;
        length = 1;
    }
    out.resize(start + size_t(length) + size_t(s.size()) * 2);
    qToBigEndian<char16_t>(icuText(s), s.size(), out.data() + start + size_t(length));
}

const PLMPrintableNameKeys &PLMSystemPrintableNameKeys()
{
    static const PLMPrintableNameKeys keys(prototypeCollator());
    return keys;
}
