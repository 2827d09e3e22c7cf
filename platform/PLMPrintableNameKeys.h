// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <string>

struct UCollator;

// Sort keys for names made only of printable ASCII (U+0020 to U+007E), built
// from weights read from a collator once, so that making one costs a few
// byte stores instead of an ICU sort key (about 3,000 instructions a name).
//
// The key orders such names exactly as the collator does, and ties (equal to
// the collator) by their code units, as PLMLocalizedStandardCompare orders
// them; but only against keys of its own kind, never against ICU's keys.
//
// It follows the collator only where the collator orders printable ASCII
// one character at a time: every character non-ignorable, one weight each
// (no contraction such as Czech "ch", no expansion), characters of one
// primary weight equal at the secondary level, digits compared by numeric
// value and sorted together. A collator that does otherwise (or other
// settings: shifted punctuation, a case level) leaves it unusable, and
// callers keep ICU's keys.
class PLMPrintableNameKeys
{
public:
    // Reads the weights from `collator`, which must be set up as the names
    // are ordered (numeric ordering, tertiary strength).
    explicit PLMPrintableNameKeys(const UCollator *collator);

    bool isUsable() const { return m_usable; }

    // Appends the key of `name` to `out` and returns true; returns false and
    // appends nothing when the name has a character outside U+0020 to
    // U+007E or the keys are unusable.
    bool append(QStringView name, std::string &out) const;

private:
    static constexpr int kFirst = 0x20;
    static constexpr int kCount = 0x7f - kFirst;

    bool m_usable = false;
    uint8_t m_digits = 0;                     // the primary byte of every run of digits
    std::array<uint8_t, kCount> m_primary;    // by character, from kFirst
    std::array<uint8_t, kCount> m_tertiary{}; // 0: one case only, no tertiary byte
};

// The keys for the system's collation (PLMLocalizedStandardCompare's), made
// at the first call; see PLMAppendLocalizedStandardSortKey.
const PLMPrintableNameKeys &PLMSystemPrintableNameKeys();
