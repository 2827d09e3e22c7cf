// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMSafeName.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs tables of names and paths through the functions that test, repair, join and display file
// names. The limit they share is 255 bytes of UTF-8 for one component, which is why the tables mix
// characters of one to four bytes and cut points that fall inside a character. Repaired names are
// fed back into the safety check, so the two functions must agree. Joining refuses a bad name with
// an empty optional instead of repairing it, and the containment test compares whole components.
QString repeated(const QString &text, int count)
{
    return text.repeated(count);
}

const QString kEmoji = QStringLiteral("\U0001F600"); // four bytes in UTF-8, a surrogate pair in UTF-16
const QString kAcuteE = QStringLiteral("e\u0301");   // one character, two code points, three bytes
const QString kAcute = QStringLiteral("\u0301");     // a combining accent, two bytes
const QString kKanji = QStringLiteral("\u65E5");     // three bytes

} // namespace

// A name is refused when it is empty, is one or two dots, holds a slash or a NUL, or exceeds 255
// bytes. Three dots, a lone space and a backslash are ordinary names.
TEST(PLMSafeName, IsSafeFileName)
{
    struct Case {
        QString name;
        bool safe;
    };
    // Sums at the edge: 85 three-byte characters make 255 bytes and 86 make 258; 63 emoji plus
    // "abc" make 252 + 3 = 255, while 64 emoji make 256. Names with a NUL are built with an
    // explicit length, which keeps what follows the NUL.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("/"), false},
        {QStringLiteral("/etc"), false},
        {QStringLiteral("a/"), false},
        {QStringLiteral("a/../b"), false},
        {QString::fromUtf16(u"a\0b", 3), false},
        {QString::fromUtf16(u"\0", 1), false},
        {QStringLiteral("..."), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral(" "), true},
        {QStringLiteral("a\\b"), true},
        {QStringLiteral("r\u00E9sum\u00E9 \u65E5\u672C.txt"), true},
        {kEmoji, true},
        {repeated(QStringLiteral("a"), 255), true},
        {repeated(QStringLiteral("a"), 256), false},
        // Bytes count, not characters.
        {repeated(kKanji, 85), true},
        {repeated(kKanji, 86), false},
        {repeated(QStringLiteral("\u00E9"), 128), false},
        {repeated(kEmoji, 63) + QStringLiteral("abc"), true},
        {repeated(kEmoji, 64), false},
    };
    for (const Case &c : cases) {
        // Long names are cut to 40 units in the failure message, so the full length is printed
        // beside them.
        EXPECT_EQ(PLMIsSafeFileName(c.name), c.safe)
            << qPrintable(c.name.left(40)) << " (" << c.name.size() << " units)";
    }
}

// Slash and NUL are replaced one for one by an underscore. The dots are replaced only when the
// whole name is "." or "..": "../.." becomes ".._..", which no longer means a parent folder and
// keeps its dots.
TEST(PLMSafeName, SafeFileNameMapsShortNames)
{
    struct Case {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("/"), QStringLiteral("_")},
        {QStringLiteral("/etc"), QStringLiteral("_etc")},
        {QStringLiteral("a/../b"), QStringLiteral("a_.._b")},
        {QStringLiteral("../.."), QStringLiteral(".._..")},
        {QString::fromUtf16(u"a\0b", 3), QStringLiteral("a_b")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QStringLiteral("r\u00E9sum\u00E9.txt"), QStringLiteral("r\u00E9sum\u00E9.txt")},
        {repeated(QStringLiteral("a"), 255), repeated(QStringLiteral("a"), 255)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMSafeFileName(c.name), c.expected) << qPrintable(c.name);
    }
}

// Shortening keeps a short extension and cuts the stem between whole characters, so a result may
// come out below 255 bytes.
TEST(PLMSafeName, SafeFileNameShortensLongNames)
{
    struct Case {
        const char *what;
        QString name;
        QString expected;
    };
    // With its dot this makes 101 bytes after the stem, too long to be treated as an extension;
    // the name is then cut plainly at 255.
    const QString longTail = repeated(QStringLiteral("b"), 100);
    // Traced sums: 251 letters + ".txt" = 255; 83 characters of three bytes + 4 = 253, where one
    // more would give 256; "x" + 84 accented letters of three bytes = 253. An "a" with 200 accents
    // is one character of 401 bytes, so it is dropped whole. What is left may be "." or "..", and
    // those must be mapped to underscores after the cut, not only before it.
    const Case cases[] = {
        {"ASCII with extension", repeated(QStringLiteral("a"), 300) + QStringLiteral(".txt"),
         repeated(QStringLiteral("a"), 251) + QStringLiteral(".txt")},
        {"256 bytes", repeated(QStringLiteral("a"), 256), repeated(QStringLiteral("a"), 255)},
        {"three-byte characters keep the extension", repeated(kKanji, 100) + QStringLiteral(".txt"),
         repeated(kKanji, 83) + QStringLiteral(".txt")},
        {"a surrogate pair is never split", repeated(kEmoji, 70), repeated(kEmoji, 63)},
        {"a character of two code points is kept whole", QStringLiteral("x") + repeated(kAcuteE, 100),
         QStringLiteral("x") + repeated(kAcuteE, 84)},
        {"a long tail after the dot is no extension", repeated(QStringLiteral("a"), 200) + QLatin1Char('.') + longTail,
         QString(repeated(QStringLiteral("a"), 200) + QLatin1Char('.') + longTail).left(255)},
        {"a leading dot is no extension", QLatin1Char('.') + repeated(QStringLiteral("a"), 300),
         QLatin1Char('.') + repeated(QStringLiteral("a"), 254)},
        // Shortening between characters can leave only leading dots.
        {"a dot, then a character too long to fit", QLatin1Char('.') + QLatin1Char('a') + repeated(kAcute, 200),
         QStringLiteral("_")},
        {"two dots, then a character too long to fit", QStringLiteral("..a") + repeated(kAcute, 200),
         QStringLiteral("__")},
        {"a dot, a long character and a dot as extension",
         QLatin1Char('.') + QLatin1Char('a') + repeated(kAcute, 200) + QLatin1Char('.'), QStringLiteral("__")},
        {"three dots stay as they are", QStringLiteral("...a") + repeated(kAcute, 200), QStringLiteral("...")},
        {"slashes are mapped before shortening", repeated(QStringLiteral("a/"), 150) + QStringLiteral(".pdf"),
         repeated(QStringLiteral("a_"), 150).left(251) + QStringLiteral(".pdf")},
    };
    for (const Case &c : cases) {
        const QString mapped = PLMSafeFileName(c.name);
        EXPECT_EQ(mapped, c.expected) << c.what;
        EXPECT_LE(mapped.toUtf8().size(), 255) << c.what;
        // The result has to satisfy the checker too, whichever steps produced it.
        EXPECT_TRUE(PLMIsSafeFileName(mapped)) << c.what;
        // Half a surrogate pair has no valid UTF-8 form and would not come back the same from the
        // round trip.
        EXPECT_EQ(QString::fromUtf8(mapped.toUtf8()), mapped) << c.what << ": not whole characters";
    }
}

// Exactly one slash ends up between folder and name, whether or not the folder brings its own; "/"
// as the folder gives "/a".
TEST(PLMSafeName, SafeJoin)
{
    struct Case {
        QString folder;
        QString name;
        std::optional<QString> expected;
    };
    // An empty folder is refused as well: joined naively with "etc" it would yield the absolute
    // path "/etc".
    const Case cases[] = {
        {QStringLiteral("/f"), QStringLiteral("a"), QStringLiteral("/f/a")},
        {QStringLiteral("/f/"), QStringLiteral("a"), QStringLiteral("/f/a")},
        {QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("/a")},
        {QStringLiteral("rel"), QStringLiteral("..."), QStringLiteral("rel/...")},
        {QStringLiteral("/f"), QStringLiteral(".."), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("."), std::nullopt},
        {QStringLiteral("/f"), QString(), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("a/b"), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("/etc"), std::nullopt},
        {QStringLiteral("/f"), QString::fromUtf16(u"a\0b", 3), std::nullopt},
        {QStringLiteral("/f"), repeated(QStringLiteral("a"), 256), std::nullopt},
        {QString(), QStringLiteral("etc"), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMSafeJoin(c.folder, c.name), c.expected) << qPrintable(c.folder) << " + " << qPrintable(c.name);
    }
}

// Empty and "." components are dropped, so "a//b/./c/" joins as "a/b/c". A ".." is refused even
// where it would stay inside, as in "a/../b", and so is a path that names nothing once cleaned,
// such as "./".
TEST(PLMSafeName, SafeJoinRelativePath)
{
    struct Case {
        QString folder;
        QString relativePath;
        std::optional<QString> expected;
    };
    // The length limit applies to a single component: "a/" followed by 256 letters fails because
    // of its second part.
    const Case cases[] = {
        {QStringLiteral("/f"), QStringLiteral("a"), QStringLiteral("/f/a")},
        {QStringLiteral("/f"), QStringLiteral("a/b/c"), QStringLiteral("/f/a/b/c")},
        {QStringLiteral("/f/"), QStringLiteral("a//b/./c/"), QStringLiteral("/f/a/b/c")},
        {QStringLiteral("/f"), QStringLiteral("./a"), QStringLiteral("/f/a")},
        {QStringLiteral("/"), QStringLiteral("a/b"), QStringLiteral("/a/b")},
        {QStringLiteral("/f"), QStringLiteral("a/.../b"), QStringLiteral("/f/a/.../b")},
        {QStringLiteral("/f"), QStringLiteral(".."), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("../x"), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("a/../b"), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("a/.."), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("/etc"), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("//etc"), std::nullopt},
        {QStringLiteral("/f"), QString(), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("."), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("./"), std::nullopt},
        {QStringLiteral("/f"), QString::fromUtf16(u"a/b\0c", 5), std::nullopt},
        {QStringLiteral("/f"), QStringLiteral("a/") + repeated(QStringLiteral("b"), 256), std::nullopt},
        {QString(), QStringLiteral("etc"), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMSafeJoinRelativePath(c.folder, c.relativePath), c.expected)
            << qPrintable(c.folder) << " + " << qPrintable(c.relativePath);
    }
}

// Inside means strictly below: a folder does not contain itself, however it is spelled.
TEST(PLMSafeName, PathIsInside)
{
    struct Case {
        const char *path;
        const char *folder;
        bool inside;
    };
    // The answer is that of the cleaned paths: "/a/b/c/.." is "/a/b" itself and "/a/b/../c" is
    // "/a/c", both outside. "/a/bc" shares the text of "/a/b" but not the component. Relative
    // paths compare with relative folders only, and an empty path or folder gives false.
    const Case cases[] = {
        {"/a/b/c", "/a/b", true},
        {"/a/b/c/d", "/a/b", true},
        {"/a/b//c", "/a/b/", true},
        {"/a/b/./c", "/a/./b", true},
        {"/a/b", "/a/b", false},
        {"/a/b/", "/a/b", false},
        {"/a/b/c/..", "/a/b", false},
        {"/a/bc", "/a/b", false},
        {"/a", "/a/b", false},
        {"/a/b/../c", "/a/b", false},
        {"/a/b/../../etc/passwd", "/a/b", false},
        {"/x", "/", true},
        {"/x/y", "/", true},
        {"/", "/", false},
        {"/x/..", "/", false},
        {"a/b", "a", true},
        {"a", "a", false},
        {"/a/b", "a", false},
        {"x", ".", true},
        {"../x", ".", false},
        {"", "/", false},
        {"/a", "", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMPathIsInside(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.inside)
            << c.path << " in " << c.folder;
    }
}

// Cloud listings: the name reads as sent, but is one harmless component.
TEST(PLMSafeNameTest, CloudNamesAreShownAsOneComponent)
{
    // Slash, NUL and the names "." and ".." are swapped for look-alike characters, so the text
    // still reads the same but has no path meaning. Three dots need no change.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Report.PDF"), QStringLiteral("Report.PDF")},
        {QStringLiteral("a/b"), QStringLiteral("a\u2215b")},
        {QStringLiteral("/"), QStringLiteral("\u2215")},
        {QString(QChar(0)) + u'x', QStringLiteral("\u2400x")},
        {QStringLiteral("."), QStringLiteral("\u2024")},
        {QStringLiteral(".."), QStringLiteral("\u2025")},
        {QStringLiteral("..."), QStringLiteral("...")},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(PLMSafeDisplayFileName(name), shown) << name.toStdString();
    // The byte limit holds for display names too, here with 300 letters going in.
    EXPECT_LE(PLMSafeDisplayFileName(QString(300, u'x')).toUtf8().size(), 255);
}
