// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMS3.h"
#include "connections/PLMConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The path is taken as already percent-encoded, unlike the plain paths that listings and uploads
// are given elsewhere, so the tables below can spell out the encoding they test.
QUrl location(const char *path)
{
    return QUrl(QStringLiteral("plm-connection://ID") + QString::fromUtf8(path));
}

// Carries no secret key, which address and region do not need; the signature test adds one itself.
// An empty endpoint selects the Amazon hosts.
PLMConnection s3(const char *endpoint, bool secure, bool pathStyle, const char *bucket = "photos")
{
    PLMConnection connection = PLMConnection::connectionWithProvider(QLatin1String(PLMConnectionProviderAmazonS3));
    connection.endpoint = QString::fromUtf8(endpoint);
    connection.secure = secure;
    connection.pathStyle = pathStyle;
    connection.bucket = QString::fromUtf8(bucket);
    connection.accessKey = QStringLiteral("AKIDEXAMPLE");
    return connection;
}

// Neither sorts nor leaves anything out, so comparisons with its result also check the order of
// the items.
QStringList names(const PLMItemList &items)
{
    QStringList result;
    for (const PLMItemRef &item : items) {
        result.append(QStringLiteral("%1%2").arg(item->name, item->isDirectory() ? QStringLiteral("/") : QString()));
    }
    return result;
}

TEST(PLMS3KeysTest, LocationsGiveTheKeysEachRequestNeeds)
{
    // The "object" column serves downloads and uploads alike, since both are expected to give the
    // same key.
    struct Case {
        const char *path;
        const char *object;
        const char *deleteFile;
        const char *deleteFolder;
    };
    // Leading slashes never reach the key. Deleting as a folder adds a slash only where one is
    // missing, so "/photos" and "/photos/" both give "photos/", while the root stays empty instead
    // of becoming "/". A plus sign is an ordinary character in a path, not a space.
    const Case cases[] = {
        {"/", "", "", ""},
        {"", "", "", ""},
        {"/photos/", "photos/", "photos/", "photos/"},
        {"/photos", "photos", "photos", "photos/"},
        {"//a", "a", "a", "a/"},
        {"/dir%20one/file+1.txt", "dir one/file+1.txt", "dir one/file+1.txt", "dir one/file+1.txt/"},
        // "∅" names an empty segment; a name of only that mark loses one.
        {"/dbl/%E2%88%85/b.txt", "dbl//b.txt", "dbl//b.txt", "dbl//b.txt/"},
        {"/dbl/%E2%88%85/", "dbl//", "dbl//", "dbl//"},
        {"/dbl/%E2%88%85%E2%88%85", "dbl/\xE2\x88\x85", "dbl/\xE2\x88\x85", "dbl/\xE2\x88\x85/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url = location(c.path);
        EXPECT_EQ(PLMS3ObjectKeyForURL(url), QString::fromUtf8(c.object));
        EXPECT_EQ(PLMS3UploadKeyForURL(url), QString::fromUtf8(c.object));
        EXPECT_EQ(PLMS3DeleteKeyForURL(url, false), QString::fromUtf8(c.deleteFile));
        EXPECT_EQ(PLMS3DeleteKeyForURL(url, true), QString::fromUtf8(c.deleteFolder));
    }

    // The shadow is an object with the folder's key minus its slash. "photos" has no slash to lose
    // and "/" would leave an empty key, so neither has one.
    EXPECT_EQ(PLMS3ShadowObjectKeyForDirectoryKey(QStringLiteral("photos/")), QStringLiteral("photos"));
    for (const char *none : {"/", "photos", ""}) {
        EXPECT_EQ(PLMS3ShadowObjectKeyForDirectoryKey(QString::fromUtf8(none)), std::nullopt) << none;
    }

    const QString prefix = QStringLiteral("photos/");
    // Folders already found under the prefix. "photos/sub" is hidden below because "photos/sub/"
    // is in this set.
    const QSet<QString> folders{QStringLiteral("photos/sub/")};
    struct Shown {
        const char *key;
        bool shown;
    };
    // Hidden are the prefix itself, an empty key, a key ending in a slash and the shadow of a
    // known folder; that leaves "photos/a.jpg".
    const Shown shown[] = {
        {"photos/", false}, {"", false}, {"photos/x/", false}, {"photos/a.jpg", true}, {"photos/sub", false},
    };
    for (const Shown &c : shown) {
        EXPECT_EQ(PLMS3ObjectKeyShouldAppearInList(QString::fromUtf8(c.key), prefix, folders), c.shown) << c.key;
    }
}

TEST(PLMS3AddressTest, EncodingRegionAndAddressing)
{
    // The general form also encodes the slash, as a query value needs, while the path form keeps
    // slashes as separators, doubled and trailing ones included. Encoding works on UTF-8 bytes, so
    // "é" becomes the two bytes C3 and A9.
    EXPECT_EQ(PLMS3PercentEncode(QStringLiteral("a b/c~d")), QStringLiteral("a%20b%2Fc~d"));
    EXPECT_EQ(PLMS3PercentEncode(QStringLiteral("é")), QStringLiteral("%C3%A9"));
    EXPECT_EQ(PLMS3PathEncode(QStringLiteral("dir one/file+1.txt")), QStringLiteral("dir%20one/file%2B1.txt"));
    EXPECT_EQ(PLMS3PathEncode(QStringLiteral("a//b/")), QStringLiteral("a//b/"));

    struct Region {
        const char *endpoint;
        const char *region;
    };
    // The region is read from an Amazon host name, with either a dot or a dash after "s3". Other
    // hosts, and Amazon hosts that name no region, get us-east-1.
    const Region regions[] = {
        {"", "us-east-1"},
        {"https://s3.amazonaws.com", "us-east-1"},
        {"s3.eu-west-2.amazonaws.com", "eu-west-2"},
        {"https://s3-ap-south-1.amazonaws.com", "ap-south-1"},
        {"https://minio.example.org:9000", "us-east-1"},
    };
    for (const Region &c : regions) {
        EXPECT_EQ(PLMS3RegionForConnection(s3(c.endpoint, true, false)), QString::fromUtf8(c.region)) << c.endpoint;
    }

    struct Address {
        const char *endpoint;
        bool secure;
        bool pathStyle;
        const char *objectURL; // of the key "dir one/é+1.txt"
        const char *publicURL; // of the location path "/a b/"
    };
    // Virtual-hosted style puts the bucket in front of the host, path style puts it first in the
    // path. The public URL loses the trailing slash of "/a b/". In the last row port 443
    // disappears as well, being the default for HTTPS.
    const Address addresses[] = {
        {"", true, false, "https://photos.s3.amazonaws.com/dir%20one/%C3%A9%2B1.txt",
         "https://photos.s3.amazonaws.com/a%20b"},
        {"localhost:9000", false, true, "http://localhost:9000/photos/dir%20one/%C3%A9%2B1.txt",
         "http://localhost:9000/photos/a%20b"},
        // The flag gives the scheme; the endpoint's path never counts.
        {"http://store.example:443/base", true, false, "https://photos.store.example/dir%20one/%C3%A9%2B1.txt",
         "https://photos.store.example/a%20b"},
    };
    for (const Address &c : addresses) {
        SCOPED_TRACE(c.endpoint);
        const PLMConnection connection = s3(c.endpoint, c.secure, c.pathStyle);
        // Compared fully encoded, because the default text form of a QUrl would show some escapes
        // decoded.
        EXPECT_EQ(PLMS3ObjectURL(connection, QStringLiteral("dir one/é+1.txt")).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.objectURL));
        EXPECT_EQ(PLMS3PublicURL(connection, QStringLiteral("/a b/")).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.publicURL));
    }
    // The parameters stand in order of name, as the signature's canonical form demands, and an
    // empty prefix is still written out. The token's plus sign must be encoded, or a server could
    // read it as a space.
    EXPECT_EQ(PLMS3ListingQuery(QString()), QStringLiteral("delimiter=%2F&list-type=2&prefix="));
    EXPECT_EQ(PLMS3ListingQuery(QStringLiteral("a b/"), QStringLiteral("tok+/=")),
              QStringLiteral("continuation-token=tok%2B%2F%3D&delimiter=%2F&list-type=2&prefix=a%20b%2F"));
}

// The signature equals botocore's for the same request at the same instant.
TEST(PLMS3SignatureTest, AuthorizationMatchesBotocore)
{
    // A null key makes the case a listing, and only then are the prefix and the token used.
    struct Case {
        const char *method;
        const char *endpoint;
        bool pathStyle;
        const char *key; // none: a listing
        const char *prefix;
        const char *token;
    };
    const Case cases[] = {
        {"GET", "", false, nullptr, "", ""},
        {"GET", "localhost:9000", true, nullptr, "dir one/", ""},
        {"GET", "s3.eu-west-2.amazonaws.com", false, nullptr, "é+/", "1/abc+=="},
        {"GET", "", false, "dir one/é+1.txt", "", ""},
        {"PUT", "localhost:9000", true, "a//b/c+d", "", ""},
        {"DELETE", "https://s3-ap-south-1.amazonaws.com", false, "folder/", "", ""},
    };
    const QDateTime now(QDate(2026, 12, 15), QTime(23, 59, 58), Qt::UTC);
    // One compact JSON object per line. Compact output contains no line breaks, so the newline is
    // enough to tell requests apart.
    QByteArray requests;
    QStringList ours;
    for (const Case &c : cases) {
        const PLMConnection connection = s3(c.endpoint, true, c.pathStyle);
        const PLMS3Address address = PLMS3AddressForConnection(connection);
        PLMS3SigningInput input;
        input.method = c.method;
        input.host = address.host;
        // An object request leaves the canonical query at its default; a listing carries its
        // prefix and token there.
        if (c.key) {
            input.encodedPath = PLMS3ObjectPath(connection, QString::fromUtf8(c.key));
        } else {
            input.encodedPath = PLMS3ListingPath(connection);
            input.canonicalQuery = PLMS3ListingQuery(QString::fromUtf8(c.prefix), QString::fromUtf8(c.token));
        }
        input.accessKey = connection.accessKey;
        input.secretKey = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
        input.region = PLMS3RegionForConnection(connection);
        // The signature covers the time, so both sides must work from one fixed instant, not from
        // the clock.
        input.now = now;
        const auto headers = PLMS3SignedHeaders(input);
        // Has to be an ASSERT, since the entries are read by index below.
        ASSERT_EQ(headers.size(), 3);
        EXPECT_EQ(headers.at(0), (QPair<QByteArray, QByteArray>("x-amz-date", "20261215T235958Z")));
        // The payload is declared unsigned, so the cases need no body, not even the PUT.
        EXPECT_EQ(headers.at(1), (QPair<QByteArray, QByteArray>("x-amz-content-sha256", "UNSIGNED-PAYLOAD")));
        // The third header holds the signature; it is the one compared with the reference.
        ours.append(QString::fromUtf8(headers.at(2).second));
        // The URL is built from the same encoded path and query that were signed, so a difference
        // between what is signed and what is sent shows up as a mismatch.
        const QJsonObject request{
            {"method", QString::fromUtf8(c.method)},
            {"url", PLMS3RequestURL(address, input.encodedPath, input.canonicalQuery).toString(QUrl::FullyEncoded)},
            {"access", input.accessKey},
            {"secret", input.secretKey},
            {"region", input.region},
            {"time", QStringLiteral("20261215T235958Z")},
        };
        requests += QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }
    QProcess reference;
    // One process signs the whole batch. The script's path comes from the build as a macro.
    reference.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PLM_S3_SIGN_REFERENCE)});
    ASSERT_TRUE(reference.waitForStarted());
    reference.write(requests);
    // Closing the channel gives the script its end of input; a script that reads to the end would
    // otherwise wait until the timeout.
    reference.closeWriteChannel();
    ASSERT_TRUE(reference.waitForFinished(60000));
    ASSERT_EQ(reference.exitCode(), 0) << reference.readAllStandardError().toStdString();
    // The reference answers in the order of the requests, one line each. The empty part after the
    // last newline is dropped, as it would count as one answer too many.
    const QStringList theirs = QString::fromUtf8(reference.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(ours, theirs);
}

TEST(PLMS3ListingTest, AnswersBecomeItemsOfOneFolder)
{
    // Besides one ordinary file and folder, the answer holds the folder's own marker "trip/", the
    // object "trip/sub" beside the prefix "trip/sub/", and names made of two dots, which would
    // lead out of the folder.
    const QByteArray namespaced = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>photos</Name><Prefix>trip/</Prefix><IsTruncated>true</IsTruncated>
  <NextContinuationToken>next+/token</NextContinuationToken>
  <Contents><Key>trip/</Key><Size>0</Size></Contents>
  <Contents><Key>trip/a b.jpg</Key><LastModified>2026-03-04T05:06:07.000Z</LastModified><Size>1234</Size>
    <StorageClass>STANDARD</StorageClass></Contents>
  <Contents><Key>trip/sub</Key><Size>0</Size></Contents>
  <Contents><Key>trip/..</Key><Size>1</Size></Contents>
  <CommonPrefixes><Prefix>trip/sub/</Prefix></CommonPrefixes>
  <CommonPrefixes><Prefix>trip/../</Prefix></CommonPrefixes>
  <CommonPrefixes><Prefix>trip//</Prefix></CommonPrefixes>
</ListBucketResult>)";
    const PLMResult<PLMS3ListingPage> page = PLMS3ParseListing(namespaced, QStringLiteral("ID"), "trip/");
    ASSERT_TRUE(page.ok());
    // The marker, the shadow of "sub/" and the names that are no single
    // component are left out; the empty segment of "trip//" is the folder
    // "∅", whose location lists "trip//" again.
    EXPECT_EQ(names(page->items), (QStringList{"sub/", QStringLiteral("\u2205/"), "a b.jpg"}));
    EXPECT_EQ(page->items.at(1)->url.path(QUrl::FullyDecoded), QStringLiteral("/trip/\u2205/"));
    EXPECT_EQ(PLMS3FolderPrefixForURL(page->items.at(1)->url), QStringLiteral("trip//"));
    EXPECT_TRUE(page->truncated);
    // The token is kept as the server sent it; PLMS3ListingQuery encodes it when the next page is
    // asked for.
    EXPECT_EQ(page->nextContinuationToken, QStringLiteral("next+/token"));
    const PLMItemRef &file = page->items.at(2);
    EXPECT_EQ(file->url.path(QUrl::FullyDecoded), QStringLiteral("/trip/a b.jpg"));
    EXPECT_EQ(file->size, 1234u);
    EXPECT_EQ(file->modifiedDate, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_TRUE(page->items.at(0)->url.toString().endsWith(QStringLiteral("/trip/sub/")));

    // The same without a namespace; marker, shadow and prefix side by side
    // give one folder.
    const QByteArray plain = "<ListBucketResult><IsTruncated>false</IsTruncated>"
                             "<Contents><Key>photos/</Key><Size>0</Size></Contents>"
                             "<Contents><Key>photos</Key><Size>3</Size></Contents>"
                             "<CommonPrefixes><Prefix>photos/</Prefix></CommonPrefixes></ListBucketResult>";
    // An empty prefix lists the bucket's root. Here "photos/" is hidden for its trailing slash and
    // "photos" as the shadow of the common prefix, which leaves the one folder.
    const PLMResult<PLMS3ListingPage> root = PLMS3ParseListing(plain, QStringLiteral("ID"), QString());
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(names(root->items), QStringList{"photos/"});
    EXPECT_FALSE(root->truncated);

    // A document cut off in the middle, an empty one, and one that refers to a local file through
    // an entity. Each may either fail with the XML error or parse to no items.
    for (const QByteArray &broken :
         {QByteArray("<ListBucketResult><Contents>"), QByteArray(),
          QByteArray("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>")}) {
        const PLMResult<PLMS3ListingPage> result = PLMS3ParseListing(broken, QStringLiteral("ID"), QString());
        if (result.ok()) {
            // An external entity is never read.
            EXPECT_TRUE(result->items.isEmpty());
        } else {
            EXPECT_EQ(result.error().code(), PLMS3InvalidXMLError);
        }
    }
    // One byte above the limit is refused.
    EXPECT_FALSE(PLMS3ParseListing(QByteArray(PLMS3MaximumXMLSize + 1, ' '), QStringLiteral("ID"), QString()).ok());

    // The root has no parent. Elsewhere the last component is removed whether or not a slash
    // follows it: "/a/b/" leads to "/a", and "a", without a leading slash, leads to "/".
    EXPECT_EQ(PLMS3ParentEntry(QStringLiteral("ID"), QString()), std::nullopt);
    EXPECT_EQ(PLMS3ParentEntry(QStringLiteral("ID"), QStringLiteral("/a/b/")).value()->url.path(),
              QStringLiteral("/a"));
    EXPECT_EQ(PLMS3ParentEntry(QStringLiteral("ID"), QStringLiteral("a")).value()->url.path(), QStringLiteral("/"));
}

} // namespace
