// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileTags.h"

#include "tests/support/PLMTestAttributes.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace {
QByteArray rawTags(const QString &path)
{
    char buffer[256];
    const ssize_t size
        = ::lgetxattr(QFile::encodeName(path).constData(), PLMFileTagsAttributeName, buffer, sizeof buffer);
    return size < 0 ? QByteArray("<none>") : QByteArray(buffer, size);
}
} // namespace

TEST(PLMFileTags, ParsesAndFormatsTheCommaList)
{
    struct Case {
        QByteArray value;
        QStringList tags;
    };
    // Names are trimmed, empty ones dropped and repeats merged, with the order kept: " Red , Work
    // ,," gives Red and Work.
    const Case cases[] = {
        {"", {}},
        {"Red", {"Red"}},
        {"red,blue", {"red", "blue"}},
        {" Red , Work ,,", {"Red", "Work"}},
        {"Red,Red", {"Red"}},
        {"Épique,日本", {"Épique", "日本"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMParseFileTags(c.value), c.tags) << c.value.constData();
    }
    // A name with a comma is left out, since it would read back as two tags.
    EXPECT_EQ(PLMFormatFileTags({"Red", " Work ", "", "a,b"}), QByteArray("Red,Work"));
    EXPECT_EQ(PLMFormatFileTags({}), QByteArray());
}

TEST(PLMFileTags, WritesReadsAndClearsTheAttribute)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").link("link", "a.txt");
    const QString file = tree.path("a.txt");
    if (!PLMTestSupportsUserAttributes(file)) {
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    ASSERT_EQ(*PLMReadFileTags(file), QStringList());
    ASSERT_TRUE(PLMWriteFileTags(file, {"Red", "Work"}).ok());
    EXPECT_EQ(rawTags(file), QByteArray("Red,Work"));
    EXPECT_EQ(*PLMReadFileTags(file), (QStringList{"Red", "Work"}));
    // Links are not followed: the link has no tags of its own.
    EXPECT_EQ(*PLMReadFileTags(tree.path("link")), QStringList());

    // An empty list removes the attribute instead of storing an empty value, so the raw read
    // fails.
    ASSERT_TRUE(PLMWriteFileTags(file, {}).ok());
    EXPECT_EQ(rawTags(file), QByteArray("<none>"));
    EXPECT_TRUE(PLMWriteFileTags(file, {}).ok()) << "clearing twice is no error";
}

TEST(PLMFileTags, ALinkOrAMissingFileFailsWithItsPath)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").link("link", "a.txt");
    if (!PLMTestSupportsUserAttributes(tree.path("a.txt"))) {
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    const PLMResult<void> onLink = PLMWriteFileTags(tree.path("link"), {"Red"});
    ASSERT_FALSE(onLink.ok());
    EXPECT_EQ(onLink.error().userInfo().value(QLatin1String(PLMFilePathErrorKey)).toString(), tree.path("link"));
    EXPECT_EQ(rawTags(tree.path("a.txt")), QByteArray("<none>")) << "the target was not tagged";
    EXPECT_TRUE(PLMWriteFileTags(tree.path("link"), {}).ok()) << "a link has no tags to clear";

    // No tags reads as an empty list, but no file is an error.
    const PLMResult<QStringList> missing = PLMReadFileTags(tree.path("gone"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), PLMFileReadNoSuchFileError);
}
