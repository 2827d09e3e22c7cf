// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnection.h"
#include "connections/PLMWebDAVPaths.h"
#include "core/PLMErrors.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

PLMConnection webDAV(const QString &host, const QString &type = QStringLiteral("webdav-https"), qint64 port = 0)
{
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("webdav"));
    connection.identifier = QStringLiteral("C0FFEE00-0000-4000-8000-000000000001");
    connection.host = host;
    connection.transferType = type;
    connection.port = port;
    return connection;
}

TEST(PLMWebDAVTextTest, RequestURLsComeFromTheServerFieldAndNeverCarryUserInfo)
{
    struct Case {
        const char *host;
        const char *type;
        qint64 port;
        const char *remotePath;
        const char *basePath;
        const char *url;
    };
    const Case cases[] = {
        {"dav.example.com", "webdav-https", 0, "/a b/c", "/", "https://dav.example.com/a%20b/c"},
        {"dav.example.com", "webdav-https", 0, "/docs/", "/", "https://dav.example.com/docs/"},
        {"dav.example.com", "webdav-http", 8080, "", "/", "http://dav.example.com:8080/"},
        {"dav.example.com/remote/dav", "webdav-https", 8443, "/docs/", "/remote/dav/",
         "https://dav.example.com:8443/remote/dav/docs"},
        {"dav.example.com/remote/dav", "webdav-https", 0, "/", "/remote/dav/", "https://dav.example.com/remote/dav"},
        // A typed scheme and port give way to the record's.
        {"http://dav.example.com:9000/dav/", "webdav-https", 0, "/f", "/dav/", "https://dav.example.com:9000/dav/f"},
        {"https://dav.example.com:9000/dav/", "webdav-http", 81, "/f", "/dav/", "http://dav.example.com:81/dav/f"},
        // User-info never reaches a request.
        {"http://user:secret@dav.example.com/dav/?x=1", "webdav-https", 0, "/f", "/dav/",
         "https://dav.example.com/dav/f?x=1"},
        {"user:secret@dav.example.com/dav", "webdav-https", 0, "/f", "/dav/", "https://dav.example.com/dav/f"},
        {"dav.example.com", "webdav-https", 0, "/a+b \u00e9/%20", "/", "https://dav.example.com/a%2Bb%20%C3%A9/%2520"},
    };
    for (const Case &c : cases) {
        const PLMConnection connection = webDAV(QString::fromUtf8(c.host), QString::fromLatin1(c.type), c.port);
        EXPECT_EQ(PLMWebDAVBasePath(connection), QString::fromLatin1(c.basePath)) << c.host;
        EXPECT_EQ(PLMWebDAVRequestURL(connection, QString::fromUtf8(c.remotePath)), QByteArray(c.url))
            << c.host << " " << c.remotePath;
        EXPECT_FALSE(PLMWebDAVRequestURL(connection, QString::fromUtf8(c.remotePath)).contains("secret"));
    }
}

TEST(PLMWebDAVTextTest, AnEmptyTypeFollowsTheSecureFlag)
{
    PLMConnection connection = webDAV(QStringLiteral("h"), QString());
    connection.secure = false;
    EXPECT_TRUE(PLMWebDAVIsPlainHTTP(connection));
    EXPECT_EQ(PLMWebDAVRequestURL(connection, QStringLiteral("/")), QByteArray("http://h/"));
    connection.secure = true;
    EXPECT_FALSE(PLMWebDAVIsPlainHTTP(connection));
}

TEST(PLMWebDAVTextTest, HrefsBecomePanePathsDecodedOnceBelowTheBasePath)
{
    const PLMConnection underDav = webDAV(QStringLiteral("127.0.0.1/dav"));
    const PLMConnection atRoot = webDAV(QStringLiteral("127.0.0.1"));
    struct Case {
        const PLMConnection *connection;
        const char *href;
        const char *path;
    };
    const Case cases[] = {
        {&underDav, "/dav/docs/", "/docs/"},
        {&underDav, "/dav/", "/"},
        {&underDav, "", "/"},
        {&underDav, "/dav/a%2520b.txt", "/a%20b.txt"},
        {&underDav, "http://127.0.0.1:8080/dav/x%20y/", "/x y/"},
        {&underDav, "/dav/%C3%A9+.txt", "/\u00e9+.txt"},
        {&underDav, "/elsewhere/f", "/elsewhere/f"},
        {&atRoot, "/docs/", "/docs/"},
        {&atRoot, "docs", "/docs"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PLMWebDAVPanePathForHref(QString::fromUtf8(c.href), *c.connection), QString::fromUtf8(c.path))
            << c.href;
}

TEST(PLMWebDAVTextTest, ListingFailureMessages)
{
    struct Case {
        PLMOptionalError error;
        QByteArray body;
        long status;
        int attempt;
        const char *message;
    };
    const Case cases[] = {
        {{}, {}, 503, 4, "WebDAV list failed with HTTP 503. Tried 5 times."},
        {{}, "Unauthorized here", 401, 0, "Unauthorized here"},
        {{}, {}, 401, 0, "WebDAV list failed with HTTP 401."},
        {PLMErrorValue(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("timed out")), "ignored", 0, 2,
         "timed out Tried 3 times."},
        {{}, QByteArray("\xff\xfe", 2), 500, 0, "WebDAV list failed with HTTP 500."},
        {{}, {}, 0, 0, "WebDAV list failed."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PLMWebDAVListFailureMessage(c.error, c.body, c.status, c.attempt), QString::fromLatin1(c.message));
}

TEST(PLMWebDAVTextTest, DatesAreReadOnlyInTheirOneForm)
{
    const struct {
        const char *text;
        const char *iso; // empty: invalid
    } cases[] = {
        {"Tue, 15 Dec 2026 14:11:58 GMT", "2026-12-15T14:11:58Z"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"Tuesday, 15-Dec-26 14:11:58 GMT", ""},
        {"Tue, 15 Dec 2026 14:11:58 +0000", ""},
        {"Tue, 31 Feb 2026 14:11:58 GMT", ""},
        {"Xyz, 15 Dec 2026 14:11:58 GMT", ""},
        {"Tue, 15 Foo 2026 14:11:58 GMT", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QDateTime date = PLMWebDAVParseDate(QString::fromLatin1(c.text));
        if (c.iso[0] == 0) {
            EXPECT_FALSE(date.isValid()) << c.text;
        } else {
            EXPECT_EQ(date, QDateTime::fromString(QString::fromLatin1(c.iso), Qt::ISODate)) << c.text;
        }
    }
}

struct Listed {
    QString name;
    QString path;
    PLMItemKind kind;
    quint64 size;
};

QList<Listed> listed(const PLMItemList &items)
{
    QList<Listed> result;
    for (const PLMItemRef &item : items)
        result.append({item->name, item->url.path(QUrl::FullyDecoded), item->kind, item->size});
    return result;
}

TEST(PLMWebDAVTextTest, MultistatusBecomesItemsWithSingleComponentNames)
{
    const PLMConnection connection = webDAV(QStringLiteral("127.0.0.1/dav"));
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/dav/docs/</D:href><D:propstat><D:prop>
  <D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
 <D:response><D:href>/dav/docs/sub</D:href><D:propstat><D:prop>
  <D:resourcetype><D:collection/></D:resourcetype><D:getcontentlength>4096</D:getcontentlength>
 </D:prop></D:propstat></D:response>
 <D:response><D:href>/dav/docs/a%2520b.txt</D:href><D:propstat><D:prop>
  <D:getcontentlength>123abc</D:getcontentlength>
  <D:getlastmodified>Tue, 15 Dec 2026 14:11:58 GMT</D:getlastmodified></D:prop></D:propstat></D:response>
 <response xmlns="DAV:"><href>http://127.0.0.1/dav/docs/real.txt</href><propstat><prop>
  <displayname>Shown</displayname></prop></propstat></response>
 <x:response xmlns:x="DAV:"><x:href>/dav/docs/slash/</x:href></x:response>
 <D:response><D:href>/dav/docs/ok.txt</D:href><D:propstat><D:prop>
  <D:displayname>../evil</D:displayname></D:prop></D:propstat></D:response>
 <D:response><D:href>/dav/docs/dot.txt</D:href><D:propstat><D:prop>
  <D:displayname>..</D:displayname></D:prop></D:propstat></D:response>
 <D:response><D:href>/dav/docs/..</D:href></D:response>
 <D:response><D:href>/dav/docs/./x</D:href></D:response>
 <D:response><D:href>/dav/docs/a%2Fb</D:href></D:response>
 <D:response><D:href>/dav/docs/x%00y</D:href></D:response>
 <D:response><D:href>/dav/docs/%2E%2E/</D:href></D:response>
</D:multistatus>)";
    const PLMResult<PLMItemList> items = PLMParseWebDAVListing(body, connection, QStringLiteral("/docs"));
    ASSERT_TRUE(items.ok()) << items.error().localizedDescription().toStdString();
    const QList<Listed> got = listed(*items);
    const QList<Listed> expected = {
        {"..", "/", PLMItemKindParent, 0},
        {"sub", "/docs/sub/", PLMItemKindFolder, 4096},
        {"a%20b.txt", "/docs/a%20b.txt", PLMItemKindFile, 123},
        {"Shown", "/docs/real.txt", PLMItemKindFile, 0},
        {"slash", "/docs/slash/", PLMItemKindFolder, 0},
        {"ok.txt", "/docs/ok.txt", PLMItemKindFile, 0},
        {"dot.txt", "/docs/dot.txt", PLMItemKindFile, 0},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name) << i;
        EXPECT_EQ(got[i].path, expected[i].path) << i;
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].size, expected[i].size) << i;
    }
    EXPECT_EQ(items->at(2)->modifiedDate, QDateTime::fromString(QStringLiteral("2026-12-15T14:11:58Z"), Qt::ISODate));
    EXPECT_EQ(items->at(1)->localizedKind, QStringLiteral("WebDAV folder"));
    EXPECT_EQ(items->at(2)->localizedKind, QStringLiteral("WebDAV file"));
}

// An answer may name anything; only direct children of the listed folder
// on the server asked become items, and the rest is counted.
TEST(PLMWebDAVTextTest, OnlyDirectChildrenOnTheSameServerBecomeItems)
{
    const PLMConnection connection = webDAV(QStringLiteral("127.0.0.1/dav"));
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/dav/docs/</D:href></D:response>
 <D:response><D:href>/dav/docs/kept.txt</D:href></D:response>
 <D:response><D:href>rel.txt</D:href></D:response>
 <D:response><D:href>https://127.0.0.1/dav/docs/full.txt</D:href></D:response>
 <D:response><D:href>/escape-outside.txt</D:href></D:response>
 <D:response><D:href>/dav/other/x.txt</D:href></D:response>
 <D:response><D:href>/dav/docs/sub/deep.txt</D:href></D:response>
 <D:response><D:href>/dav/docsx/y.txt</D:href></D:response>
 <D:response><D:href>/dav/docs//z.txt</D:href></D:response>
 <D:response><D:href>https://evil.example/dav/docs/e.txt</D:href></D:response>
 <D:response><D:href>https://127.0.0.1:8443/dav/docs/p.txt</D:href></D:response>
 <D:response><D:href>//evil.example/dav/docs/n.txt</D:href></D:response>
 <D:response><D:href>../other/r.txt</D:href></D:response>
 <D:response><D:href></D:href></D:response>
</D:multistatus>)";
    int outside = -1;
    const PLMResult<PLMItemList> items = PLMParseWebDAVListing(body, connection, QStringLiteral("/docs"), &outside);
    ASSERT_TRUE(items.ok()) << items.error().localizedDescription().toStdString();
    QStringList paths;
    for (const Listed &item : listed(*items)) {
        paths.append(item.path);
    }
    EXPECT_EQ(paths, (QStringList{"/", "/docs/kept.txt", "/docs/rel.txt", "/docs/full.txt"}));
    EXPECT_EQ(outside, 10);
}

// Servers write the same properties in many shapes: each shape gives the
// item its text would give.
TEST(PLMWebDAVTextTest, PropertyTextIsReadWhateverItsShape)
{
    const PLMConnection connection = webDAV(QStringLiteral("127.0.0.1/dav"));
    struct Case {
        const char *what;
        const char *response;
        Listed expected; // an empty name: no item
    } cases[] = {
        {"CDATA",
         "<D:href>/dav/docs/r</D:href><D:propstat><D:prop><D:displayname><![CDATA[R&D <1>]]>"
         "</D:displayname></D:prop></D:propstat>",
         {"R&D <1>", "/docs/r", PLMItemKindFile, 0}},
        {"entities",
         "<D:href>/dav/docs/t</D:href><D:propstat><D:prop><D:displayname>Tom &amp; Jerry&#233;"
         "</D:displayname></D:prop></D:propstat>",
         {"Tom & Jerry\u00e9", "/docs/t", PLMItemKindFile, 0}},
        {"pretty-printed href and size",
         "<D:href>\n   /dav/docs/p.txt\n  </D:href><D:propstat><D:prop>\n"
         "<D:getcontentlength>\n 77\n</D:getcontentlength></D:prop></D:propstat>",
         {"p.txt", "/docs/p.txt", PLMItemKindFile, 77}},
        {"blank text around a child element is no name",
         "<D:href>/dav/docs/b</D:href><D:propstat><D:prop><D:displayname>\n  <x:y xmlns:x='urn:x'/>\n"
         "</D:displayname></D:prop></D:propstat>",
         {"b", "/docs/b", PLMItemKindFile, 0}},
        {"text split by a comment",
         "<D:href>/dav/docs/c</D:href><D:propstat><D:prop><D:getcontentlength>12"
         "<!-- x -->34</D:getcontentlength></D:prop></D:propstat>",
         {"c", "/docs/c", PLMItemKindFile, 1234}},
        {"the first of two propstats wins",
         "<D:href>/dav/docs/f</D:href><D:propstat><D:prop><D:displayname>First</D:displayname>"
         "<D:getcontentlength>5</D:getcontentlength></D:prop></D:propstat><D:propstat><D:prop>"
         "<D:displayname>Second</D:displayname><D:getcontentlength>9</D:getcontentlength></D:prop></D:propstat>",
         {"First", "/docs/f", PLMItemKindFile, 5}},
        {"a collection named in another prefix",
         "<D:href>/dav/docs/n</D:href><D:propstat><D:prop><D:resourcetype><z:collection xmlns:z='DAV:'/>"
         "</D:resourcetype></D:prop></D:propstat>",
         {"n", "/docs/n/", PLMItemKindFolder, 0}},
        {"an href below the propstat is not the response's",
         "<D:propstat><D:prop><D:href>/dav/docs/inner</D:href></D:prop></D:propstat>",
         {"", "", PLMItemKindFile, 0}},
        {"the first href only",
         "<D:href>/dav/docs/one</D:href><D:href>/dav/docs/two</D:href>",
         {"one", "/docs/one", PLMItemKindFile, 0}},
    };
    for (const Case &c : cases) {
        const QByteArray body = QByteArray("<?xml version='1.0'?><D:multistatus xmlns:D='DAV:'><D:response>")
            + c.response + "</D:response></D:multistatus>";
        const PLMResult<PLMItemList> items = PLMParseWebDAVListing(body, connection, QStringLiteral("/docs"));
        ASSERT_TRUE(items.ok()) << c.what << ": " << items.error().localizedDescription().toStdString();
        const QList<Listed> got = listed(*items);
        // The parent entry comes first.
        if (c.expected.name.isEmpty()) {
            EXPECT_EQ(got.size(), 1) << c.what;
            continue;
        }
        ASSERT_EQ(got.size(), 2) << c.what;
        EXPECT_EQ(got[1].name, c.expected.name) << c.what;
        EXPECT_EQ(got[1].path, c.expected.path) << c.what;
        EXPECT_EQ(got[1].kind, c.expected.kind) << c.what;
        EXPECT_EQ(got[1].size, c.expected.size) << c.what;
    }
}

TEST(PLMWebDAVTextTest, TheRootHasNoParentEntry)
{
    const PLMConnection connection = webDAV(QStringLiteral("127.0.0.1/dav"));
    const QByteArray body = "<multistatus xmlns='DAV:'><response><href>/dav/</href></response>"
                            "<response><href>/dav/f</href></response></multistatus>";
    const PLMResult<PLMItemList> items = PLMParseWebDAVListing(body, connection, QStringLiteral("/"));
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->first()->name, QStringLiteral("f"));
}

TEST(PLMWebDAVTextTest, AnswersThatAreNotSafeXMLFail)
{
    const PLMConnection connection = webDAV(QStringLiteral("127.0.0.1"));
    for (const QByteArray &body : {QByteArray(), QByteArray("<multistatus><response>"), QByteArray("not xml")}) {
        const PLMResult<PLMItemList> items = PLMParseWebDAVListing(body, connection, QStringLiteral("/"));
        EXPECT_FALSE(items.ok()) << body.constData();
    }
    // An external entity is neither fetched nor read.
    const QByteArray external = R"(<?xml version="1.0"?>
<!DOCTYPE multistatus [<!ENTITY leak SYSTEM "file:///etc/passwd">]>
<multistatus xmlns="DAV:"><response><href>/f</href><propstat><prop>
<displayname>&leak;</displayname></prop></propstat></response></multistatus>)";
    const PLMResult<PLMItemList> items = PLMParseWebDAVListing(external, connection, QStringLiteral("/"));
    if (items.ok()) {
        for (const PLMItemRef &item : *items)
            EXPECT_FALSE(item->name.contains(QStringLiteral("root:"))) << item->name.toStdString();
    }
}

} // namespace
