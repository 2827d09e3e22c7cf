// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringView>

#include <string>

// The order in which names are shown: the "localized standard compare" of the
// program.
//
// - Case-insensitive first: "apple" < "Banana" < "cherry".
// - Runs of digits compare by numeric value: "file2" < "file10".
// - Letters follow the collation of the system locale (QLocale::system()), so
//   accents and scripts sort as the user expects.
// - A total order: compare() is 0 only for identical strings. Names that
//   differ only in case put lower case first; names the collation still finds
//   equal (leading zeros, "a01" and "a1"; precomposed and decomposed "é") are
//   ordered by their UTF-16 code units.
//
// Built on ICU collation with numeric ordering, tertiary strength and
// canonical normalisation. The locale is read once, at the first call; the C
// and POSIX locales (and C.UTF-8) use ICU's root collation, which is why digit
// runs still compare by value there (Qt's QCollator ignores numeric mode in
// the C locale).
//
// Thread-safe: every thread uses its own collator, cloned from one made at
// the first call.

// <0 when `a` sorts before `b`, 0 when they are identical, >0 otherwise.
int PLMLocalizedStandardCompare(QStringView a, QStringView b);

// PLMLocalizedStandardCompare(a, b) < 0, for std::sort and friends.
bool PLMLocalizedStandardLessThan(QStringView a, QStringView b);

// A key whose byte-wise order (memcmp, QByteArray's operator<) is the order
// of PLMLocalizedStandardCompare, and which is equal only for identical
// strings. Make one per name once to sort a long list: comparing keys is much
// cheaper than comparing names. Keys are only comparable within one run of
// the program.
QByteArray PLMLocalizedStandardSortKey(QStringView s);

// Appends the same key as PLMLocalizedStandardSortKey(s) to `out`, so that a
// long list's keys can share one buffer instead of one allocation each.
void PLMAppendLocalizedStandardSortKey(QStringView s, std::string &out);
