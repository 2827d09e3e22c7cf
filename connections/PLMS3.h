// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

struct PLMConnection;

// The text of Amazon S3 and compatible stores: object keys of locations,
// addressing, AWS Signature Version 4 over an unsigned payload, and the
// ListObjectsV2 answer. Pure functions, callable on any thread; the requests
// themselves run on the HTTP session.

// The global endpoint, used when a connection names none.
inline constexpr char PLMS3DefaultEndpointHost[] = "s3.amazonaws.com";

// Codes of PLMErrorDomain.
inline constexpr qint64 PLMS3ListingCredentialsError = 510;
inline constexpr qint64 PLMS3ListingFailedError = 511;
inline constexpr qint64 PLMS3InvalidXMLError = 512;
inline constexpr qint64 PLMS3CredentialsError = 535;
inline constexpr qint64 PLMS3FolderDownloadError = 536;
inline constexpr qint64 PLMS3DownloadFailedError = 537;
inline constexpr qint64 PLMS3BucketRootDeleteError = 597;
inline constexpr qint64 PLMS3DeleteRequestError = 598;
inline constexpr qint64 PLMS3DeleteFailedError = 599;

// Keys may hold empty segments ("a//b.txt"), which no disk takes as a name
// and every path join or trim would lose. In locations and item names an
// empty segment is the name "∅" (U+2205); a segment made only of that mark
// gains one more, so that the mapping goes both ways without a clash.
inline constexpr QChar PLMS3EmptySegmentMark = QChar(0x2205);
QString PLMS3NameForKeySegment(const QString &segment);
QString PLMS3KeySegmentForName(const QString &name);
// The decoded location path of a key ("a//b" → "/a/∅/b"), a trailing "/"
// kept, and back (leading "/" dropped).
QString PLMS3PathForKey(const QString &key);
QString PLMS3KeyForPath(const QString &decodedPath);

// The object key of a location: its decoded path without leading "/"; a
// location whose text ends with "/" keeps one trailing "/" (a folder).
QString PLMS3ObjectKeyForURL(const QUrl &url);
// The listing prefix of a folder location: its key with one "/" ensured;
// empty for the bucket root.
QString PLMS3FolderPrefixForURL(const QUrl &folder);
QString PLMS3UploadKeyForURL(const QUrl &url);
// As the object key, with one "/" added for a folder (never to the root's
// empty key).
QString PLMS3DeleteKeyForURL(const QUrl &url, bool folder);
// A folder marker "a/" has the shadow object "a"; other keys have none.
std::optional<QString> PLMS3ShadowObjectKeyForDirectoryKey(const QString &key);
// Whether an object of a listing is shown as a file: not the folder's own
// marker or prefix, not a marker, not the shadow of a listed folder.
bool PLMS3ObjectKeyShouldAppearInList(const QString &key, const QString &prefix, const QSet<QString> &folderPrefixes);

// Every UTF-8 byte outside letters, digits and "-._~" as %XX ("/" too).
QString PLMS3PercentEncode(const QString &text);
// Each "/"-separated piece percent-encoded; the slashes stay.
QString PLMS3PathEncode(const QString &key);

// "us-east-1" unless the endpoint's host names a region ("s3.REGION." or
// "s3-REGION.").
QString PLMS3RegionForConnection(const PLMConnection &connection);

// Scheme ("https" when secure) and request host: "BUCKET.HOST" in
// virtual-hosted style, the service host in path style. The host and port of
// the typed endpoint are used; its own scheme and path never reach a request.
struct PLMS3Address {
    QString scheme;
    QString host;
};
PLMS3Address PLMS3AddressForConnection(const PLMConnection &connection);

// The encoded path of an object ("/KEY" or "/BUCKET/KEY") and of a listing
// ("/" or "/BUCKET").
QString PLMS3ObjectPath(const PLMConnection &connection, const QString &key);
QString PLMS3ListingPath(const PLMConnection &connection);
// A URL from parts already encoded, encoded no second time.
QUrl PLMS3RequestURL(const PLMS3Address &address, const QString &encodedPath, const QString &query = {});
QUrl PLMS3ObjectURL(const PLMConnection &connection, const QString &key);
// The unsigned address of a decoded location path, for share links.
QUrl PLMS3PublicURL(const PLMConnection &connection, const QString &decodedPath);

// The ListObjectsV2 query for a prefix, in the sorted order the signature
// needs; a continuation token joins in its place. Without the delimiter the
// answer holds every key below the prefix, at any depth.
QString PLMS3ListingQuery(const QString &prefix, const QString &continuationToken = {}, bool delimited = true);

QString PLMSHA256Hex(const QByteArray &data);
QByteArray PLMHMACSHA256Data(const QByteArray &key, const QByteArray &data);
QString PLMHMACSHA256Hex(const QByteArray &key, const QByteArray &data);

// The three headers of a signed request (x-amz-date, x-amz-content-sha256,
// Authorization), in that order. `encodedPath` and `canonicalQuery` are sent
// as they are.
struct PLMS3SigningInput {
    QByteArray method;
    QString host;
    QString encodedPath;
    QString canonicalQuery;
    QString accessKey;
    QString secretKey;
    QString region;
    QDateTime now;
};
QString PLMS3CanonicalRequest(const PLMS3SigningInput &input);
QList<QPair<QByteArray, QByteArray>> PLMS3SignedHeaders(const PLMS3SigningInput &input);

// One page of a listing answer. Names that are not single path components
// ("", ".", "..", holding NUL) are left out, so no item can name another
// folder than the one listed.
struct PLMS3ListingPage {
    PLMItemList items; // folders first, then objects; no parent entry
    bool truncated = false;
    QString nextContinuationToken;
};
// Answers above this size are refused unread.
inline constexpr qsizetype PLMS3MaximumXMLSize = 64 * 1024 * 1024;
// Elements are matched by local name, so answers with and without the S3
// namespace parse alike. No network, no external entities, no DTD.
PLMResult<PLMS3ListingPage> PLMS3ParseListing(const QByteArray &body, const QString &connectionIdentifier,
                                              const QString &prefix);
// The raw keys of one page, for deletions: nothing is left out.
struct PLMS3KeyPage {
    QStringList keys;
    bool truncated = false;
    QString nextContinuationToken;
};
PLMResult<PLMS3KeyPage> PLMS3ParseKeyListing(const QByteArray &body);

// The parent entry of a listed folder's location path ("a/b" → "/a"); none
// for the root.
std::optional<PLMItemRef> PLMS3ParentEntry(const QString &connectionIdentifier, const QString &folder);
