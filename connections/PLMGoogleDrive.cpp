// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMGoogleDrive.h"

#include "connections/PLMOAuthRequest.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "platform/PLMSafeName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Encoding runs over UTF-8 bytes, so one letter can give several escapes: "é" becomes "%C3%A9".
// "%" is not among the characters kept, so text that is already escaped is escaped again ("%41"
// gives "%2541"); callers must pass plain text.
QByteArray encodedPiece(const QString &text)
{
    return text.toUtf8().toPercentEncoding(QByteArrayLiteral("!$'()*,-./:;@_~"));
}

} // namespace

QString PLMDriveIDForPath(const QString &remotePath)
{
    QString path = remotePath;
    // Slashes at both ends go first, because a trailing one would make the last section empty:
    // "/A/B/" is cut to "A/B" and gives "B", while "/" and an empty path leave nothing and give
    // "root".
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString last = path.section(u'/', -1);
    return last.isEmpty() ? QStringLiteral("root") : last;
}

QString PLMDriveIDForURL(const QUrl &url)
{
    return PLMDriveIDForPath(url.path(QUrl::FullyDecoded));
}

QByteArray PLMQueryValueEscape(const QString &text)
{
    return encodedPiece(text);
}

QString PLMDriveQueryLiteral(const QString &value)
{
    QString escaped = value;
    // Backslashes must go first. "it's" becomes "it\'s"; with the two steps swapped, the backslash
    // put before the quote would itself be doubled and the quote would end the literal.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return escaped;
}

QByteArray PLMDriveIDPathSegment(const QString &id)
{
    // The general branch keeps dots, so these two ids would pass through as path segments meaning
    // "here" and "one level up". ".." comes out as "%2E%2E".
    if (id == u"." || id == u"..")
        return QByteArray(id.size(), '.').replace(".", "%2E");
    return id.toUtf8().toPercentEncoding(QByteArrayLiteral("-._~"));
}

PLMItemRef PLMGoogleDriveParentItem(const QString &connectionIdentifier, const QString &folderPath)
{
    if (PLMDriveIDForPath(folderPath) == u"root")
        return nullptr;
    return PLMItem::itemWithName(QStringLiteral(".."),
                                 PLMRemoteLocationURL(connectionIdentifier, PLMRemoteParentPath(folderPath)),
                                 PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"));
}

PLMResult<PLMGoogleDrivePage> PLMGoogleDriveReadPage(const QByteArray &body, const QString &connectionIdentifier,
                                                     const QString &folderPath)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Catches a body that is not JSON and also valid JSON of another shape, such as an array; the
    // second has no parse error to quote, hence the two wordings.
    if (!document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError
            ? QStringLiteral("Invalid Google Drive response: %1.").arg(parseError.errorString())
            : QStringLiteral("Invalid Google Drive response.");
        return PLMError(PLMGoogleDriveInvalidResponseError, reason);
    }
    const QJsonObject top = document.object();
    PLMGoogleDrivePage page;
    const QString base = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
    for (const QJsonValue &value : top.value(u"files").toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject file = value.toObject();
        const QString id = file.value(u"id").isString() ? file.value(u"id").toString() : QStringLiteral("root");
        // The id is the location; one that is not a single component would
        // name another item.
        if (!PLMIsSafeFileName(id))
            continue;
        const QString rawName = file.value(u"name").isString() ? file.value(u"name").toString() : id;
        const QString mimeType = file.value(u"mimeType").isString() ? file.value(u"mimeType").toString() : QString();
        const bool folder = mimeType == QLatin1String(PLMGoogleDriveFolderType);
        // The service sends the size as a string of digits. An entry without one gives an empty
        // string and so 0.
        const quint64 size = file.value(u"size").toString().toULongLong();
        const QDateTime modified = PLMISO8601Date(file.value(u"modifiedTime").toString()).value_or(QDateTime());
        const QString kind = folder ? QStringLiteral("Google Drive folder")
            : mimeType.isEmpty()    ? QStringLiteral("Google Drive file")
                                    : mimeType;
        // The name is for show and the location is built from the id, so two files with the same
        // name in a folder stay separate items.
        page.items.append(
            PLMItem::itemWithName(PLMSafeDisplayFileName(rawName),
                                  PLMRemoteLocationURL(connectionIdentifier, PLMPathByAppendingRemoteName(base, id)),
                                  folder ? PLMItemKindFolder : PLMItemKindFile, size, modified, {}, kind));
    }
    // Without a string token the field stays empty, which is what ends the loop in fetchPage.
    const QJsonValue next = top.value(u"nextPageToken");
    if (next.isString())
        page.nextPageToken = next.toString();
    return page;
}

QByteArray PLMGoogleDriveListQuery(const QString &folderID, const QString &pageToken)
{
    // The id is escaped for the search language first, then the finished search for the URL.
    const QString search = QStringLiteral("'%1' in parents and trashed = false").arg(PLMDriveQueryLiteral(folderID));
    QByteArray query = "q=" + PLMQueryValueEscape(search) + "&pageSize=" + QByteArray::number(kPLMGoogleDrivePageSize)
        + "&fields=" + PLMQueryValueEscape(QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime)"));
    if (!pageToken.isEmpty())
        query += "&pageToken=" + PLMQueryValueEscape(pageToken);
    return query;
}

QByteArray PLMGoogleDriveLookupQuery(const QString &parentID, const QString &name)
{
    // One arg call with three values fills the places in a single pass, so a file name that holds
    // "%3" is kept as it is; chained calls would put the folder type into it.
    const QString search
        = QStringLiteral("'%1' in parents and name = '%2' and mimeType != '%3' and trashed = false")
              .arg(PLMDriveQueryLiteral(parentID), PLMDriveQueryLiteral(name), QLatin1String(PLMGoogleDriveFolderType));
    return "q=" + PLMQueryValueEscape(search)
        + "&pageSize=1&fields=" + PLMQueryValueEscape(QStringLiteral("files(id)"));
}

PLMGoogleDriveUploadBody PLMGoogleDriveUploadBodyParts(const std::optional<QString> &parentID, const QString &name,
                                                       const QByteArray &boundary)
{
    QJsonObject metadata{{QStringLiteral("name"), name}};
    if (parentID)
        metadata.insert(QStringLiteral("parents"), QJsonArray{*parentID});
    PLMGoogleDriveUploadBody body;
    // The head ends with the empty line that closes the part's headers, so the file's bytes must
    // follow directly. The line break that opens the tail belongs to the delimiter, not to the
    // file.
    body.head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + QJsonDocument(metadata).toJson(QJsonDocument::Compact) + "\r\n--" + boundary
        + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    body.tail = "\r\n--" + boundary + "--\r\n";
    return body;
}
