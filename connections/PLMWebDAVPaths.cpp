// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMWebDAVPaths.h"

#include "connections/PLMConnection.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"

#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Turns a connection record and a remote path into an encoded request URL, and a multistatus body
// back into folder items. Both directions share one base path, decoded and ending in "/":
// PLMWebDAVRequestURL puts it in front of a remote path, and PLMParseWebDAVListing takes it off
// each accepted href. A listing is read in two stages. MultistatusReader first collects raw text
// per response in one SAX pass, then PLMParseWebDAVListing resolves, decodes and checks each href
// before it builds an item. Apart from libxml2's one-time initialisation, parse state lives in
// objects local to the call.
constexpr qint64 kInvalidResponseError = 592;
// Errors under this domain carry libxml2's own numeric codes. When the parser has no message to
// give, 592 from PLMError is used instead.
constexpr char kXMLErrorDomain[] = "NSXMLParserErrorDomain";

// One deleter overloaded for both libxml2 types, so XMLPointer frees each with its matching
// function.
struct XMLFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
template<typename T>
using XMLPointer = std::unique_ptr<T, XMLFree>;

// The initialiser of a function-local static runs once even when several threads arrive together;
// the others wait until it has finished.
void initialiseParserOnce()
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

// Reads digits up to the first other character: "1234 bytes" gives 1234, and "-5" or an empty text
// gives 0. A number too large for 64 bits also gives 0 rather than a wrapped value.
quint64 leadingNumber(const QByteArray &text)
{
    quint64 value = 0;
    for (const char c : text.trimmed()) {
        if (c < '0' || c > '9')
            break;
        const quint64 digit = quint64(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, digit 5 still fits and gives the maximum, while digit 6 lowers the
        // limit to 1844674407370955160 and returns 0.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". The root gives an empty string, and a
// path without "/" comes back whole, because lastIndexOf then returns -1.
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// A name that can stand for one item in one folder.
bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// A path whose components could step out of where the server put the item.
bool hasUnsafeComponent(const QString &path)
{
    if (path.contains(QChar(0)))
        return true;
    // Components are compared whole, so a name such as "..a" passes. Empty parts from doubled
    // slashes are ignored.
    for (const QStringView component : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"." || component == u"..")
            return true;
    }
    return false;
}

// An absolute path in the URL's path characters with well-formed escapes:
// what a URL parser would give back unchanged, up to decoding.
bool isPlainAbsolutePath(const QByteArray &href)
{
    // A leading "//" introduces a host, not a path, so such an href has to go through the URL
    // parser.
    if (!href.startsWith('/') || href.startsWith("//"))
        return false;
    for (qsizetype i = 0; i < href.size(); ++i) {
        const char c = href.at(i);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            continue;
        if (c == '%') {
            // The bounds test comes first, so an escape cut short at the end, such as "%4", is
            // refused without reading past the array.
            if (i + 2 >= href.size() || !std::isxdigit(uchar(href.at(i + 1))) || !std::isxdigit(uchar(href.at(i + 2))))
                return false;
            i += 2;
            continue;
        }
        // strchr also matches the terminating NUL of its string, so a zero byte needs its own
        // test. "?", "#" and bytes above ASCII are not in the set and send the href to the URL
        // parser.
        if (!std::strchr("-._~!$&'()*+,;=:@/", c) || c == 0)
            return false;
    }
    return true;
}

// The pane path of an href under `basePath` (PLMWebDAVPanePathForHref).
QString panePathBelow(const QByteArray &href, const QString &basePath)
{
    if (href.isEmpty())
        return QStringLiteral("/");
    QString path;
    if (isPlainAbsolutePath(href)) {
        // The common case, without a URL parse per entry.
        path = QUrl::fromPercentEncoding(href);
    } else {
        const QUrl reference(QString::fromUtf8(href), QUrl::TolerantMode);
        if (reference.isValid() && !reference.path().isEmpty())
            path = QUrl::fromPercentEncoding(reference.path(QUrl::FullyEncoded).toUtf8());
        else
            path = QUrl::fromPercentEncoding(href);
    }
    // basePath ends in "/", so the cut falls between components: under "/dav/" the path "/dav/a b"
    // becomes "/a b", while "/davx/a" is left alone.
    if (basePath != u"/" && path.startsWith(basePath))
        path = QLatin1Char('/') + path.mid(basePath.size());
    return PLMWebDAVNormalizedPath(path, PLMWebDAVTrailingSlash::Keep);
}

// Fills in the scheme's default port, so that a port written out as 443 equals an https URL
// without one.
int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The decoded path an href names on the server `folderURL` was asked on;
// none when it names another server (host or port) or cannot be read. A
// relative href is read against the folder it lists.
std::optional<QString> serverPathOfHref(const QByteArray &href, const QUrl &folderURL)
{
    if (isPlainAbsolutePath(href))
        return QUrl::fromPercentEncoding(href);
    const QUrl reference(QString::fromUtf8(href), QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    // Resolving replaces whatever follows the last "/" of the folder's path, so folderURL must end
    // in "/". "a.txt" against a folder path "/dav/docs/" gives "/dav/docs/a.txt".
    const QUrl resolved = folderURL.resolved(reference);
    const QString scheme = resolved.scheme().toLower();
    // Servers behind a TLS proxy often write "http:" hrefs without a port:
    // only a port written out names another server.
    if ((scheme != u"http" && scheme != u"https") || resolved.host().compare(folderURL.host(), Qt::CaseInsensitive) != 0
        || (resolved.port() != -1 && effectivePort(resolved) != effectivePort(folderURL)))
        return std::nullopt;
    // The path is taken fully encoded and decoded here once. An escaped percent sign, as in
    // "a%2541", therefore ends as "a%41" and not as "aA".
    return QUrl::fromPercentEncoding(resolved.path(QUrl::FullyEncoded).toUtf8());
}

// Copies the code and message out of the context, which owns the error, so the result outlives the
// parser. Falls back to 592 when there is no error or no message.
PLMErrorValue parserError(xmlParserCtxt *context)
{
    const xmlError *error = context ? xmlCtxtGetLastError(context) : nullptr;
    if (!error || !error->message)
        return PLMError(kInvalidResponseError, QStringLiteral("Invalid WebDAV response."));
    return PLMErrorValue(QString::fromLatin1(kXMLErrorDomain), error->code,
                         QString::fromUtf8(error->message).trimmed());
}

// What a listing reads of one <response>: its first href child and the first
// of each property below it, as the string values a DOM would give.
struct ResponseText {
    QByteArray href;
    QByteArray displayName;
    QByteArray contentLength;
    QByteArray lastModified;
    bool collection = false;
};

enum class Field : quint8 { Href, DisplayName, ContentLength, LastModified };
// Sizes Open::claimed, which is indexed by the Field value. A new Field needs this raised too, or
// the index runs past the array.
constexpr int kFieldCount = 4;

// A SAX reader of a multistatus answer by local names. It keeps no tree:
// only the text of the few elements a listing reads, which is what made
// large folders slow to parse into a document first.
class MultistatusReader
{
public:
    static PLMResult<std::vector<ResponseText>> read(const QByteArray &body)
    {
        initialiseParserOnce();
        // An empty body gets libxml2's code for an empty document instead of the general 592.
        if (body.isEmpty())
            return PLMErrorValue(QString::fromLatin1(kXMLErrorDomain), XML_ERR_DOCUMENT_EMPTY,
                                 QStringLiteral("Document is empty"));
        XMLPointer<xmlParserCtxt> parser(xmlCreateMemoryParserCtxt(body.constData(), int(body.size())));
        if (!parser)
            return PLMError(kInvalidResponseError, QStringLiteral("Invalid WebDAV response."));
        // No network, no external entities substituted, no DTD loaded.
        xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        MultistatusReader reader;
        // Only these handlers are replaced; the default start of the document still runs. Text,
        // CDATA and ignorable whitespace share one handler, so adjacent pieces join into one run.
        xmlSAXHandler *sax = parser->sax;
        sax->startElementNs = &MultistatusReader::startElement;
        sax->endElementNs = &MultistatusReader::endElement;
        sax->characters = &MultistatusReader::text;
        sax->cdataBlock = &MultistatusReader::text;
        sax->ignorableWhitespace = &MultistatusReader::text;
        // Entity references add nothing; entities are never expanded.
        sax->reference = nullptr;
        sax->comment = nullptr;
        sax->processingInstruction = nullptr;
        // The callbacks are static and find the reader through this pointer, so it must be set
        // before parsing starts. The reader is a local that outlives the xmlParseDocument call.
        parser->_private = &reader;
        xmlParseDocument(parser.get());
        // The SAX defaults left a document node; nothing hangs below it.
        XMLPointer<xmlDoc> document(std::exchange(parser->myDoc, nullptr));
        // Responses gathered before a syntax error are thrown away: a body cut off halfway yields
        // an error, not a shorter listing.
        if (!parser->wellFormed)
            return parserError(parser.get());
        return std::move(reader.m_responses);
    }

private:
    // A response element whose end has not been reached. It holds an index rather than a pointer
    // because m_responses may reallocate as it grows. `claimed` marks the fields already found, so
    // a later element of the same name, even after an empty one, adds nothing.
    struct Open {
        size_t index;
        int depth;
        std::array<bool, kFieldCount> claimed{};
    };
    // Sends text to one field of one response until the element at `depth` ends. Text in nested
    // elements is included, as in a DOM string value.
    struct Collector {
        size_t index;
        Field field;
        int depth;
    };
    // Blank text between elements is dropped as XML_PARSE_NOBLANKS drops it
    // from a document: kept only as an element's sole content or after text.
    struct Element {
        bool hasChild = false;
        bool startsWithText = false;
    };

    // Null in a context libxml2 makes of its own (an entity's content).
    static MultistatusReader *of(void *context)
    {
        return static_cast<MultistatusReader *>(static_cast<xmlParserCtxt *>(context)->_private);
    }

    static bool named(const xmlChar *localName, const char *name)
    {
        return std::strcmp(reinterpret_cast<const char *>(localName), name) == 0;
    }

    static void startElement(void *context, const xmlChar *localName, const xmlChar *, const xmlChar *, int,
                             const xmlChar **, int, int, const xmlChar **)
    {
        if (MultistatusReader *reader = of(context))
            reader->started(localName);
    }

    static void endElement(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        if (MultistatusReader *reader = of(context))
            reader->ended();
    }

    static void text(void *context, const xmlChar *characters, int length)
    {
        if (MultistatusReader *reader = of(context))
            reader->addText(reinterpret_cast<const char *>(characters), length);
    }

    // The pending text belongs to the parent, so it is flushed before the parent is marked as
    // having a child and before new collectors exist. Depth and m_elements are updated even
    // outside a response, because ended() undoes both for every element.
    void started(const xmlChar *localName)
    {
        flushRun(true);
        if (!m_elements.empty())
            m_elements.back().hasChild = true;
        m_elements.push_back({});
        ++m_depth;
        if (m_open.empty() && !named(localName, "response"))
            return;
        std::optional<Field> field;
        if (named(localName, "href"))
            field = Field::Href;
        else if (named(localName, "displayname"))
            field = Field::DisplayName;
        else if (named(localName, "getcontentlength"))
            field = Field::ContentLength;
        else if (named(localName, "getlastmodified"))
            field = Field::LastModified;
        const bool collection = named(localName, "collection");
        // Responses may nest, so one element can serve several open ones. Each has its own claims
        // and gets its own collector.
        for (Open &open : m_open) {
            if (collection)
                m_responses[open.index].collection = true;
            // The href is the response's own child; properties lie anywhere below.
            if (!field || (field == Field::Href && m_depth != open.depth + 1))
                continue;
            bool &claimed = open.claimed[size_t(*field)];
            if (!claimed) {
                claimed = true;
                m_collectors.push_back({open.index, *field, m_depth});
            }
        }
        if (named(localName, "response")) {
            // The size before emplace_back is the index the new response will get: 0 for the
            // first.
            m_open.push_back({m_responses.size(), m_depth});
            m_responses.emplace_back();
        }
    }

    // Undoes started() in reverse. The flush comes first, while the collectors of the closing
    // element are still there to take its last text; m_depth drops last, because both pops compare
    // against it.
    void ended()
    {
        flushRun(false);
        m_elements.pop_back();
        while (!m_collectors.empty() && m_collectors.back().depth == m_depth)
            m_collectors.pop_back();
        if (!m_open.empty() && m_open.back().depth == m_depth)
            m_open.pop_back();
        --m_depth;
    }

    // The parser may deliver one text in several pieces, so they are gathered until the next tag.
    // Text outside the document element is ignored, which guarantees flushRun() an element to look
    // at.
    void addText(const char *characters, int length)
    {
        if (m_elements.empty())
            return;
        m_inRun = true;
        // Stops at the first non-blank character; m_runBlank then stays false for the rest of the
        // run.
        for (int i = 0; i < length && m_runBlank; ++i)
            m_runBlank
                = characters[i] == ' ' || characters[i] == '\t' || characters[i] == '\n' || characters[i] == '\r';
        // Only text someone reads is kept.
        if (!m_collectors.empty())
            m_run.append(characters, length);
    }

    void flushRun(bool beforeElement)
    {
        if (!m_inRun)
            return;
        Element &element = m_elements.back();
        // A blank run survives in two cases: the element began with text, or the run is its sole
        // content when it ends. Indentation before a first child or between children is dropped,
        // but the space in "x", child, space, child is kept.
        const bool keep = !m_runBlank || element.startsWithText || (!beforeElement && !element.hasChild);
        if (keep) {
            // Only the first child decides this, so it is set before hasChild changes.
            if (!element.hasChild)
                element.startsWithText = true;
            element.hasChild = true;
            for (const Collector &collector : m_collectors)
                fieldOf(m_responses[collector.index], collector.field).append(m_run);
        }
        m_run.truncate(0);
        m_inRun = false;
        m_runBlank = true;
    }

    static QByteArray &fieldOf(ResponseText &response, Field field)
    {
        switch (field) {
        case Field::Href:
            return response.href;
        case Field::DisplayName:
            return response.displayName;
        case Field::ContentLength:
            return response.contentLength;
        case Field::LastModified:
            break;
        }
        return response.lastModified;
    }

    std::vector<ResponseText> m_responses;
    std::vector<Open> m_open;
    // Depths never decrease towards the back, so ended() can pop from the back until the depth
    // differs.
    std::vector<Collector> m_collectors;
    std::vector<Element> m_elements;
    // Stays empty while no collector is active; m_inRun and m_runBlank still track the run,
    // because blank handling depends on it.
    QByteArray m_run;
    bool m_inRun = false;
    bool m_runBlank = true;
    // Equals m_elements.size(): 1 inside the document element, 0 outside it.
    int m_depth = 0;
};

} // namespace

QString PLMWebDAVScheme(const PLMConnection &connection)
{
    return PLMWebDAVIsPlainHTTP(connection) ? QStringLiteral("http") : QStringLiteral("https");
}

bool PLMWebDAVIsPlainHTTP(const PLMConnection &connection)
{
    if (connection.transferType.isEmpty())
        return !connection.secure;
    return connection.transferType == u"webdav-http";
}

QUrl PLMWebDAVBaseComponents(const PLMConnection &connection)
{
    const QString scheme = PLMWebDAVScheme(connection);
    QUrl url(connection.host, QUrl::TolerantMode);
    // "example.org/dav" parses as a bare path, and "example.org:8080/dav" as a scheme and a path.
    // Neither has a host, so both are parsed again with a scheme in front.
    if (url.host().isEmpty())
        url = QUrl(scheme + QStringLiteral("://") + connection.host, QUrl::TolerantMode);
    // The record's scheme replaces one typed into the field. A typed port stays unless the record
    // holds one from 1 to 65535.
    url.setScheme(scheme);
    if (connection.port > 0 && connection.port < 65536)
        url.setPort(int(connection.port));
    url.setUserInfo(QString());
    url.setFragment(QString());
    return url;
}

QString PLMWebDAVNormalizedPath(const QString &path, PLMWebDAVTrailingSlash trailing)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    // Only the two ends are touched: "a/b" with Add becomes "/a/b/", and doubled slashes inside
    // stay.
    QString result = path.startsWith(u'/') ? path : QLatin1Char('/') + path;
    if (trailing == PLMWebDAVTrailingSlash::Add && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

QString PLMWebDAVBasePath(const PLMConnection &connection)
{
    const QString path = PLMWebDAVBaseComponents(connection).path(QUrl::FullyDecoded);
    return PLMWebDAVNormalizedPath(path, PLMWebDAVTrailingSlash::Add);
}

QByteArray PLMWebDAVRequestURL(const PLMConnection &connection, const QString &remotePath)
{
    const QUrl base = PLMWebDAVBaseComponents(connection);
    const QString basePath = PLMWebDAVBasePath(connection);
    const QString relative = PLMWebDAVNormalizedPath(remotePath, PLMWebDAVTrailingSlash::Keep);
    QString path;
    if (basePath == u"/") {
        path = relative;
    } else {
        // basePath already ends in "/", so the leading one of `relative` is skipped: "/dav/" and
        // "/docs/" give "/dav/docs/", and the loop then leaves "/dav/docs".
        path = basePath + relative.mid(1);
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
    }
    if (path.isEmpty())
        path = QStringLiteral("/");
    QByteArray url = base.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // Both parts are decoded here, so everything but "/" and unreserved characters is escaped, and
    // a "?" or "%" in a name stays part of the name. The query is added afterwards, so that its
    // "?" remains a separator.
    url += path.toUtf8().toPercentEncoding("/");
    if (base.hasQuery())
        url += '?' + base.query(QUrl::FullyEncoded).toUtf8();
    return url;
}

QString PLMWebDAVPanePathForHref(const QString &href, const PLMConnection &connection)
{
    return panePathBelow(href.toUtf8(), PLMWebDAVBasePath(connection));
}

// Takes the first text available: the error's description, the body if it is valid UTF-8, the HTTP
// status from 400 up, then a general sentence. `attempt` counts from 0, so 3 reads "Tried 4
// times."
QString PLMWebDAVListFailureMessage(const PLMOptionalError &error, const QByteArray &body, long status, int attempt)
{
    QString message = error ? error->localizedDescription() : QString();
    if (message.isEmpty()) {
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decode(body);
        if (!decode.hasError())
            message = text;
    }
    if (message.isEmpty() && status >= 400)
        message = QStringLiteral("WebDAV list failed with HTTP %1.").arg(status);
    if (message.isEmpty())
        message = QStringLiteral("WebDAV list failed.");
    if (attempt > 0)
        message += QStringLiteral(" Tried %1 times.").arg(attempt + 1);
    return message;
}

QDateTime PLMWebDAVParseDate(const QString &text)
{
    static const char *const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const kMonths[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "EEE, dd MMM yyyy HH:mm:ss GMT": exactly 29 characters. Read through
    // views: a listing reads one date per entry.
    const QStringView value = QStringView(text).trimmed();
    // The length is tested first, because at() needs an index inside the view.
    if (value.size() != 29 || value.at(3) != u',' || value.at(4) != u' ' || value.at(7) != u' ' || value.at(11) != u' '
        || value.at(16) != u' ' || value.at(19) != u':' || value.at(22) != u':' || value.at(25) != u' '
        || value.mid(26) != u"GMT")
        return {};
    // The day name must be a known one, but it is not compared with the date.
    if (std::none_of(std::begin(kDays), std::end(kDays),
                     [&](const char *day) { return value.left(3) == QLatin1String(day); }))
        return {};
    int month = 0;
    while (month < 12 && value.mid(8, 3) != QLatin1String(kMonths[month]))
        ++month;
    if (month == 12)
        return {};
    // Gives -1 when any character is not an ASCII digit, so signs and spaces are refused.
    const auto number = [&](int from, int length) {
        int result = 0;
        for (const QChar c : value.mid(from, length)) {
            if (c < u'0' || c > u'9')
                return -1;
            result = result * 10 + (c.unicode() - u'0');
        }
        return result;
    };
    const int day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
              second = number(23, 2);
    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second);
    // The year needs its own test, because QDate accepts negative years and would take -1 as
    // valid. Out-of-range days and times, such as second 60, fail isValid().
    if (day < 0 || year < 0 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

PLMResult<PLMItemList> PLMParseWebDAVListing(const QByteArray &body, const PLMConnection &connection,
                                             const QString &listedPath, int *outsideCount)
{
    const QString listed = listedPath.isEmpty() ? QStringLiteral("/") : listedPath;
    PLMResult<std::vector<ResponseText>> responses = MultistatusReader::read(body);
    // On this return `outsideCount` is left unwritten; it is set only when the body parsed.
    if (!responses)
        return responses.error();

    PLMItemList items;
    items.reserve(qsizetype(responses->size()) + 1);
    if (listed != u"/") {
        QString parent = listed;
        while (parent.size() > 1 && parent.endsWith(u'/'))
            parent.chop(1);
        items.append(PLMItem::itemWithName(QStringLiteral(".."),
                                           PLMConnectionURL(connection, PLMRemoteParentPath(parent)), PLMItemKindParent,
                                           0, {}, {}, QStringLiteral("folder")));
    }
    const QString current = PLMWebDAVNormalizedPath(listed, PLMWebDAVTrailingSlash::Add);
    const QString basePath = PLMWebDAVBasePath(connection);
    const QString folderKind = QStringLiteral("WebDAV folder");
    const QString fileKind = QStringLiteral("WebDAV file");
    // Every href must name a direct child of the listed folder on the server
    // asked: an answer that names other paths or servers does not make
    // items of them (they would be downloaded, overwritten or deleted as if
    // they were this folder's).
    QUrl folderURL = QUrl::fromEncoded(PLMWebDAVRequestURL(connection, current), QUrl::StrictMode);
    // Under a base other than "/" the request URL has no trailing slash, and a relative "a.txt"
    // would resolve beside the folder instead of inside it. The path is set in its encoded form,
    // so existing escapes are not escaped again.
    if (!folderURL.path().endsWith(u'/'))
        folderURL.setPath(folderURL.path(QUrl::FullyEncoded) + u'/', QUrl::StrictMode);
    int outside = 0;
    for (const ResponseText &response : *responses) {
        // These escapes are looked for before decoding, since afterwards a "/" from "%2F" looks
        // like a separator. "%252F" passes and decodes to a name containing the literal text
        // "%2F".
        const QByteArray reference = response.href.trimmed();
        // An encoded "/" or NUL would turn one name into several components.
        if (reference.isEmpty() || reference.contains("%2f") || reference.contains("%2F")
            || reference.contains("%00")) {
            ++outside;
            continue;
        }
        const std::optional<QString> serverPath = serverPathOfHref(reference, folderURL);
        // Dot components are checked after decoding, which also catches "%2e%2e". The last
        // comparison admits the base folder written without its slash: "/dav" under "/dav/".
        if (!serverPath || hasUnsafeComponent(*serverPath)
            || (basePath != u"/" && !serverPath->startsWith(basePath) && *serverPath + u'/' != basePath)) {
            ++outside;
            continue;
        }
        // For that slashless base folder the path is shorter than the base; std::min keeps the cut
        // within it, and the result is "/".
        const QString panePath = PLMWebDAVNormalizedPath(
            basePath == u"/" ? *serverPath : u'/' + serverPath->mid(std::min(basePath.size(), serverPath->size())),
            PLMWebDAVTrailingSlash::Keep);
        const bool folder = response.collection || panePath.endsWith(u'/');
        const QString path = folder ? PLMWebDAVNormalizedPath(panePath, PLMWebDAVTrailingSlash::Add) : panePath;
        // The listed folder's own entry is skipped without being counted as outside.
        if (PLMWebDAVNormalizedPath(path, PLMWebDAVTrailingSlash::Add) == current)
            continue;
        QString bare = path;
        if (folder)
            bare.chop(1);
        // With `current` "/docs/", "/docs/a" leaves "a" and passes. "/docs/a/b" leaves "a/b" and
        // is counted as outside.
        if (!bare.startsWith(current) || !isSingleComponent(bare.mid(current.size()))) {
            ++outside;
            continue;
        }
        const QString ownName = lastComponent(path);
        const QString shownName = QString::fromUtf8(response.displayName);
        // The display name changes only what is shown; the item's URL is still built from the
        // href's path. A display name that is empty or contains "/" gives way to the href's own
        // name.
        const QString name = isSingleComponent(shownName) ? shownName : ownName;
        if (!isSingleComponent(name) || !isSingleComponent(ownName))
            continue;
        const quint64 size = leadingNumber(response.contentLength);
        const QDateTime modified = PLMWebDAVParseDate(QString::fromUtf8(response.lastModified));
        items.append(PLMItem::itemWithName(name, PLMConnectionURL(connection, path),
                                           folder ? PLMItemKindFolder : PLMItemKindFile, size, modified, {},
                                           folder ? folderKind : fileKind));
    }
    if (outsideCount)
        *outsideCount = outside;
    return items;
}
