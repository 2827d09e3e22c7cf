// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMHumanSize.h"

#include <QLocale>

#include <gtest/gtest.h>

// Checks that byte counts become short texts in decimal units, with the rounding done before the
// unit is settled.
TEST(PLMHumanSize, FileStyleTexts)
{
    // Fixes the decimal separator as a point, whatever the machine's locale.
    QLocale::setDefault(QLocale::c());
    // 999499 rounds to 999 KB, but 999500 would round to 1000 KB and so becomes 1 MB.
    const std::pair<quint64, const char *> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {12000, "12 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},
        {1000000, "1 MB"},
        {1049000, "1 MB"},
        {1500000, "1.5 MB"},
        {1048576, "1 MB"},
        {999949999, "999.9 MB"},
        {999950000, "1 GB"},
        {1230000000, "1.23 GB"},
        {1500000000, "1.5 GB"},
        {2000000000, "2 GB"},
        {1234567890123, "1.23 TB"},
        {5000000000000000, "5 PB"},
        {18446744073709551615ull, "18.45 EB"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(PLMHumanSize(bytes), QString::fromUtf8(text)) << bytes;
    }
}
