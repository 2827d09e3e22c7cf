// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnection.h"
#include "connections/PLMDropbox.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Checks the Dropbox text handling with no network: canned URLs and JSON bodies go into free
// functions, and the strings, pages and items that come back are compared. The page parser returns
// the paging state as its result and puts the items into a list owned by the caller, so the
// listing test looks at both. That test reuses one list, first for a full page, then for an empty
// page and for bodies that cannot be parsed. The identifier BOX set here is the host part of the
// expected item URLs.
PLMConnection dropbox()
{
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("dropbox"));
    connection.identifier = QStringLiteral("BOX");
    return connection;
}

TEST(PLMDropboxTextTest, ArgumentHeaderEscapesEverythingFromDeleteUp)
{
    struct Case {
        const char *what;
        QString path;
        const char *header;
    };
    const Case cases[] = {
        {"ASCII stays", QStringLiteral("/a b/c.txt"), R"({"path":"/a b/c.txt"})"},
        {"é", QStringLiteral("/caf\u00e9"), R"({"path":"/caf\u00e9"})"},
        {"an emoji is two escapes", QString::fromUtf8("/\xF0\x9F\x98\x80.png"), R"({"path":"/\ud83d\ude00.png"})"},
        {"DEL itself", QStringLiteral("/a\u007fb"), R"({"path":"/a\u007fb"})"},
        {"the last ASCII below it stays", QStringLiteral("/a~b"), R"({"path":"/a~b"})"},
        {"JSON escapes stay as written", QStringLiteral("/q\"b\\s"), R"({"path":"/q\"b\\s"})"},
        {"a CJK name", QStringLiteral("/\u6587"), R"({"path":"/\u6587"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PLMDropboxAPIArg(QJsonObject{{QStringLiteral("path"), c.path}}), QByteArray(c.header)) << c.what;
}

TEST(PLMDropboxTextTest, PathsAndShownNames)
{
    // The root comes out as an empty string, not as "/", with or without the slash after the host.
    // Dropbox itself names its root that way.
    EXPECT_EQ(PLMDropboxPathForURL(QUrl(QStringLiteral("plm-connection://BOX/"))), QString());
    EXPECT_EQ(PLMDropboxPathForURL(QUrl(QStringLiteral("plm-connection://BOX"))), QString());
    // A folder URL ends in a slash, which has to go from the API path.
    EXPECT_EQ(PLMDropboxPathForURL(QUrl(QStringLiteral("plm-connection://BOX/docs/sub/"))),
              QStringLiteral("/docs/sub"));
    // Escapes are decoded as UTF-8: %C3%A9 is two bytes but one character.
    EXPECT_EQ(PLMDropboxPathForURL(QUrl(QStringLiteral("plm-connection://BOX/a%20b/%C3%A9"))),
              QStringLiteral("/a b/\u00e9"));
}

TEST(PLMDropboxTextTest, PagesBecomeItems)
{
    PLMItemList items;
    // Nine entries, of which the last two are not objects and are passed over, leaving seven
    // items.
    const QByteArray page = R"({"entries": [
        {".tag": "folder", "name": "Photos", "path_lower": "/docs/photos"},
        {".tag": "file", "name": "Report.PDF", "path_lower": "/docs/report.pdf", "size": 1234,
         "client_modified": "2026-12-15T10:20:30Z"},
        {"name": "untagged", "path_lower": "/docs/untagged", "client_modified": "2026-12-15T10:20:30.250Z"},
        {".tag": "file", "name": "NoLower.txt"},
        {".tag": "deleted", "name": "gone", "path_lower": "/docs/gone"},
        {".tag": "file", "path_lower": "/docs/nameless"},
        {".tag": "file", "name": "a/b", "path_lower": "/docs/a\u2215b", "size": "big"},
        "not an object", 7],
        "has_more": true, "cursor": "C1"})";
    // The folder path is needed for entries without path_lower: NoLower.txt gets its URL from
    // "/docs" plus its name.
    const PLMResult<PLMDropboxPage> result = PLMParseDropboxPage(page, dropbox(), QStringLiteral("/docs"), items);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().hasMore);
    EXPECT_EQ(result.value().cursor, QStringLiteral("C1"));

    struct Expected {
        const char *name;
        const char *url;
        PLMItemKind kind;
        quint64 size;
        bool dated;
    };
    // Items keep the order of the page. An entry not tagged as a folder becomes a file, even one
    // tagged "deleted" or without a tag. A missing name is taken from the end of the path, a slash
    // inside a name is shown as U+2215, and a size that is not a number counts as 0.
    const Expected expected[] = {
        {"Photos", "plm-connection://BOX/docs/photos/", PLMItemKindFolder, 0, false},
        {"Report.PDF", "plm-connection://BOX/docs/report.pdf", PLMItemKindFile, 1234, true},
        {"untagged", "plm-connection://BOX/docs/untagged", PLMItemKindFile, 0, true},
        {"NoLower.txt", "plm-connection://BOX/docs/NoLower.txt", PLMItemKindFile, 0, false},
        {"gone", "plm-connection://BOX/docs/gone", PLMItemKindFile, 0, false},
        {"nameless", "plm-connection://BOX/docs/nameless", PLMItemKindFile, 0, false},
        {"a\u2215b", "plm-connection://BOX/docs/a%E2%88%95b", PLMItemKindFile, 0, false},
    };
    // This has to stop the test on a mismatch, because the loop uses the same index for both
    // lists.
    ASSERT_EQ(items.size(), qsizetype(std::size(expected)));
    for (qsizetype n = 0; n < items.size(); ++n) {
        const Expected &e = expected[n];
        EXPECT_EQ(items.at(n)->name, QString::fromUtf8(e.name)) << n;
        // QUrl lower-cases the host, so BOX would not match as written. Lower-casing both sides
        // settles that, at the price of not checking the case of the path.
        EXPECT_EQ(items.at(n)->url.toString(QUrl::FullyEncoded).toLower(), QString::fromUtf8(e.url).toLower()) << n;
        EXPECT_EQ(items.at(n)->kind, e.kind) << n;
        EXPECT_EQ(items.at(n)->size, e.size) << n;
        EXPECT_EQ(items.at(n)->modifiedDate.isValid(), e.dated) << n;
    }
    EXPECT_EQ(items.at(2)->modifiedDate.time().msec(), 250);

    // Emptied here so that the check after the failing bodies can show they added nothing.
    items.clear();
    // A page that announces more but has an empty cursor still parses, and the empty cursor is
    // handed on.
    const PLMResult<PLMDropboxPage> last = PLMParseDropboxPage(R"({"entries": [], "has_more": true, "cursor": ""})",
                                                               dropbox(), QStringLiteral("/"), items);
    ASSERT_TRUE(last.ok());
    EXPECT_TRUE(last.value().cursor.isEmpty());

    // HTML, a JSON array and an empty body all fail alike: the answer has to be a JSON object.
    for (const QByteArray &bad : {QByteArray("<html>busy</html>"), QByteArray("[1,2]"), QByteArray()}) {
        const PLMResult<PLMDropboxPage> failed = PLMParseDropboxPage(bad, dropbox(), QStringLiteral("/"), items);
        ASSERT_FALSE(failed.ok()) << bad.constData();
        EXPECT_EQ(failed.error().code(), PLMDropboxInvalidResponseError) << bad.constData();
    }
    EXPECT_TRUE(items.isEmpty());

    // The root has nothing above it, so the reference is null.
    EXPECT_FALSE(PLMDropboxParentEntry(dropbox(), QStringLiteral("/")));
    const PLMItemRef parent = PLMDropboxParentEntry(dropbox(), QStringLiteral("/docs/photos"));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->kind, PLMItemKindParent);
    EXPECT_EQ(parent->url.path(), QStringLiteral("/docs"));
}

TEST(PLMDropboxTextTest, AnswersSayConflictAndLinks)
{
    struct Conflict {
        long status;
        const char *body;
        bool conflict;
    };
    // Both parts must agree: status 409 and a JSON summary with "conflict" in it. The same summary
    // under 400 is no conflict, nor is a 409 whose body is plain text.
    for (const Conflict &c :
         std::initializer_list<Conflict>{{409, R"({"error_summary": "path/conflict/file/..", "error": {}})", true},
                                         {409, R"({"error_summary": "path/conflict/folder/.."})", true},
                                         {409, R"({"error_summary": "to/conflict/file/.."})", true},
                                         {409, R"({"error_summary": "from_lookup/not_found/.."})", false},
                                         {400, R"({"error_summary": "path/conflict/file/.."})", false},
                                         {409, "path/conflict but not JSON", false}})
        EXPECT_EQ(PLMDropboxAnswerIsConflict(c.status, c.body), c.conflict) << c.status << " " << c.body;

    EXPECT_EQ(PLMDropboxSharedLinkURL(R"({"url": "https://db.example/s/a", ".tag": "file"})"),
              QStringLiteral("https://db.example/s/a"));
    // With a list of links, the first one is taken.
    EXPECT_EQ(PLMDropboxSharedLinkURL(R"({"links": [{"url": "https://db.example/s/old"}, {"url": "x"}]})"),
              QStringLiteral("https://db.example/s/old"));
    // No link and an empty link both give an empty string, which compares equal to QString().
    EXPECT_EQ(PLMDropboxSharedLinkURL(R"({"links": []})"), QString());
    EXPECT_EQ(PLMDropboxSharedLinkURL(R"({"url": ""})"), QString());
    // The name keeps its capitals, unlike path_lower.
    EXPECT_EQ(PLMDropboxMetadataName(R"({"name": "Report.PDF", "path_lower": "/report.pdf"})"),
              QStringLiteral("Report.PDF"));
}

} // namespace
