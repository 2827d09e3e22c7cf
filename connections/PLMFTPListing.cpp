// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMFTPListing.h"

#include "connections/PLMRemotePaths.h"
#include "platform/PLMSafeName.h"

#include <QStringDecoder>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

struct ParsedLine {
    QByteArray name;
    QByteArray sizeField;
    bool folder = false;
};

std::optional<ParsedLine> parseLine(QByteArray line)
{
    while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith('\n')))
        line.chop(1);
    qsizetype begin = 0;
    while (begin < line.size() && isBlank(line.at(begin)))
        ++begin;
    line = line.mid(begin);
    if (line.trimmed().isEmpty() || line.startsWith("total "))
        return std::nullopt;

    // Walk the first eight fields; what follows the blanks after them is the
    // name, inner and trailing blanks kept.
    QList<QByteArray> fields;
    qsizetype position = 0;
    while (fields.size() < 8 && position < line.size()) {
        while (position < line.size() && isBlank(line.at(position)))
            ++position;
        const qsizetype start = position;
        while (position < line.size() && !isBlank(line.at(position)))
            ++position;
        if (position > start)
            fields.append(line.mid(start, position - start));
    }
    while (position < line.size() && isBlank(line.at(position)))
        ++position;

    ParsedLine parsed;
    if (fields.size() < 8 || position >= line.size()) {
        parsed.name = line.trimmed();
        return parsed;
    }
    parsed.name = line.mid(position);
    parsed.sizeField = fields.at(4);
    parsed.folder = line.startsWith('d');
    if (line.startsWith('l')) {
        const qsizetype arrow = parsed.name.indexOf(" -> ");
        if (arrow >= 0)
            parsed.name.truncate(arrow);
    }
    return parsed;
}

quint64 leadingNumber(const QByteArray &field)
{
    quint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            break;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

QList<PLMItemRef> PLMParseFTPListing(const QByteArray &listing, const QString &identifier, const QString &folderPath)
{
    const QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
    QList<PLMItemRef> items;
    if (folder != u"/") {
        items.append(PLMItem::itemWithName(QStringLiteral(".."),
                                           PLMRemoteLocationURL(identifier, PLMRemoteParentPath(folder)),
                                           PLMItemKindParent, 0, {}, {}, QStringLiteral("folder")));
    }
    for (const QByteArray &line : listing.split('\n')) {
        const std::optional<ParsedLine> parsed = parseLine(line);
        if (!parsed)
            continue;
        QStringDecoder decode(QStringDecoder::Utf8);
        const QString name = decode(parsed->name);
        if (!PLMIsSafeFileName(name))
            continue;
        const QString path = PLMPathByAppendingRemoteName(folder, name);
        items.append(PLMItem::itemWithName(name, PLMRemoteLocationURL(identifier, path),
                                           parsed->folder ? PLMItemKindFolder : PLMItemKindFile,
                                           leadingNumber(parsed->sizeField), {}, {},
                                           parsed->folder ? QStringLiteral("FTP folder") : QStringLiteral("FTP file")));
    }
    return items;
}
