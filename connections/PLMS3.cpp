// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMS3.h"

#include "connections/PLMConnection.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "platform/PLMSafeName.h"

#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <tuple>

namespace {

// Maps object keys to paths and URLs, builds and signs S3 requests, and turns XML listings into
// items. An address, an encoded path and a query form the request URL, and the same host, path and
// query must go into PLMS3SigningInput, since the signature covers their exact text. Answers are
// parsed by libxml2 and read through XPath into pages that carry a continuation token for the next
// query. Empty key segments, which a path cannot show, are written with a mark on the way to a
// path and restored on the way back.
constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
// Signature Version 4 wants these names in lower case and sorted, and they must match the header
// lines that PLMS3CanonicalRequest writes, in the same order.
constexpr char kSignedHeaders[] = "host;x-amz-content-sha256;x-amz-date";

QString withoutLeadingSlashes(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u'/') {
        ++start;
    }
    return text.mid(start);
}

QString trimmedSlashes(const QString &text)
{
    QString result = withoutLeadingSlashes(text);
    while (result.endsWith(u'/')) {
        result.chop(1);
    }
    return result;
}

// True for empty text as well, since all_of holds for an empty range. PLMS3NameForKeySegment
// relies on this, and PLMS3KeySegmentForName has to rule the empty name out itself.
bool onlyEmptySegmentMarks(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == PLMS3EmptySegmentMark; });
}

// The last path component of a key or prefix, a trailing "/" not counted.
QString lastComponent(QString key)
{
    // Just one slash is dropped. "a/b/" gives "b", while "a//" gives an empty component, which the
    // callers turn into a marked name.
    if (key.endsWith(u'/')) {
        key.chop(1);
    }
    return key.mid(key.lastIndexOf(u'/') + 1);
}

QString formatUTC(const QDateTime &instant, const QString &pattern)
{
    // Patterns of digits only: no locale can change them.
    return instant.toUTC().toString(pattern);
}

struct XMLDocumentFree {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

XPathObject evaluate(xmlXPathContext *context, const char *expression, xmlNode *node)
{
    // Expressions that begin with "./" start from this node; those that begin with "/" or "//"
    // start from the document whatever the node is.
    context->node = node;
    return XPathObject(xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression), context));
}

QString stringValue(xmlNode *node)
{
    // xmlNodeGetContent returns a newly allocated copy, so it is freed once QString has taken the
    // text.
    xmlChar *content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char *>(content)) : QString();
    xmlFree(content);
    return text;
}

// The string value of the first node `expression` selects below `node`;
// none when it selects nothing.
std::optional<QString> firstString(xmlXPathContext *context, const char *expression, xmlNode *node)
{
    const XPathObject object = evaluate(context, expression, node);
    if (!object || !object->nodesetval || object->nodesetval->nodeNr == 0) {
        return std::nullopt;
    }
    return stringValue(object->nodesetval->nodeTab[0]);
}

// The nodes still belong to the document. Freeing the XPath object drops only its list, so the
// pointers stay good for as long as the document lives.
QList<xmlNode *> nodes(xmlXPathContext *context, const char *expression, xmlNode *node)
{
    QList<xmlNode *> found;
    const XPathObject object = evaluate(context, expression, node);
    if (object && object->nodesetval) {
        for (int i = 0; i < object->nodesetval->nodeNr; ++i) {
            found.append(object->nodesetval->nodeTab[i]);
        }
    }
    return found;
}

} // namespace

QString PLMS3NameForKeySegment(const QString &segment)
{
    // Adds one mark to a segment that is empty or made of marks alone. With M as the mark, ""
    // becomes "M" and "M" becomes "MM", so a real key segment "M" stays distinct from an empty
    // one.
    return onlyEmptySegmentMarks(segment) ? segment + PLMS3EmptySegmentMark : segment;
}

QString PLMS3KeySegmentForName(const QString &name)
{
    // Undoes PLMS3NameForKeySegment by taking one mark off: "M" becomes "" and "MM" becomes "M".
    // Other names pass through unchanged.
    return !name.isEmpty() && onlyEmptySegmentMarks(name) ? name.chopped(1) : name;
}

// The closing slash is set aside first, as the empty piece behind it is not a segment. With M as
// the mark, "a//b/" splits into "a", "" and "b" and gives "/a/M/b/".
QString PLMS3PathForKey(const QString &key)
{
    const bool folder = key.endsWith(u'/');
    QStringList segments = key.split(u'/');
    if (folder) {
        segments.removeLast();
    }
    for (QString &segment : segments) {
        segment = PLMS3NameForKeySegment(segment);
    }
    return u'/' + segments.join(u'/') + (folder ? QStringLiteral("/") : QString());
}

QString PLMS3KeyForPath(const QString &decodedPath)
{
    // Dropping leading slashes loses no empty first segment, because PLMS3PathForKey writes that
    // one as a mark: the key "/x" has the path "/M/x".
    QString path = withoutLeadingSlashes(decodedPath);
    const bool folder = path.endsWith(u'/');
    if (folder) {
        path.chop(1);
    }
    // The root path has the empty key, which callers use for the top of the bucket.
    if (path.isEmpty()) {
        return QString();
    }
    QStringList segments = path.split(u'/');
    for (QString &segment : segments) {
        segment = PLMS3KeySegmentForName(segment);
    }
    return segments.join(u'/') + (folder ? QStringLiteral("/") : QString());
}

QString PLMS3ObjectKeyForURL(const QUrl &url)
{
    QString key = PLMS3KeyForPath(url.path(QUrl::FullyDecoded));
    if (url.toString(QUrl::FullyEncoded).endsWith(u'/') && !key.isEmpty() && !key.endsWith(u'/')) {
        key.append(u'/');
    }
    return key;
}

QString PLMS3FolderPrefixForURL(const QUrl &folder)
{
    QString path = folder.path(QUrl::FullyDecoded);
    // A listing prefix has to end in "/", or the prefix "a" would also match "ab/c". The root
    // still comes out as an empty prefix.
    if (!path.endsWith(u'/')) {
        path.append(u'/');
    }
    return PLMS3KeyForPath(path);
}

QString PLMS3UploadKeyForURL(const QUrl &url)
{
    return PLMS3ObjectKeyForURL(url);
}

QString PLMS3DeleteKeyForURL(const QUrl &url, bool folder)
{
    QString key = PLMS3ObjectKeyForURL(url);
    // The caller knows the item is a folder even when its URL has no closing slash; "a" and "a/"
    // are different objects in S3. The empty key of the root is left alone.
    if (folder && !key.isEmpty() && !key.endsWith(u'/')) {
        key.append(u'/');
    }
    return key;
}

std::optional<QString> PLMS3ShadowObjectKeyForDirectoryKey(const QString &key)
{
    if (key.isEmpty() || !key.endsWith(u'/')) {
        return std::nullopt;
    }
    // For "a/b/" this is "a/b", the object that shares the folder's name. The key "/" leaves
    // nothing and so has none.
    const QString shadow = key.chopped(1);
    return shadow.isEmpty() ? std::nullopt : std::optional<QString>(shadow);
}

bool PLMS3ObjectKeyShouldAppearInList(const QString &key, const QString &prefix, const QSet<QString> &folderPrefixes)
{
    // Leaves out the listed prefix's own placeholder object, other keys that end in "/", and an
    // object whose name a folder already has: "a/b" is hidden when "a/b/" is among the folders.
    return !key.isEmpty() && key != prefix && !key.endsWith(u'/') && !folderPrefixes.contains(key + u'/');
}

QString PLMS3PercentEncode(const QString &text)
{
    // Everything except letters, digits and -._~ is encoded, "/" included, in upper-case hex.
    // Signature Version 4 prescribes this form, so a wider set of kept characters would break the
    // signatures.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

QString PLMS3PathEncode(const QString &key)
{
    // Slashes separate the pieces and stay as they are; only the text between them is encoded, so
    // "a b/c" becomes "a%20b/c".
    QStringList pieces = key.split(u'/');
    for (QString &piece : pieces) {
        piece = PLMS3PercentEncode(piece);
    }
    return pieces.join(u'/');
}

namespace {

// The typed endpoint as URL parts; a text without a scheme is read again
// with the connection's own.
QUrl parsedEndpoint(const PLMConnection &connection, const QString &scheme)
{
    const QString text = connection.endpoint.isEmpty()
        ? QStringLiteral("https://") + QLatin1String(PLMS3DefaultEndpointHost)
        : connection.endpoint;
    QUrl url(text, QUrl::TolerantMode);
    // "localhost:9000" is read as the scheme "localhost" with no host, and a bare host name is
    // read as a path. Both have an empty host and get a scheme put in front.
    if (url.host().isEmpty()) {
        url = QUrl(QStringLiteral("%1://%2").arg(scheme, text), QUrl::TolerantMode);
    }
    return url;
}

} // namespace

QString PLMS3RegionForConnection(const PLMConnection &connection)
{
    static const QString fallback = QStringLiteral("us-east-1");
    const QString text = connection.endpoint.toLower();
    if (text.isEmpty()) {
        return fallback;
    }
    // The default host is compared before the pattern runs, because the pattern would take the
    // label after "s3." for a region whatever it is.
    if (parsedEndpoint(connection, QStringLiteral("https")).host() == QLatin1String(PLMS3DefaultEndpointHost)) {
        return fallback;
    }
    // Accepts both "s3.eu-west-1." and "s3-eu-west-1." and captures "eu-west-1". The letters are
    // lower-case only, hence the toLower() above.
    static const QRegularExpression region(QStringLiteral("s3[.-]([a-z0-9-]+)\\."));
    const QRegularExpressionMatch match = region.match(text);
    return match.hasMatch() ? match.captured(1) : fallback;
}

PLMS3Address PLMS3AddressForConnection(const PLMConnection &connection)
{
    PLMS3Address address;
    // The scheme follows the connection's own setting; only the host and port are taken from the
    // typed endpoint, even if it names another scheme.
    address.scheme = connection.secure ? QStringLiteral("https") : QStringLiteral("http");
    const QUrl endpoint = parsedEndpoint(connection, address.scheme);
    QString serviceHost = endpoint.host();
    if (serviceHost.isEmpty()) {
        // A default port is left out, as HTTP clients leave it out of the Host header, and the
        // signed host must equal the one sent. With `secure` set, 443 is dropped and 9000 gives
        // "host:9000".
        serviceHost = QLatin1String(PLMS3DefaultEndpointHost);
    } else if (const int port = endpoint.port(); port > 0 && port != (connection.secure ? 443 : 80)) {
        // Compatible stores often listen on a port of their own.
        serviceHost += QStringLiteral(":%1").arg(port);
    }
    // Without path style the bucket becomes part of the host name. PLMS3ObjectPath and
    // PLMS3ListingPath test the same flag, so the bucket appears in either the host or the path.
    address.host = connection.pathStyle ? serviceHost : QStringLiteral("%1.%2").arg(connection.bucket, serviceHost);
    return address;
}

QString PLMS3ObjectPath(const PLMConnection &connection, const QString &key)
{
    if (connection.pathStyle) {
        return QStringLiteral("/%1/%2").arg(PLMS3PercentEncode(connection.bucket), PLMS3PathEncode(key));
    }
    return u'/' + PLMS3PathEncode(key);
}

QString PLMS3ListingPath(const PLMConnection &connection)
{
    return connection.pathStyle ? u'/' + PLMS3PercentEncode(connection.bucket) : QStringLiteral("/");
}

QUrl PLMS3RequestURL(const PLMS3Address &address, const QString &encodedPath, const QString &query)
{
    QString text = address.scheme + QStringLiteral("://") + address.host + encodedPath;
    if (!query.isEmpty()) {
        text += u'?' + query;
    }
    // The parts arrive encoded and hold ASCII only, so they are read as they stand; encoding them
    // again would turn "%20" into "%2520" and no longer match the signed path.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

QUrl PLMS3ObjectURL(const PLMConnection &connection, const QString &key)
{
    return PLMS3RequestURL(PLMS3AddressForConnection(connection), PLMS3ObjectPath(connection, key));
}

QUrl PLMS3PublicURL(const PLMConnection &connection, const QString &decodedPath)
{
    // Slashes at both ends of the key are dropped, so the path "/a/b/" gives the URL of "a/b".
    return PLMS3ObjectURL(connection, trimmedSlashes(PLMS3KeyForPath(decodedPath)));
}

QString PLMS3ListingQuery(const QString &prefix, const QString &continuationToken, bool delimited)
{
    // The parameters are added in the order of their names (continuation-token, delimiter,
    // list-type, prefix), since the signed query must be sorted. This lets the same string serve
    // for the URL and the signature.
    QString query;
    if (!continuationToken.isEmpty()) {
        query = QStringLiteral("continuation-token=%1&").arg(PLMS3PercentEncode(continuationToken));
    }
    if (delimited) {
        query += QStringLiteral("delimiter=%2F&");
    }
    return query + QStringLiteral("list-type=2&prefix=") + PLMS3PercentEncode(prefix);
}

QString PLMSHA256Hex(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest sets `length` to 32 for SHA-256; the buffer is sized for the longest digest
    // OpenSSL has.
    EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QByteArray PLMHMACSHA256Data(const QByteArray &key, const QByteArray &data)
{
    // Returns the raw 32 bytes, not hex, because PLMS3SignedHeaders uses each result as the key of
    // the next step.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
         size_t(data.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QString PLMHMACSHA256Hex(const QByteArray &key, const QByteArray &data)
{
    return QString::fromLatin1(PLMHMACSHA256Data(key, data).toHex());
}

namespace {

QString requestTime(const PLMS3SigningInput &input)
{
    // For 7:08:09 UTC on 6 May 2024 this gives "20240506T070809Z". The value depends on
    // `input.now` alone, so the header and the signed text agree.
    return formatUTC(input.now, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace

QString PLMS3CanonicalRequest(const PLMS3SigningInput &input)
{
    // The payload line holds a fixed word in place of a body hash, so the body can be sent without
    // being read for signing first.
    const QString canonicalHeaders = QStringLiteral("host:%1\nx-amz-content-sha256:%2\nx-amz-date:%3\n")
                                         .arg(input.host, QLatin1String(kUnsignedPayload), requestTime(input));
    // The header block already ends in a line feed, and the next one makes the empty line that the
    // format requires before the signed names. Dropping either changes the hash, and the server
    // would refuse the request.
    return QString::fromLatin1(input.method) + u'\n' + input.encodedPath + u'\n' + input.canonicalQuery + u'\n'
        + canonicalHeaders + u'\n' + QLatin1String(kSignedHeaders) + u'\n' + QLatin1String(kUnsignedPayload);
}

QList<QPair<QByteArray, QByteArray>> PLMS3SignedHeaders(const PLMS3SigningInput &input)
{
    const QString time = requestTime(input);
    // Taken from the same instant as `time`, because the date in the scope must be the day of
    // x-amz-date even around midnight UTC.
    const QString date = formatUTC(input.now, QStringLiteral("yyyyMMdd"));
    const QString scope = QStringLiteral("%1/%2/s3/aws4_request").arg(date, input.region);
    const QString stringToSign = QStringLiteral("AWS4-HMAC-SHA256\n%1\n%2\n%3")
                                     .arg(time, scope, PLMSHA256Hex(PLMS3CanonicalRequest(input).toUtf8()));
    // The signing key is derived in four steps: date, region, service, then the closing word. The
    // order is fixed by the scheme, and `scope` must name the same date and region.
    QByteArray key = PLMHMACSHA256Data("AWS4" + input.secretKey.toUtf8(), date.toUtf8());
    key = PLMHMACSHA256Data(key, input.region.toUtf8());
    key = PLMHMACSHA256Data(key, "s3");
    key = PLMHMACSHA256Data(key, "aws4_request");
    const QString signature = PLMHMACSHA256Hex(key, stringToSign.toUtf8());
    const QString authorization = QStringLiteral("AWS4-HMAC-SHA256 Credential=%1/%2, SignedHeaders=%3, Signature=%4")
                                      .arg(input.accessKey, scope, QLatin1String(kSignedHeaders), signature);
    // The host is signed but not returned here; the HTTP library sends it from the URL, so
    // `input.host` has to be the host of that URL, with its port if it names one.
    return {
        {"x-amz-date", time.toLatin1()},
        {"x-amz-content-sha256", kUnsignedPayload},
        {"Authorization", authorization.toUtf8()},
    };
}

std::optional<PLMItemRef> PLMS3ParentEntry(const QString &connectionIdentifier, const QString &folder)
{
    const QString trimmed = trimmedSlashes(folder);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // "/a/b/" is trimmed to "a/b" and has the parent "/a"; "a" has no slash and goes to the root.
    // The root itself has returned above without an entry.
    const QString parent = slash < 0 ? QStringLiteral("/") : u'/' + trimmed.left(slash);
    return PLMItem::itemWithName(QStringLiteral(".."), PLMRemoteLocationURL(connectionIdentifier, parent),
                                 PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"));
}

namespace {

// Members are destroyed in reverse order, so the XPath context goes before the document it refers
// to. `root` is owned by the document and must not be freed. Moving the struct leaves the
// pointed-to objects in place, so `root` stays valid.
struct ParsedAnswer {
    std::unique_ptr<xmlDoc, XMLDocumentFree> document;
    std::unique_ptr<xmlXPathContext, XPathContextFree> context;
    xmlNode *root = nullptr;
};

PLMErrorValue invalidXML()
{
    return PLMError(PLMS3InvalidXMLError, QStringLiteral("Invalid S3 XML response."));
}

std::optional<ParsedAnswer> parseAnswer(const QByteArray &body)
{
    // Checked before the size is cast to int for libxml2 below, so the limit has to stay within
    // the range of int.
    if (body.size() > PLMS3MaximumXMLSize) {
        return std::nullopt;
    }
    // No network, no entity expansion, no DTD: an answer is data, nothing
    // it names is fetched.
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr) {
        return std::nullopt;
    }
    ParsedAnswer answer;
    answer.document.reset(xmlCtxtReadMemory(parser, body.constData(), int(body.size()), "s3.xml", nullptr,
                                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // The parsed document does not depend on its parser context, which can be freed at once,
    // whether or not parsing worked.
    xmlFreeParserCtxt(parser);
    // Malformed XML gives no document, as recovery is not switched on, and the caller reports it
    // as an invalid answer.
    if (!answer.document || (answer.root = xmlDocGetRootElement(answer.document.get())) == nullptr) {
        return std::nullopt;
    }
    answer.context.reset(xmlXPathNewContext(answer.document.get()));
    if (!answer.context) {
        return std::nullopt;
    }
    return answer;
}

// IsTruncated and NextContinuationToken of the answer.
std::pair<bool, QString> continuation(xmlXPathContext *context, xmlNode *root)
{
    // local-name() ignores the namespace S3 puts on its elements, which a plain element name in
    // XPath would fail to match. A missing element counts as not truncated.
    const bool truncated
        = firstString(context, "/*[local-name()='ListBucketResult']/*[local-name()='IsTruncated']", root)
              .value_or(QString())
              .trimmed()
        == QLatin1String("true");
    return {truncated,
            firstString(context, "/*[local-name()='ListBucketResult']/*[local-name()='NextContinuationToken']", root)
                .value_or(QString())};
}

} // namespace

PLMResult<PLMS3KeyPage> PLMS3ParseKeyListing(const QByteArray &body)
{
    const std::optional<ParsedAnswer> answer = parseAnswer(body);
    if (!answer) {
        return invalidXML();
    }
    PLMS3KeyPage page;
    // Keys are taken as they come, folder placeholders that end in "/" included; only empty ones
    // are dropped. A valid answer without any keys is an empty page, not an error.
    for (xmlNode *node :
         nodes(answer->context.get(), "//*[local-name()='Contents']/*[local-name()='Key']", answer->root)) {
        const QString key = stringValue(node);
        if (!key.isEmpty()) {
            page.keys.append(key);
        }
    }
    std::tie(page.truncated, page.nextContinuationToken) = continuation(answer->context.get(), answer->root);
    return page;
}

PLMResult<PLMS3ListingPage> PLMS3ParseListing(const QByteArray &body, const QString &connectionIdentifier,
                                              const QString &prefix)
{
    const std::optional<ParsedAnswer> answer = parseAnswer(body);
    if (!answer) {
        return invalidXML();
    }
    xmlXPathContext *context = answer->context.get();
    xmlNode *root = answer->root;

    PLMS3ListingPage page;
    QSet<QString> folderPrefixes;
    // Folders are read before objects, because the object filter below needs the complete set of
    // folder prefixes.
    for (xmlNode *node : nodes(context, "//*[local-name()='CommonPrefixes']/*[local-name()='Prefix']", root)) {
        // With the prefix "a/", "a/b/" passes: the first slash from position 2 is at 3, its last
        // character. "a/b/c/" also has a slash at 3 but ends at 5, and "a/" itself has none from 2
        // on, so both are skipped.
        const QString folderPrefix = stringValue(node);
        // Only prefixes one level below the listed one name its folders.
        if (!folderPrefix.startsWith(prefix) || !folderPrefix.endsWith(u'/')
            || folderPrefix.indexOf(u'/', prefix.size()) != folderPrefix.size() - 1) {
            continue;
        }
        const QString name = PLMS3NameForKeySegment(lastComponent(folderPrefix));
        // Names come from the server, so they are checked in the form the item would show. A
        // refused prefix is not recorded as a folder either.
        if (!PLMIsSafeFileName(name)) {
            continue;
        }
        folderPrefixes.insert(folderPrefix);
        const QString path = PLMS3PathForKey(folderPrefix);
        page.items.append(PLMItem::itemWithName(name, PLMRemoteLocationURL(connectionIdentifier, path),
                                                PLMItemKindFolder, 0, {}, {}, QStringLiteral("S3 prefix")));
    }
    for (xmlNode *node : nodes(context, "//*[local-name()='Contents']", root)) {
        const QString key = firstString(context, "./*[local-name()='Key']", node).value_or(QString());
        // An entry without a Key element arrives as an empty key and is turned away here as well.
        if (!PLMS3ObjectKeyShouldAppearInList(key, prefix, folderPrefixes)) {
            continue;
        }
        const QString name = PLMS3NameForKeySegment(lastComponent(key));
        if (!PLMIsSafeFileName(name)) {
            continue;
        }
        // A missing or unreadable size becomes 0, and a missing date gives an invalid QDateTime;
        // the object is listed all the same.
        const quint64 size = firstString(context, "./*[local-name()='Size']", node).value_or(QString()).toULongLong();
        // The 'Z' makes it UTC, whatever the local zone does that day.
        const QDateTime modified = QDateTime::fromString(
            firstString(context, "./*[local-name()='LastModified']", node).value_or(QString()), Qt::ISODateWithMs);
        page.items.append(PLMItem::itemWithName(name, PLMRemoteLocationURL(connectionIdentifier, PLMS3PathForKey(key)),
                                                PLMItemKindFile, size, modified, {}, QStringLiteral("S3 object")));
    }
    // The items form one page only. While `truncated` is set, the token belongs in the next
    // PLMS3ListingQuery with the same prefix.
    std::tie(page.truncated, page.nextContinuationToken) = continuation(context, root);
    return page;
}
