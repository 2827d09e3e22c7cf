// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMWebDAVPaths.h"

#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"

#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kInvalidResponseError = 592;
constexpr char kXMLErrorDomain[] = "NSXMLParserErrorDomain";

struct XMLFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
    void operator()(xmlXPathCompExpr *expression) const { xmlXPathFreeCompExpr(expression); }
};
template<typename T>
using XMLPointer = std::unique_ptr<T, XMLFree>;

void initialiseParserOnce()
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

// An expression compiled once and evaluated below each response.
class Query
{
public:
    explicit Query(const char *expression) : m_compiled(xmlXPathCompile(reinterpret_cast<const xmlChar *>(expression)))
    {
    }

    XMLPointer<xmlXPathObject> below(xmlXPathContext *context, xmlNode *node) const
    {
        if (!m_compiled)
            return nullptr;
        context->node = node;
        return XMLPointer<xmlXPathObject>(xmlXPathCompiledEval(m_compiled.get(), context));
    }

    // The string value of the first node found below `node`.
    QString firstString(xmlXPathContext *context, xmlNode *node) const
    {
        const XMLPointer<xmlXPathObject> found = below(context, node);
        if (!found || !found->nodesetval || found->nodesetval->nodeNr == 0)
            return {};
        xmlChar *value = xmlXPathCastNodeToString(found->nodesetval->nodeTab[0]);
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
        xmlFree(value);
        return text;
    }

    bool finds(xmlXPathContext *context, xmlNode *node) const
    {
        const XMLPointer<xmlXPathObject> found = below(context, node);
        return found && found->nodesetval && found->nodesetval->nodeNr > 0;
    }

private:
    XMLPointer<xmlXPathCompExpr> m_compiled;
};

quint64 leadingNumber(const QString &text)
{
    quint64 value = 0;
    for (const QChar c : text.trimmed()) {
        if (c < u'0' || c > u'9')
            break;
        const quint64 digit = quint64(c.unicode() - u'0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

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
    for (const QStringView component : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"." || component == u"..")
            return true;
    }
    return false;
}

// The pane path of an href under `basePath` (PLMWebDAVPanePathForHref).
QString panePathBelow(const QString &href, const QString &basePath)
{
    if (href.isEmpty())
        return QStringLiteral("/");
    const QUrl reference(href, QUrl::TolerantMode);
    QString path;
    if (reference.isValid() && !reference.path().isEmpty())
        path = QUrl::fromPercentEncoding(reference.path(QUrl::FullyEncoded).toUtf8());
    else
        path = QUrl::fromPercentEncoding(href.toUtf8());
    if (basePath != u"/" && path.startsWith(basePath))
        path = QLatin1Char('/') + path.mid(basePath.size());
    return PLMWebDAVNormalizedPath(path, PLMWebDAVTrailingSlash::Keep);
}

PLMErrorValue parserError(xmlParserCtxt *context)
{
    const xmlError *error = context ? xmlCtxtGetLastError(context) : nullptr;
    if (!error || !error->message)
        return PLMError(kInvalidResponseError, QStringLiteral("Invalid WebDAV response."));
    return PLMErrorValue(QString::fromLatin1(kXMLErrorDomain), error->code,
                         QString::fromUtf8(error->message).trimmed());
}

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
    if (url.host().isEmpty())
        url = QUrl(scheme + QStringLiteral("://") + connection.host, QUrl::TolerantMode);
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
        path = basePath + relative.mid(1);
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
    }
    if (path.isEmpty())
        path = QStringLiteral("/");
    QByteArray url = base.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    url += path.toUtf8().toPercentEncoding("/");
    if (base.hasQuery())
        url += '?' + base.query(QUrl::FullyEncoded).toUtf8();
    return url;
}

QString PLMWebDAVPanePathForHref(const QString &href, const PLMConnection &connection)
{
    return panePathBelow(href, PLMWebDAVBasePath(connection));
}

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
    // "EEE, dd MMM yyyy HH:mm:ss GMT": exactly 29 characters.
    const QString value = text.trimmed();
    if (value.size() != 29 || value.at(3) != u',' || value.at(4) != u' ' || value.at(7) != u' ' || value.at(11) != u' '
        || value.at(16) != u' ' || value.at(19) != u':' || value.at(22) != u':' || value.at(25) != u' '
        || value.mid(26) != u"GMT")
        return {};
    if (std::none_of(std::begin(kDays), std::end(kDays), [&](const char *day) { return value.left(3) == day; }))
        return {};
    int month = 0;
    while (month < 12 && value.mid(8, 3) != QLatin1String(kMonths[month]))
        ++month;
    if (month == 12)
        return {};
    const auto number = [&](int from, int length) {
        bool ok = false;
        const int result = value.mid(from, length).toInt(&ok);
        for (const QChar c : value.mid(from, length))
            ok = ok && c.isDigit();
        return ok ? result : -1;
    };
    const int day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
              second = number(23, 2);
    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second);
    if (day < 0 || year < 0 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

PLMResult<PLMItemList> PLMParseWebDAVListing(const QByteArray &body, const PLMConnection &connection,
                                             const QString &listedPath)
{
    initialiseParserOnce();
    const QString listed = listedPath.isEmpty() ? QStringLiteral("/") : listedPath;
    XMLPointer<xmlParserCtxt> parser(xmlNewParserCtxt());
    if (!parser)
        return PLMError(kInvalidResponseError, QStringLiteral("Invalid WebDAV response."));
    // No network, no external entities substituted, no DTD loaded; blank
    // text between elements is not kept.
    XMLPointer<xmlDoc> document(xmlCtxtReadMemory(parser.get(), body.constData(), int(body.size()), nullptr, nullptr,
                                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING
                                                      | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT));
    if (!document)
        return parserError(parser.get());
    XMLPointer<xmlXPathContext> context(xmlXPathNewContext(document.get()));
    // "//*[…]" and ".//*[…]" spelt with the descendant axis: the same nodes,
    // without libxml2 merging one node set per element (quadratic on large
    // folders).
    XMLPointer<xmlXPathObject> responses(
        context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>("/descendant::*[local-name()='response']"),
                                         context.get())
                : nullptr);
    if (!responses)
        return PLMError(kInvalidResponseError, QStringLiteral("Invalid WebDAV response."));

    PLMItemList items;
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
    const Query href("./*[local-name()='href']");
    const Query collection("descendant::*[local-name()='collection']");
    const Query displayName("descendant::*[local-name()='displayname']");
    const Query contentLength("descendant::*[local-name()='getcontentlength']");
    const Query lastModified("descendant::*[local-name()='getlastmodified']");
    const int count = responses->nodesetval ? responses->nodesetval->nodeNr : 0;
    for (int index = 0; index < count; ++index) {
        xmlNode *response = responses->nodesetval->nodeTab[index];
        const QString reference = href.firstString(context.get(), response).trimmed();
        // An encoded "/" or NUL would turn one name into several components.
        if (reference.contains(QLatin1String("%2f"), Qt::CaseInsensitive)
            || reference.contains(QLatin1String("%00"), Qt::CaseInsensitive))
            continue;
        const QString panePath = panePathBelow(reference, basePath);
        const bool folder = collection.finds(context.get(), response) || panePath.endsWith(u'/');
        const QString path = folder ? PLMWebDAVNormalizedPath(panePath, PLMWebDAVTrailingSlash::Add) : panePath;
        if (PLMWebDAVNormalizedPath(path, PLMWebDAVTrailingSlash::Add) == current || hasUnsafeComponent(path))
            continue;
        const QString ownName = lastComponent(path);
        const QString shownName = displayName.firstString(context.get(), response);
        const QString name = isSingleComponent(shownName) ? shownName : ownName;
        if (!isSingleComponent(name) || !isSingleComponent(ownName))
            continue;
        const quint64 size = leadingNumber(contentLength.firstString(context.get(), response));
        const QDateTime modified = PLMWebDAVParseDate(lastModified.firstString(context.get(), response));
        items.append(PLMItem::itemWithName(name, PLMConnectionURL(connection, path),
                                           folder ? PLMItemKindFolder : PLMItemKindFile, size, modified, {},
                                           folder ? QStringLiteral("WebDAV folder") : QStringLiteral("WebDAV file")));
    }
    return items;
}
