// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileNameText.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>
#include <vector>

namespace {

// A batch gives every name the text PLMDecodeFileName gives it, whether the
// name shares a block or not, across the end of a block.
TEST(PLMFileNameText, BatchDecodesAsTheSingleDecoder)
{
    const QByteArray longName(PLMFileNameTextBatch::kBlockCharacters / 4, 'x');
    const struct {
        const char *label;
        QByteArray bytes;
    } cases[] = {
        {"ASCII", "entry 12.txt"},
        {"UTF-8", "r\xc3\xa9sum\xc3\xa9.txt"},
        {"not UTF-8", "bad \xff\xfe name"},
        {"empty", ""},
        {"one character", "a"},
        {"longer than a block's share", longName},
    };
    PLMFileNameTextBatch batch;
    std::vector<QString> made;
    std::vector<QString> expected;
    // Enough rounds to fill several blocks.
    for (int round = 0; round < 3000; ++round) {
        for (const auto &test : cases) {
            QByteArray bytes = test.bytes;
            if (!bytes.isEmpty() && bytes != longName) {
                bytes += QByteArray::number(round);
            }
            made.push_back(batch.decode(bytes.constData(), bytes.size()));
            expected.push_back(PLMDecodeFileName(bytes));
            ASSERT_EQ(made.back(), expected.back()) << test.label << " round " << round;
        }
    }
    // Read again once every block is full: no later name wrote over one.
    for (size_t at = 0; at < made.size(); ++at) {
        ASSERT_EQ(made[at], expected[at]) << at;
        ASSERT_EQ(made[at].utf16()[made[at].size()], 0) << at;
    }
}

// Names of one block are separate strings: changing one, in any way that
// could write into the block, leaves the others as they were, and they
// outlive the batch and each other.
TEST(PLMFileNameText, SharedBlockStringsStaySeparate)
{
    const std::vector<std::pair<const char *, void (*)(QString &)>> changes = {
        {"append", [](QString &s) { s.append(QStringLiteral("-changed")); }},
        {"prepend", [](QString &s) { s.prepend(QStringLiteral("changed-")); }},
        {"write a character", [](QString &s) { s[0] = QLatin1Char('Z'); }},
        {"truncate then append",
         [](QString &s) {
             s.truncate(1);
             s += QStringLiteral("0123456789");
         }},
        {"squeeze", [](QString &s) { s.squeeze(); }},
        {"reserve", [](QString &s) { s.reserve(1000); }},
    };
    for (const auto &[label, change] : changes) {
        SCOPED_TRACE(label);
        std::vector<QString> names;
        {
            PLMFileNameTextBatch batch;
            for (const char *name : {"first", "second", "third"}) {
                names.push_back(batch.decode(name, qsizetype(qstrlen(name))));
            }
        }
        QString changed = names[1];
        names[1] = QString(); // the copy is the middle name's only holder
        change(changed);
        EXPECT_EQ(names[0], QStringLiteral("first"));
        EXPECT_EQ(names[2], QStringLiteral("third"));
        names[0] = QString();
        names[2] = QString();
        // The last holder of the block still reads its own text.
        std::optional<QString> expected = QStringLiteral("second");
        change(*expected);
        EXPECT_EQ(changed, *expected);
    }
}

} // namespace
