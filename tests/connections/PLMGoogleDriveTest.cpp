// SPDX-License-Identifier: GPL-3.0-or-later
// Google Drive's text side: ids in locations and request paths, search
// query escaping, names from the service, listing pages and the upload body.
#include "connections/PLMGoogleDrive.h"
#include "connections/PLMRemotePaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One connection id shared by the tests below, so that paths read back from the returned URLs can
// be compared with those the locations were built from.
const QString kIdentifier = QStringLiteral("5E1D0C6A-0000-4000-8000-00000000D21E");

QUrl location(const QString &path)
{
    return PLMRemoteLocationURL(kIdentifier, path);
}

TEST(PLMGoogleDriveTextTest, IdOfALocation)
{
    // The id is the last non-empty component of the path: "/A/B/C" gives C, and "//A//" gives A
    // because the extra slashes hold nothing. When no component is left, the location is the top
    // folder, "root".
    const std::pair<const char *, const char *> cases[] = {
        {"/", "root"},
        {"", "root"},
        {"/A", "A"},
        {"/A/B/C", "C"},
        {"/A/B/", "B"},
        {"//A//", "A"},
        {"/A/1a2B-_x", "1a2B-_x"},
    };
    for (const auto &[path, id] : cases)
        EXPECT_EQ(PLMDriveIDForURL(location(QString::fromUtf8(path))), QString::fromUtf8(id)) << path;
    // Built by hand so that no path is ever set, whatever the location helper makes of an empty
    // string. It must still mean "root".
    QUrl empty;
    empty.setScheme(QStringLiteral("plm-connection"));
    empty.setHost(kIdentifier);
    EXPECT_EQ(PLMDriveIDForURL(empty), u"root");
}

TEST(PLMGoogleDriveTextTest, EscapingForQueriesAndPaths)
{
    // A value is escaped twice, in this order: first for the search language, then for the URL.
    // For example it's becomes it\'s and then it%5C's, where the quote itself stays bare.
    struct Case {
        const char *value;
        const char *literal; // inside '…' of the search language
        const char *query;   // that literal as a URL query value
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"it's", "it\\'s", "it%5C's"},
        {"back\\slash", "back\\\\slash", "back%5C%5Cslash"},
        // The backslash of the quote's escape is not doubled again.
        {"\\'", "\\\\\\'", "%5C%5C%5C'"},
        {"a&b=c+d?e", "a&b=c+d?e", "a%26b%3Dc%2Bd%3Fe"},
        {"sp ace/é#%", "sp ace/é#%", "sp%20ace/%C3%A9%23%25"},
    };
    for (const Case &item : cases) {
        // The second step takes the result of the first, not the raw value. The other way round,
        // the backslashes added for the search language would go into the URL unencoded.
        const QString literal = PLMDriveQueryLiteral(QString::fromUtf8(item.value));
        EXPECT_EQ(literal, QString::fromUtf8(item.literal)) << item.value;
        EXPECT_EQ(PLMQueryValueEscape(literal), QByteArray(item.query)) << item.value;
    }

    // An id has to stay one segment of the request path, so a slash, "?" and "#" are encoded. Dots
    // are encoded only when they make up the whole id, since "." and ".." have a meaning of their
    // own in a path; "a..b" is left alone.
    const std::pair<const char *, const char *> segments[] = {
        {"1AbC-_9", "1AbC-_9"}, {"a/b", "a%2Fb"}, {"a?b#c", "a%3Fb%23c"},
        {"..", "%2E%2E"},       {".", "%2E"},     {"a..b", "a..b"},
    };
    for (const auto &[id, segment] : segments)
        EXPECT_EQ(PLMDriveIDPathSegment(QString::fromUtf8(id)), QByteArray(segment)) << id;
}

// The decoded value of `key` in an encoded query.
QString queryValue(const QByteArray &query, const QByteArray &key)
{
    // Splitting comes before decoding, because an encoded "&" inside a value would otherwise be
    // taken for a separator.
    for (const QByteArray &pair : query.split('&')) {
        // The "=" is part of the match so that a short key such as "q" cannot match a longer one
        // that starts the same way.
        if (pair.startsWith(QByteArray(key + "=")))
            return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(key.size() + 1)));
    }
    return {};
}

TEST(PLMGoogleDriveTextTest, QueriesNameTheFolderAndSkipFoldersInTheLookup)
{
    const QByteArray first = PLMGoogleDriveListQuery(QStringLiteral("it's"), {});
    EXPECT_EQ(queryValue(first, "q"), u"'it\\'s' in parents and trashed = false");
    EXPECT_EQ(queryValue(first, "pageSize"), u"100");
    EXPECT_EQ(queryValue(first, "fields"), u"nextPageToken,files(id,name,mimeType,size,modifiedTime)");
    // Checked on the raw bytes, since queryValue gives an empty string both for a missing key and
    // for an empty value.
    EXPECT_FALSE(first.contains("pageToken="));
    // The token needs encoding too: with a bare "&" the value read back would end at "a+b".
    const QByteArray next = PLMGoogleDriveListQuery(QStringLiteral("F"), QStringLiteral("a+b&c"));
    EXPECT_EQ(queryValue(next, "pageToken"), u"a+b&c");

    const QByteArray lookup = PLMGoogleDriveLookupQuery(QStringLiteral("root"), QStringLiteral("a\\'b"));
    // The name a\'b holds a backslash and a quote; each gets its own backslash, which gives a\\\'b
    // in the query.
    EXPECT_EQ(queryValue(lookup, "q"),
              u"'root' in parents and name = 'a\\\\\\'b' and mimeType != 'application/vnd.google-apps.folder' and "
              u"trashed = false");
    // One match is enough to learn the id, so the lookup asks for a single entry and for no other
    // field.
    EXPECT_EQ(queryValue(lookup, "pageSize"), u"1");
    EXPECT_EQ(queryValue(lookup, "fields"), u"files(id)");
}

TEST(PLMGoogleDriveTextTest, PageEntriesAndTheirKinds)
{
    // Eight entries go in and six items come out: the id with a slash and the bare string are
    // dropped without failing the page. Sizes arrive as text, and 12345678901 does not fit in 32
    // bits.
    const QByteArray body = R"({"files":[
        {"id":"F1","name":"Folder","mimeType":"application/vnd.google-apps.folder","modifiedTime":"2024-03-05T10:20:30.125Z"},
        {"id":"D1","name":"Notes","mimeType":"application/vnd.google-apps.document","modifiedTime":"2024-03-05T10:20:30Z"},
        {"id":"P1","name":"photo.jpg","mimeType":"image/jpeg","size":"12345678901"},
        {"id":"N1","mimeType":""},
        {"name":"no id"},
        {"id":"../up","name":"climbs"},
        {"id":"S1","name":"a/b","size":7},
        "not an object"
    ],"nextPageToken":"tok-2"})";
    // An item's path is the listed folder's path plus the item's id, not its name: "Folder" inside
    // "/A" lies at "/A/F1".
    const PLMResult<PLMGoogleDrivePage> page = PLMGoogleDriveReadPage(body, kIdentifier, QStringLiteral("/A"));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->nextPageToken, u"tok-2");
    struct Expected {
        const char *name;
        const char *path;
        PLMItemKind kind;
        quint64 size;
        const char *kindText;
        bool dated;
    };
    // In the order of the page. A missing name falls back to the id, an empty type to a general
    // text, and a slash in a name turns into U+2215, so the name cannot be read as a path.
    const Expected expected[] = {
        {"Folder", "/A/F1", PLMItemKindFolder, 0, "Google Drive folder", true},
        {"Notes", "/A/D1", PLMItemKindFile, 0, "application/vnd.google-apps.document", true},
        {"photo.jpg", "/A/P1", PLMItemKindFile, 12345678901ULL, "image/jpeg", false},
        {"N1", "/A/N1", PLMItemKindFile, 0, "Google Drive file", false},
        {"no id", "/A/root", PLMItemKindFile, 0, "Google Drive file", false},
        // A number where text belongs counts as absent.
        {"a\u2215b", "/A/S1", PLMItemKindFile, 0, "Google Drive file", false},
    };
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(page->items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const PLMItemRef &item = page->items.at(qsizetype(i));
        EXPECT_EQ(item->name, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(PLMRemotePathOfURL(item->url), QString::fromUtf8(expected[i].path)) << i;
        EXPECT_EQ(item->kind, expected[i].kind) << i;
        EXPECT_EQ(item->size, expected[i].size) << i;
        EXPECT_EQ(item->localizedKind, QString::fromUtf8(expected[i].kindText)) << i;
        EXPECT_EQ(item->modifiedDate.isValid(), expected[i].dated) << i;
    }

    // Text that is not JSON, JSON that is not an object, and an empty body. Each has to be an
    // error, as an empty page would look like an empty folder.
    for (const QByteArray &bad : {QByteArray("<html>busy</html>"), QByteArray("[]"), QByteArray()}) {
        const PLMResult<PLMGoogleDrivePage> refused = PLMGoogleDriveReadPage(bad, kIdentifier, QStringLiteral("/"));
        ASSERT_FALSE(refused.ok()) << bad.constData();
        EXPECT_EQ(refused.error().code(), PLMGoogleDriveInvalidResponseError);
    }
}

TEST(PLMGoogleDriveTextTest, ParentEntry)
{
    // The top folder has nothing above it, so there is no entry and callers have to expect null.
    EXPECT_EQ(PLMGoogleDriveParentItem(kIdentifier, QStringLiteral("/")), nullptr);
    const std::pair<const char *, const char *> cases[] = {{"/A", "/"}, {"/A/B", "/A"}, {"/A/B/", "/A"}};
    for (const auto &[folder, parent] : cases) {
        // The folder goes through a URL and back first, so "/A/B/" reaches the function in the
        // form that real locations have.
        const PLMItemRef item = PLMGoogleDriveParentItem(kIdentifier, PLMRemotePathOfURL(location(folder)));
        ASSERT_NE(item, nullptr) << folder;
        EXPECT_EQ(item->kind, PLMItemKindParent);
        EXPECT_EQ(item->name, u"..");
        EXPECT_EQ(PLMRemotePathOfURL(item->url), QString::fromUtf8(parent)) << folder;
    }
}

TEST(PLMGoogleDriveTextTest, UploadBodyPartsSurroundTheFile)
{
    // One round with a parent id and one without. The quotes in the id and the name show that the
    // metadata is properly escaped JSON.
    for (const bool named : {true, false}) {
        const PLMGoogleDriveUploadBody body
            = PLMGoogleDriveUploadBodyParts(named ? std::optional<QString>(QStringLiteral("P\"1")) : std::nullopt,
                                            QStringLiteral("new \"name\".bin"), "plm-BOUND");
        const QByteArray opening = "--plm-BOUND\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        const QByteArray media = "\r\n--plm-BOUND\r\nContent-Type: application/octet-stream\r\n\r\n";
        // Both ends must match before the slice below, which relies on their lengths to cut out
        // the JSON between them.
        ASSERT_TRUE(body.head.startsWith(opening)) << named;
        ASSERT_TRUE(body.head.endsWith(media)) << named;
        const QJsonObject metadata
            = QJsonDocument::fromJson(body.head.mid(opening.size(), body.head.size() - opening.size() - media.size()))
                  .object();
        EXPECT_EQ(metadata.value(u"name").toString(), u"new \"name\".bin");
        // Without a parent the key is left out altogether, not sent as an empty list.
        EXPECT_EQ(metadata.contains(u"parents"), named);
        if (named) {
            EXPECT_EQ(metadata.value(u"parents").toArray().first().toString(), u"P\"1");
        }
        // The line break before the boundary belongs to the delimiter, not to the file's bytes,
        // and the closing dashes end the whole body.
        EXPECT_EQ(body.tail, "\r\n--plm-BOUND--\r\n");
    }
}

} // namespace
