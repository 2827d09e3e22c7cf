// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/selection/PLMPaneSelection.h"
#include "pane/listing/PLMListingErrors.h"

#include <gtest/gtest.h>

// Checks that a selection keeps rows within the row count given to reset, and that the text of a
// listing error decides whether an archive password is asked for.
TEST(PLMPaneSelection, RangesMembershipAndReset)
{
    PLMPaneSelection selection;
    selection.reset(10);
    // With ten rows only 0 to 9 exist, so the second range, cut at the end, adds just 8 and 9.
    selection.insertRange(-3, 2);
    selection.insertRange(8, 20);
    selection.insert(2);
    EXPECT_EQ(selection.rows(), (QList<qsizetype>{0, 1, 2, 8, 9}));
    EXPECT_EQ(selection.count(), 5);
    EXPECT_TRUE(selection.contains(9));
    EXPECT_FALSE(selection.contains(10));
    selection.remove(0);
    EXPECT_EQ(selection.firstRow(), 1);
    selection.reset(3);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.firstRow(), -1);
}

TEST(PLMListingErrors, ArchivePasswordKeywords)
{
    const struct {
        const char *text;
        bool asks;
    } cases[] = {{"Enter the password", true}, {"Bad PASSPHRASE", true}, {"File is encrypted", true},
                 {"Data error in 'x'", true},  {"No such file", false},  {"Wrong pass", true}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        // Case does not matter, and "Wrong pass" matches without the full word.
        EXPECT_EQ(PLMListErrorAsksForArchivePassword(PLMErrorValue("x", 1, QString::fromLatin1(row.text))), row.asks);
    }
}
