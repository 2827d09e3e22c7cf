// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMFTPListing.h"
#include "connections/PLMRemotePaths.h"

#include <gtest/gtest.h>

namespace {

// Follows remote names from the server's bytes to paths, location URLs, delete commands and listed
// items. The path functions are checked first, and later tests lean on them: child locations are
// compared with the path and URL built one by one, and listed items are read back through the same
// functions. Listings go in whole through PLMParseFTPListing or in pieces through a
// PLMFTPListingReader, where append may be called many times and finish gives the items. After
// that, skipped and joinedNames tell what became of names holding line breaks.
TEST(PLMRemotePathsTest, AppendingANameGivesOneAbsolutePath)
{
    struct Case {
        const char *folder;
        const char *name;
        const char *expected;
    };
    // The folder may lack its leading slash or have too many at either end: //a// and c give /a/c.
    // Blanks inside the name are kept, so my  file.txt does not turn into another name.
    const Case cases[] = {
        {"/a/b/", "c", "/a/b/c"}, {"", "c", "/c"},        {"/", "c", "/c"},
        {"a", "c", "/a/c"},       {"//a//", "c", "/a/c"}, {"/a", "my  file", "/a/my  file"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PLMPathByAppendingRemoteName(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected))
            << c.folder << " + " << c.name;
}

// The slash, question mark, equals sign and ampersand stay, so a path can go in together with its
// query. The percent sign is escaped itself: 100%#x becomes 100%25%23x, which means that text
// already escaped would be escaped a second time. Other characters go out as UTF-8 bytes, é as C3
// A9.
TEST(PLMRemotePathsTest, PercentEscapeKeepsOnlyTheQueryCharacters)
{
    EXPECT_EQ(PLMPercentEscape(QStringLiteral("a b/c?d=e&f")), QStringLiteral("a%20b/c?d=e&f"));
    EXPECT_EQ(PLMPercentEscape(QStringLiteral("100%#x")), QStringLiteral("100%25%23x"));
    EXPECT_EQ(PLMPercentEscape(QStringLiteral("é")), QStringLiteral("%C3%A9"));
}

TEST(PLMRemotePathsTest, LocationURLsRoundTripAwkwardPaths)
{
    // These paths hold text that looks like URL syntax. In /a%20b the percent sign is part of the
    // name, so it must come back as it was and not as /a b. The # and ? must stay in the path and
    // not start a fragment or a query.
    const char *paths[] = {"/", "/a b/c%", "/a%20b", "/$(touch x)", "/-rf", "/quote\"d", "/é/ü", "/#hash?q"};
    for (const char *path : paths) {
        const QString remote = QString::fromUtf8(path);
        const QUrl url = PLMRemoteLocationURL(QStringLiteral("conn-1"), remote);
        EXPECT_EQ(url.scheme(), QStringLiteral("plm-connection")) << path;
        EXPECT_EQ(url.host(), QStringLiteral("conn-1")) << path;
        EXPECT_EQ(PLMRemotePathOfURL(url), remote) << path;
    }
    EXPECT_EQ(PLMRemoteLocationURL(QStringLiteral("c"), QStringLiteral("/a b/c%")).toString(QUrl::FullyEncoded),
              QStringLiteral("plm-connection://c/a%20b/c%25"));
    // An empty path stands for the root.
    EXPECT_EQ(PLMRemoteLocationURL(QStringLiteral("c"), QString()).path(), QStringLiteral("/"));
}

// PLMRemoteChildLocations builds the locations of many names in one folder. It has to agree with
// the functions for a single path, or an item would have a different URL depending on the route
// taken.
TEST(PLMRemotePathsTest, ChildLocationsMatchTheOneByOneForms)
{
    QByteArray everyASCIIByte;
    // Covers the bytes 1 to 0x7e. The slash is left out because it would split the name into two
    // parts, and 0x7f has a row of its own in the table of names.
    for (char c = 1; c < 0x7f; ++c) {
        if (c != '/')
            everyASCIIByte += c;
    }
    // These folders have missing, doubled and trailing slashes, and characters with a meaning in
    // URLs. /%41 b holds a real percent sign and must not become /A b.
    const char *folders[] = {"/", "", "/a", "/a/b/", "//a//b//", "/%41 b", "/é", "/[x] #?"};
    // Names as a listing reads them: bytes, some not UTF-8.
    const QByteArray names[] = {"c",
                                "a b",
                                "a%20b",
                                "#frag",
                                "q?x=1",
                                "é",
                                "[x]",
                                "a;b=c:d@e",
                                "-rf $(x)",
                                "%",
                                "\x7f",
                                everyASCIIByte,
                                "\xc2\x85",
                                "\xef\xbf\xbe",
                                "bad\xff",
                                "\xef\xbb\xbf"
                                "bom",
                                "\xed\xa0\x80",
                                "%\xc3\xa9%"};
    for (const char *folder : folders) {
        // The folder's part is built once and shared, because each PLMItemURL below is made from
        // it.
        const auto children
            = std::make_shared<const PLMRemoteChildLocations>(QStringLiteral("conn-1"), QString::fromUtf8(folder));
        for (const QByteArray &bytes : names) {
            // The expected URL starts from the decoded name, so for bytes that are not UTF-8 it
            // carries the replacement character and not the raw byte.
            const QString name = PLMDecodeRemoteName(bytes);
            const QString path = PLMPathByAppendingRemoteName(QString::fromUtf8(folder), name);
            const QUrl expected = PLMRemoteLocationURL(QStringLiteral("conn-1"), path);
            EXPECT_EQ(children->path(name), path) << folder << " + " << bytes.toHex().constData();
            // A listing's item makes its URL from the name when first asked.
            const PLMItemURL later(children, bytes);
            // Three routes must give the same URL: the decoded name alone, the name together with
            // its bytes, and the item that holds only the bytes until it is asked.
            for (const QUrl &url : {children->url(name), children->url(name, bytes), later.url()}) {
                EXPECT_EQ(url, expected) << folder << " + " << bytes.toHex().constData();
                EXPECT_EQ(url.toString(QUrl::FullyEncoded), expected.toString(QUrl::FullyEncoded))
                    << folder << " + " << bytes.toHex().constData();
            }
        }
    }
}

// A name is read as the server sent it: a leading byte order mark is part
// of it (without it the name is another item's), and only bytes that are
// not UTF-8 are replaced.
TEST(PLMRemotePathsTest, NamesAreDecodedWhole)
{
    const QChar mark(0xFEFF);
    const QChar replacement(QChar::ReplacementCharacter);
    // The mark U+FEFF is EF BB BF in UTF-8. The literal is split before bom because b is a hex
    // digit, which C++ would read as part of the escape before it.
    const struct {
        QByteArray bytes;
        QString name;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"\xef\xbb\xbf", QString(mark)},
        {"\xef\xbb\xbf"
         "bom",
         mark + QStringLiteral("bom")},
        {"\xef\xbb\xbf\xef\xbb\xbfx", QString(mark) + mark + u'x'},
        {"a\xef\xbb\xbf", u'a' + QString(mark)},
        {"caf\xc3\xa9", QStringLiteral("café")},
        {"bad\xff", QStringLiteral("bad") + replacement},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PLMDecodeRemoteName(c.bytes), c.name) << c.bytes.toHex().constData();
}

// A trailing slash is not a level of its own, so /a/b/ and /a/b have the same parent. The root is
// its own parent, so a walk upwards has to stop at / and cannot wait for an empty path.
TEST(PLMRemotePathsTest, ParentPaths)
{
    EXPECT_EQ(PLMRemoteParentPath(QStringLiteral("/a/b")), QStringLiteral("/a"));
    EXPECT_EQ(PLMRemoteParentPath(QStringLiteral("/a")), QStringLiteral("/"));
    EXPECT_EQ(PLMRemoteParentPath(QStringLiteral("/a/b/")), QStringLiteral("/a"));
    EXPECT_EQ(PLMRemoteParentPath(QStringLiteral("/")), QStringLiteral("/"));
}

// An attempt pairs a folder with the command for it. For /a/b/c.txt these are the bare name in its
// own folder, the relative path from / and, with a root login, the absolute path. For /c.txt the
// first two are the same, so only one is kept: two attempts with a root login and one without.
TEST(PLMRemotePathsTest, DeleteAttemptsNeverNameAnotherItem)
{
    using Attempts = QList<PLMFTPDeleteAttempt>;
    struct Case {
        const char *path;
        // When true, a path that starts with a slash names the same item as the path taken from
        // the login folder, which is what allows the absolute form.
        bool loginFolderIsRoot;
        Attempts expected;
    };
    const Case cases[] = {
        {"/a/b/c.txt", true, {{"/a/b/", "DELE c.txt"}, {"/", "DELE a/b/c.txt"}, {"/", "DELE /a/b/c.txt"}}},
        // Outside a root login the absolute form would name another item.
        {"/a/b/c.txt", false, {{"/a/b/", "DELE c.txt"}, {"/", "DELE a/b/c.txt"}}},
        {"/c.txt", true, {{"/", "DELE c.txt"}, {"/", "DELE /c.txt"}}},
        {"/c.txt", false, {{"/", "DELE c.txt"}}},
        {"", true, {{"/", "DELE /"}}},
        {"/a/-rf name", true, {{"/a/", "DELE -rf name"}, {"/", "DELE a/-rf name"}, {"/", "DELE /a/-rf name"}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            PLMFTPDeleteCommandAttemptsForPath(QString::fromUtf8(c.path), QStringLiteral("DELE"), c.loginFolderIsRoot),
            c.expected)
            << c.path << " root login " << c.loginFolderIsRoot;
    }
}

// A line feed or carriage return would end the command early, and the rest of the name would be
// read as a command of its own, here DELE b. A tab does not end a line and is allowed.
TEST(PLMRemotePathsTest, CommandTextChecks)
{
    EXPECT_TRUE(PLMRemoteCommandHasLineBreak(QStringLiteral("/a\nDELE b")));
    EXPECT_TRUE(PLMRemoteCommandHasLineBreak(QStringLiteral("/a\rb")));
    EXPECT_FALSE(PLMRemoteCommandHasLineBreak(QStringLiteral("/a b\tc")));
    // The path is put in quotes, and each quote or backslash in it gets a backslash, so neither
    // can end the quoted text early.
    EXPECT_EQ(PLMSFTPQuotedPath(QStringLiteral("/a/my \"x\"\\y")), QStringLiteral("\"/a/my \\\"x\\\"\\\\y\""));
}

struct ListedItem {
    QString name;
    PLMItemKind kind;
    quint64 size;
};

// In the folder / no parent entry is added, so with that folder the result holds nothing but what
// the lines give.
QList<ListedItem> listed(const QByteArray &text, const QString &folder)
{
    QList<ListedItem> result;
    for (const PLMItemRef &item : PLMParseFTPListing(text, QStringLiteral("c"), folder))
        result.append({item->name, item->kind, item->size});
    return result;
}

TEST(PLMFTPListingTest, LinesBecomeItems)
{
    struct Case {
        const char *what;
        QByteArray line;
        QList<std::tuple<QString, PLMItemKind, quint64>> expected;
    };
    const QString replacement = QString(QChar(QChar::ReplacementCharacter));
    // Eight fields come before the name: mode, links, owner, group, size, month, day and time or
    // year. The name is the rest of the line with its blanks, without a final carriage return, and
    // for a link only up to the arrow. A line with too few fields is taken as a bare name of size
    // 0, unless it is the total line. Dot entries and names holding a slash are dropped, since
    // a/../../etc would lead out of the folder.
    const Case cases[] = {
        {"inner blanks kept",
         "-rw-r--r-- 1 user group 512 Jan 01 12:00 my  file.txt",
         {{QStringLiteral("my  file.txt"), PLMItemKindFile, 512}}},
        {"trailing blanks of a name kept",
         "-rw-r--r-- 1 u g 3 Jan 01 12:00 trail ",
         {{QStringLiteral("trail "), PLMItemKindFile, 3}}},
        {"carriage return is not part of the name",
         "-rw-r--r-- 1 u g 3 Jan 01 2024 a.txt\r",
         {{QStringLiteral("a.txt"), PLMItemKindFile, 3}}},
        {"folder", "drwxr-xr-x 2 u g 4096 Jan 01 12:00 docs", {{QStringLiteral("docs"), PLMItemKindFolder, 4096}}},
        {"link cut at the arrow",
         "lrwxrwxrwx 1 u g 7 Jan 01 12:00 link -> target",
         {{QStringLiteral("link"), PLMItemKindFile, 7}}},
        {"tabs between fields",
         "-rw-r--r--\t1\tu\tg\t9\tJan\t01\t12:00\ttab.txt",
         {{QStringLiteral("tab.txt"), PLMItemKindFile, 9}}},
        {"short line is a bare name", "readme.txt", {{QStringLiteral("readme.txt"), PLMItemKindFile, 0}}},
        {"total line", "total 12", {}},
        {"dot entries", "drwxr-xr-x 2 u g 4096 Jan 01 12:00 .\ndrwxr-xr-x 2 u g 4096 Jan 01 12:00 ..", {}},
        {"name holding a slash", "-rw-r--r-- 1 u g 3 Jan 01 12:00 a/../../etc", {}},
        {"size without digits", "-rw-r--r-- 1 u g big Jan 01 12:00 x", {{QStringLiteral("x"), PLMItemKindFile, 0}}},
        {"only that line's bad bytes replaced",
         QByteArray("-rw-r--r-- 1 u g 1 Jan 01 12:00 bad\xff\n-rw-r--r-- 1 u g 2 Jan 01 12:00 caf\xc3\xa9"),
         {{QStringLiteral("bad") + replacement, PLMItemKindFile, 1}, {QStringLiteral("café"), PLMItemKindFile, 2}}},
        {"a leading byte order mark is part of the name",
         "-rw-r--r-- 1 u g 4 Jan 01 12:00 \xef\xbb\xbf"
         "bom",
         {{QChar(0xFEFF) + QStringLiteral("bom"), PLMItemKindFile, 4}}},
        {"name starting like an option",
         "-rw-r--r-- 1 u g 5 Jan 01 12:00 -rf $(touch x)",
         {{QStringLiteral("-rf $(touch x)"), PLMItemKindFile, 5}}},
    };
    for (const Case &c : cases) {
        // ListedItem has no comparison of its own, so its fields go into tuples, which have one.
        QList<std::tuple<QString, PLMItemKind, quint64>> got;
        for (const ListedItem &item : listed(c.line, QStringLiteral("/")))
            got.append({item.name, item.kind, item.size});
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The mode field gives files and folders their permissions (an upload
// that replaces the file gives them to the new one); a link's are not its
// target's, and a letter out of place gives none.
TEST(PLMFTPListingTest, ModeFieldsGivePermissions)
{
    struct Case {
        QByteArray line;
        std::optional<quint32> expected;
    };
    // An s in the owner or group place adds 04000 or 02000 and a t at the end adds 01000, and the
    // small letters also mean execute: rwsr-sr-t is 0755 + 07000 = 07755. The capitals set the
    // same bits without execute, so rwSr-Sr-T is 0644 + 07000 = 07644. A plus sign after the nine
    // letters changes nothing, while the l in the group's place voids the whole field.
    const Case cases[] = {
        {"-rw------- 1 u g 3 Jan 01 12:00 f", 0600},
        {"-rwxr-xr-x 1 u g 3 Jan 01 12:00 f", 0755},
        {"-rw-r-----+ 1 u g 3 Jan 01 12:00 f", 0640},
        {"-rwsr-sr-t 1 u g 3 Jan 01 12:00 f", 07755},
        {"-rwSr-Sr-T 1 u g 3 Jan 01 12:00 f", 07644},
        {"drwxrwxrwt 2 u g 4096 Jan 01 12:00 f", 01777},
        {"lrwxrwxrwx 1 u g 7 Jan 01 12:00 f -> target", std::nullopt},
        {"-rw-r-lr-- 1 u g 3 Jan 01 12:00 f", std::nullopt},
        {"f", std::nullopt},
    };
    for (const Case &c : cases) {
        const QList<PLMItemRef> items = PLMParseFTPListing(c.line, QStringLiteral("c"), QStringLiteral("/"));
        // The folder is the root, so no parent entry comes first and items[0] is the line's own.
        ASSERT_EQ(items.size(), 1) << c.line.constData();
        EXPECT_EQ(items[0]->posixPermissions, c.expected) << c.line.constData();
    }
}

// A listing arrives in pieces cut anywhere: inside a line, a CRLF or a
// UTF-8 sequence, or right at a line feed.
TEST(PLMFTPListingTest, PiecesGiveTheItemsOfTheWholeListing)
{
    // The text mixes CRLF, bare line feeds, an empty line, a two-byte é and a last line without a
    // line feed, which only finish can turn into an item.
    const QByteArray text = "total 3\r\n"
                            "-rw-r--r-- 1 u g 3 Jan 01 12:00 caf\xc3\xa9  x\r\n"
                            "drwxr-xr-x 2 u g 4096 Jan 01 12:00 docs\r\n"
                            "\n"
                            "lrwxrwxrwx 1 u g 7 Jan 01 12:00 link -> target\n"
                            "-rw-r--r-- 1 u g 1 Jan 01 12:00 last\xff";
    // Items are compared as text made of name, kind, size and encoded URL, so a failure shows
    // which part differs.
    const auto described = [](const QList<PLMItemRef> &items) {
        QStringList lines;
        for (const PLMItemRef &item : items)
            lines.append(QStringLiteral("%1|%2|%3|%4")
                             .arg(item->name)
                             .arg(int(item->kind))
                             .arg(item->size)
                             .arg(item->url.toString(QUrl::FullyEncoded)));
        return lines;
    };
    const QStringList whole = described(PLMParseFTPListing(text, QStringLiteral("c"), QStringLiteral("/a")));
    ASSERT_EQ(whole.size(), 5); // "..", four entries
    // The cuts at 0 and at the full length are included. One piece is then empty, and appending it
    // must change nothing.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        PLMFTPListingReader reader(QStringLiteral("c"), QStringLiteral("/a"));
        reader.append(QByteArrayView(text).first(cut));
        reader.append(QByteArrayView(text).sliced(cut));
        EXPECT_EQ(described(reader.finish()), whole) << "cut at " << cut;
    }
    // Single bytes put a cut at every place at once, so what the reader holds back has to last
    // over many calls of append.
    PLMFTPListingReader byteByByte(QStringLiteral("c"), QStringLiteral("/a"));
    for (const char c : text)
        byteByByte.append(QByteArrayView(&c, 1));
    EXPECT_EQ(described(byteByByte.finish()), whole);
}

// A name holding line breaks comes as several lines; in a long listing the
// lines after the first have no mode. The entry is left out and counted,
// and its pieces never become items of their own.
TEST(PLMFTPListingTest, NamesHoldingLineBreaksAreLeftOutAndCounted)
{
    struct Case {
        const char *what;
        QByteArray text;
        QStringList names;
        int skipped;
    };
    // In the first row line.txt has no mode field, so it belongs to the entry before it; the two
    // count as one skipped entry and after is kept. A name with two breaks still counts once. The
    // last row has no line with a mode at all, so each line is a name of its own.
    const Case cases[] = {
        {"one break",
         "-rw-r--r-- 1 u g 5 Jan 01 12:00 new\nline.txt\n-rw-r--r-- 1 u g 2 Jan 01 12:00 after\n",
         {QStringLiteral("after")},
         1},
        {"two breaks in one name",
         "-rw-r--r-- 1 u g 5 Jan 01 12:00 a\nb\nc\n-rw-r--r-- 1 u g 2 Jan 01 12:00 after\n",
         {QStringLiteral("after")},
         1},
        {"two entries broken", "-rw-r--r-- 1 u g 5 Jan 01 12:00 a\nb\n-rw-r--r-- 1 u g 5 Jan 01 12:00 c\nd\n", {}, 2},
        {"a bare name list stays one name a line", "a\nb\n", {QStringLiteral("a"), QStringLiteral("b")}, 0},
    };
    for (const Case &c : cases) {
        PLMFTPListingReader reader(QStringLiteral("c"), QStringLiteral("/"));
        reader.append(c.text);
        QStringList names;
        for (const PLMItemRef &item : reader.finish())
            names.append(item->name);
        EXPECT_EQ(names, c.names) << c.what;
        // The count is read after finish, because until then another line could still belong to
        // the last entry.
        EXPECT_EQ(reader.skipped(), c.skipped) << c.what;
    }

    // Joined instead (SFTP): one item of the pieces, named for confirming.
    PLMFTPListingReader joining(QStringLiteral("c"), QStringLiteral("/d"), true);
    // The text ends in the middle of an entry without a line feed, so x and y must still be joined
    // when finish is called.
    joining.append("-rw-r--r-- 1 u g 5 Jan 01 12:00 a\nb\nc\n-rw-r--r-- 1 u g 2 Jan 01 12:00 after\n"
                   "-rw-r--r-- 1 u g 5 Jan 01 12:00 x\ny");
    QStringList joined;
    for (const PLMItemRef &item : joining.finish())
        joined.append(item->name + u'|' + item->url.toString(QUrl::FullyEncoded));
    // The parent entry comes first because /d is not the root. The line feeds stay in the joined
    // names and appear as %0A in their URLs, so the URL names the item in full.
    EXPECT_EQ(
        joined,
        (QStringList{QStringLiteral("..|plm-connection://c/"), QStringLiteral("a\nb\nc|plm-connection://c/d/a%0Ab%0Ac"),
                     QStringLiteral("after|plm-connection://c/d/after"),
                     QStringLiteral("x\ny|plm-connection://c/d/x%0Ay")}));
    // Only the names put together from several lines are reported; after came on one line and is
    // not among them.
    EXPECT_EQ(joining.joinedNames(), (QStringList{QStringLiteral("a\nb\nc"), QStringLiteral("x\ny")}));
    EXPECT_EQ(joining.skipped(), 0);
}

// The same line gives one item in the root but two in /a, where the parent entry comes first and
// leads to /. Code that takes items by index has to allow for that shift.
TEST(PLMFTPListingTest, ParentEntryOutsideTheRootAndChildURLs)
{
    const QByteArray text = "-rw-r--r-- 1 u g 3 Jan 01 12:00 x y.txt\n";
    EXPECT_EQ(PLMParseFTPListing(text, QStringLiteral("c"), QStringLiteral("/")).size(), 1);

    const QList<PLMItemRef> items = PLMParseFTPListing(text, QStringLiteral("c"), QStringLiteral("/a"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->name, QStringLiteral(".."));
    EXPECT_EQ(items[0]->kind, PLMItemKindParent);
    EXPECT_EQ(PLMRemotePathOfURL(items[0]->url), QStringLiteral("/"));
    EXPECT_EQ(PLMRemotePathOfURL(items[1]->url), QStringLiteral("/a/x y.txt"));
    EXPECT_EQ(items[1]->url.host(), QStringLiteral("c"));
}

} // namespace
