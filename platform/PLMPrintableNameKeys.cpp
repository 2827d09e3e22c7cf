// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMPrintableNameKeys.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorPointer = std::unique_ptr<UCollator, CollatorCloser>;

struct SetCloser {
    void operator()(USet *set) const { uset_close(set); }
};
using SetPointer = std::unique_ptr<USet, SetCloser>;

// ICU orders a run of more digits as several numbers of this many digits.
constexpr qsizetype kDigitsPerNumber = 254;

bool isPrintable(UChar32 c)
{
    return c >= 0x20 && c < 0x7f;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

CollatorPointer cloneAtStrength(const UCollator *collator, UColAttributeValue strength)
{
    UErrorCode status = U_ZERO_ERROR;
    CollatorPointer clone(ucol_clone(collator, &status));
    ucol_setAttribute(clone.get(), UCOL_STRENGTH, strength, &status);
    return U_SUCCESS(status) ? std::move(clone) : nullptr;
}

UCollationResult compare(const UCollator *collator, std::u16string_view a, std::u16string_view b)
{
    return ucol_strcoll(collator, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
}

// Whether a set holds a printable character, or a string made only of them.
bool holdsPrintable(const USet *set)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t items = uset_getItemCount(set);
    for (int32_t item = 0; item < items; ++item) {
        UChar32 start = 0;
        UChar32 end = 0;
        UChar text[64];
        const int32_t length = uset_getItem(set, item, &start, &end, text, 64, &status);
        if (U_FAILURE(status) || length > 64) {
            return true;
        }
        if (length == 0) {
            if (start < 0x7f && end >= 0x20) {
                return true;
            }
        } else if (std::all_of(text, text + length, [](UChar c) { return isPrintable(c); })) {
            return true;
        }
    }
    return false;
}

// Whether the collator has a contraction, prefix rule or expansion made only
// of printable characters: such names are not ordered a character at a time.
// The root collation has none; reading all of a collator's rules takes
// milliseconds, so only a tailoring that touches printable characters (Czech
// "ch") is read whole.
bool hasPrintableRules(const UCollator *collator)
{
    UErrorCode status = U_ZERO_ERROR;
    const SetPointer tailored(ucol_getTailoredSet(collator, &status));
    if (U_FAILURE(status)) {
        return true;
    }
    if (!holdsPrintable(tailored.get())) {
        return false;
    }
    const SetPointer contractions(uset_openEmpty());
    const SetPointer expansions(uset_openEmpty());
    ucol_getContractionsAndExpansions(collator, contractions.get(), expansions.get(), true, &status);
    return U_FAILURE(status) || holdsPrintable(contractions.get()) || holdsPrintable(expansions.get());
}

} // namespace

PLMPrintableNameKeys::PLMPrintableNameKeys(const UCollator *collator)
{
    m_primary.fill(0);
    if (!collator) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool settingsFollowed = ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) == UCOL_ON
        && ucol_getAttribute(collator, UCOL_STRENGTH, &status) == UCOL_TERTIARY
        && ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) == UCOL_NON_IGNORABLE
        && ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) == UCOL_OFF;
    if (U_FAILURE(status) || !settingsFollowed || hasPrintableRules(collator)) {
        return;
    }
    const CollatorPointer primary = cloneAtStrength(collator, UCOL_PRIMARY);
    const CollatorPointer secondary = cloneAtStrength(collator, UCOL_SECONDARY);
    if (!primary || !secondary) {
        return;
    }
    std::vector<char16_t> characters;
    for (int c = kFirst; c < kFirst + kCount; ++c) {
        characters.push_back(char16_t(c));
    }
    auto text = [](const char16_t &c) { return std::u16string_view(&c, 1); };
    for (const char16_t &c : characters) {
        if (compare(primary.get(), text(c), u"") == UCOL_EQUAL) {
            return; // ignorable
        }
    }
    std::stable_sort(characters.begin(), characters.end(), [&](const char16_t &a, const char16_t &b) {
        return compare(collator, text(a), text(b)) == UCOL_LESS;
    });
    // Every number must sort where the digits do: between the same two
    // neighbours whatever its value or length.
    const std::u16string largest(size_t(kDigitsPerNumber), u'9');
    for (const char16_t &c : characters) {
        if (!isDigit(c) && compare(collator, text(c), u"0") != compare(collator, text(c), largest)) {
            return;
        }
    }
    // Walk the sorted characters: a new primary byte where the primary
    // weight changes, the digits all on one; a tertiary rank within each.
    int primaryByte = 1; // 1 ends the primary part of a key
    int digitsSeen = 0;
    size_t groupStart = 0;
    std::vector<uint8_t> rank(characters.size(), 0);
    for (size_t at = 0; at < characters.size(); ++at) {
        const char16_t c = characters[at];
        const bool newGroup = at == 0 || compare(primary.get(), text(characters[at - 1]), text(c)) != UCOL_EQUAL;
        if (isDigit(c)) {
            // The digits in their numeric order, each its own weight, none
            // shared with another character.
            if (!newGroup || c != u'0' + digitsSeen) {
                return;
            }
            if (digitsSeen == 0) {
                m_digits = uint8_t(++primaryByte);
            } else if (!isDigit(characters[at - 1])) {
                return;
            }
            ++digitsSeen;
            m_primary[size_t(c - kFirst)] = m_digits;
            groupStart = at;
            continue;
        }
        if (at > 0 && isDigit(characters[at - 1]) && !newGroup) {
            return;
        }
        if (newGroup) {
            ++primaryByte;
            groupStart = at;
        } else {
            if (compare(secondary.get(), text(characters[groupStart]), text(c)) != UCOL_EQUAL) {
                return;
            }
            rank[at] = rank[at - 1] + (compare(collator, text(characters[at - 1]), text(c)) == UCOL_EQUAL ? 0 : 1);
        }
        m_primary[size_t(c - kFirst)] = uint8_t(primaryByte);
    }
    if (digitsSeen != 10) {
        return;
    }
    // Tertiary bytes only for characters whose primary weight several
    // characters share with different ranks (letters of two cases).
    for (size_t at = 0; at < characters.size(); ++at) {
        const uint8_t group = m_primary[size_t(characters[at] - kFirst)];
        bool cased = false;
        for (size_t other = 0; other < characters.size(); ++other) {
            cased = cased || (m_primary[size_t(characters[other] - kFirst)] == group && rank[other] != rank[at]);
        }
        if (cased && group != m_digits) {
            m_tertiary[size_t(characters[at] - kFirst)] = uint8_t(rank[at] + 1);
        }
    }
    m_usable = true;
}

bool PLMPrintableNameKeys::append(QStringView name, std::string &out) const
{
    if (!m_usable) {
        return false;
    }
    const char16_t *text = name.utf16();
    const qsizetype length = name.size();
    char16_t high = 0;
    char16_t low = 0xffff;
    for (qsizetype at = 0; at < length; ++at) {
        high = std::max(high, text[at]);
        low = std::min(low, text[at]);
    }
    if (length > 0 && (low < kFirst || high >= kFirst + kCount)) {
        return false;
    }
    // At most three bytes a character for the primary part (a digit run
    // may take two more than its digits), one for the tertiary and one for
    // the code unit, and the two ends: written aside, then appended (growing
    // `out` first would clear all that room only to write it again).
    const size_t room = size_t(length) * 5 + 2;
    char aside[512];
    std::unique_ptr<char[]> large;
    if (room > sizeof aside) {
        large = std::make_unique_for_overwrite<char[]>(room);
    }
    char *const begin = large ? large.get() : aside;
    char *key = begin;
    // Primary bytes, then 1; the digit runs as ICU orders them: leading
    // zeros dropped, then a byte for the count of digits and the digits.
    for (qsizetype at = 0; at < length;) {
        if (!isDigit(text[at])) {
            *key++ = char(m_primary[size_t(text[at] - kFirst)]);
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < length && isDigit(text[end])) {
            ++end;
        }
        while (at < end) {
            while (at < end - 1 && text[at] == u'0') {
                ++at;
            }
            const qsizetype digits = std::min(end - at, kDigitsPerNumber);
            *key++ = char(m_digits);
            *key++ = char(digits);
            for (qsizetype digit = at; digit < at + digits; ++digit) {
                *key++ = char(text[digit]);
            }
            at += digits;
        }
    }
    *key++ = char(1);
    // Tertiary ranks. Names that got here have the same characters but
    // for case, so these line up.
    for (qsizetype at = 0; at < length; ++at) {
        if (const uint8_t tertiary = m_tertiary[size_t(text[at] - kFirst)]) {
            *key++ = char(tertiary);
        }
    }
    // Names the collator finds equal, by their code units.
    *key++ = char(0);
    for (qsizetype at = 0; at < length; ++at) {
        *key++ = char(text[at]);
    }
    out.append(begin, size_t(key - begin));
    return true;
}
