// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMDropbox.h"

#include "connections/PLMConnection.h"
#include "connections/PLMOAuthRequest.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "platform/PLMSafeName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QString textField(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A missing, non-numeric or negative size reads as 0.
quint64 sizeField(const QJsonObject &object)
{
    const QJsonValue value = object.value(QLatin1String("size"));
    if (!value.isDouble() || value.toDouble() < 0)
        return 0;
    return quint64(value.toInteger(0));
}

QDateTime dateField(const QJsonObject &object)
{
    return PLMISO8601Date(textField(object, "client_modified")).value_or(QDateTime());
}

// A body that is not a JSON object gives an empty object, so the helpers built on this read empty
// fields instead of failing.
QJsonObject objectOf(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

// Dropbox names its root by empty text, not by "/".
QString PLMDropboxPathForURL(const QUrl &url)
{
    const QString path = PLMRemotePathOfURL(url);
    return path == u"/" ? QString() : path;
}

QByteArray PLMDropboxAPIArg(const QJsonObject &arguments)
{
    const QString json = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    QByteArray header;
    header.reserve(json.size());
    for (const QChar unit : json) {
        if (unit.unicode() < 0x7f) {
            header.append(char(unit.unicode()));
        } else {
            header.append("\\u");
            header.append(QByteArray::number(unit.unicode(), 16).rightJustified(4, '0'));
        }
    }
    return header;
}

PLMItemRef PLMDropboxParentEntry(const PLMConnection &connection, const QString &listedPath)
{
    if (listedPath.isEmpty() || listedPath == u"/")
        return {};
    return PLMItem::itemWithName(QStringLiteral(".."), PLMConnectionURL(connection, PLMRemoteParentPath(listedPath)),
                                 PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"));
}

// Appends to `items`, so the pages of one listing can gather in the same list. On an error nothing
// has been appended.
PLMResult<PLMDropboxPage> PLMParseDropboxPage(const QByteArray &body, const PLMConnection &connection,
                                              const QString &listedPath, PLMItemList &items)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (!document.isObject()) {
        // Valid JSON that is not an object, such as an array, has no parse error to quote and gets
        // the shorter message.
        if (parseError.error != QJsonParseError::NoError)
            return PLMError(PLMDropboxInvalidResponseError,
                            QStringLiteral("Invalid Dropbox response: %1.").arg(parseError.errorString()));
        return PLMError(PLMDropboxInvalidResponseError, QStringLiteral("Invalid Dropbox response."));
    }
    const QJsonObject page = document.object();
    for (const QJsonValue &value : page.value(QLatin1String("entries")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const QString tag = textField(entry, ".tag");
        QString name = textField(entry, "name");
        const bool folder = tag == u"folder";
        QString path = entry.value(QLatin1String("path_lower")).isString()
            ? textField(entry, "path_lower")
            : PLMPathByAppendingRemoteName(listedPath, name);
        // Trailing slashes go first, so that the name can be cut from the last part: "/docs/a.txt"
        // has its last slash at 5 and gives "a.txt". The size test keeps a lone "/" for the check
        // below.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        if (path.isEmpty())
            path = QStringLiteral("/");
        if (name.isEmpty())
            name = path.mid(path.lastIndexOf(u'/') + 1);
        // Without a name or a path below the folder it names nothing we
        // could ask for again.
        if (name.isEmpty() || path == u"/")
            continue;
        // Folder URLs end in a slash and file URLs do not.
        if (folder && !path.endsWith(u'/'))
            path += u'/';
        // Only the shown name goes through PLMSafeDisplayFileName; the URL keeps the path, which
        // later requests need.
        items.append(PLMItem::itemWithName(PLMSafeDisplayFileName(name), PLMConnectionURL(connection, path),
                                           folder ? PLMItemKindFolder : PLMItemKindFile, sizeField(entry),
                                           dateField(entry), {},
                                           folder ? QStringLiteral("Dropbox folder") : QStringLiteral("Dropbox file")));
    }
    // The caller needs both values: while hasMore is set, the cursor asks for the next page.
    PLMDropboxPage result;
    result.hasMore = page.value(QLatin1String("has_more")).toBool(false);
    result.cursor = textField(page, "cursor");
    return result;
}

// Dropbox answers 409 for many endpoint errors, so the summary decides: "path/conflict/file" is a
// conflict, "path/not_found" is not. The "to/" form names the destination of a move or copy.
bool PLMDropboxAnswerIsConflict(long status, const QByteArray &body)
{
    if (status != 409)
        return false;
    const QString summary = textField(objectOf(body), "error_summary");
    return summary.startsWith(QLatin1String("path/conflict")) || summary.startsWith(QLatin1String("to/conflict"));
}

QString PLMDropboxMetadataName(const QByteArray &body)
{
    return textField(objectOf(body), "name");
}

// Reads two shapes of answer: a single link with its own "url", or a "links" array, of which the
// first is taken. An empty array gives a null string.
QString PLMDropboxSharedLinkURL(const QByteArray &body)
{
    const QJsonObject object = objectOf(body);
    const QString url = textField(object, "url");
    if (!url.isEmpty())
        return url;
    const QJsonArray links = object.value(QLatin1String("links")).toArray();
    return links.isEmpty() ? QString() : textField(links.first().toObject(), "url");
}

// The fallback is used for a body that is empty or only whitespace; other bodies are returned
// whole, JSON included.
QString PLMDropboxAnswerText(const QByteArray &body, const char *fallback)
{
    QString text = QString::fromUtf8(body).trimmed();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}
