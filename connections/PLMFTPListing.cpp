// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMFTPListing.h"

#include "connections/PLMRemotePaths.h"
#include "platform/PLMSafeName.h"

#include <algorithm>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Views into the listing: a line becomes an item without copies of its
// fields, which counts in folders of many thousand entries.
struct ParsedLine {
    QByteArrayView name;
    QByteArrayView sizeField;
    bool folder = false;
    bool longForm = false;       // a mode, seven more fields and a name
    std::optional<quint32> mode; // of a file or folder line
};

bool isTypeLetter(char c)
{
    switch (c) {
    case '-':
    case 'd':
    case 'l':
    case 'b':
    case 'c':
    case 'p':
    case 's':
    case 'D':
        return true;
    default:
        return false;
    }
}

bool isPermissionLetter(char c)
{
    switch (c) {
    case 'r':
    case 'w':
    case 'x':
    case 's':
    case 'S':
    case 't':
    case 'T':
    case 'l':
    case 'L':
    case '-':
        return true;
    default:
        return false;
    }
}

// "drwxr-xr-x", "-rw-r--r--", "lrwxrwxrwx", with an ACL or attribute mark.
bool isModeField(QByteArrayView line)
{
    if (line.size() < 10 || !isTypeLetter(line.at(0)))
        return false;
    for (qsizetype i = 1; i < 10; ++i) {
        if (!isPermissionLetter(line.at(i)))
            return false;
    }
    return line.size() == 10 || isBlank(line.at(10)) || line.at(10) == '+' || line.at(10) == '@' || line.at(10) == '.';
}

// The permission bits of a mode field ("rwxr-s--T" after the type); none
// for a letter that is not one of these.
std::optional<quint32> permissionBits(QByteArrayView field)
{
    quint32 mode = 0;
    // Per class: the read, write and execute letters, and the bit an "s"
    // or "t" in the execute place adds.
    static constexpr quint32 special[] = {04000, 02000, 01000};
    static constexpr char specialLetter[] = {'s', 's', 't'};
    for (int group = 0; group < 3; ++group) {
        const char read = field.at(1 + 3 * group);
        const char write = field.at(2 + 3 * group);
        const char execute = field.at(3 + 3 * group);
        const int shift = 6 - 3 * group;
        if (read == 'r')
            mode |= 04u << shift;
        else if (read != '-')
            return std::nullopt;
        if (write == 'w')
            mode |= 02u << shift;
        else if (write != '-')
            return std::nullopt;
        if (execute == 'x') {
            mode |= 01u << shift;
        } else if (execute == specialLetter[group]) {
            mode |= (01u << shift) | special[group];
        } else if (execute == specialLetter[group] - ('a' - 'A')) {
            mode |= special[group];
        } else if (execute != '-') {
            return std::nullopt;
        }
    }
    return mode;
}

std::optional<ParsedLine> parseLine(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n'))
        line.chop(1);
    qsizetype begin = 0;
    while (begin < line.size() && isBlank(line.at(begin)))
        ++begin;
    line = line.sliced(begin);
    // Blank up to its end (the leading blanks are gone), or the total.
    if (std::all_of(line.begin(), line.end(),
                    [](char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; })
        || line.startsWith("total "))
        return std::nullopt;

    // Walk the first eight fields; what follows the blanks after them is the
    // name, inner and trailing blanks kept.
    int fields = 0;
    QByteArrayView sizeField;
    qsizetype position = 0;
    while (fields < 8 && position < line.size()) {
        while (position < line.size() && isBlank(line.at(position)))
            ++position;
        const qsizetype start = position;
        while (position < line.size() && !isBlank(line.at(position)))
            ++position;
        if (position > start) {
            if (fields == 4)
                sizeField = line.sliced(start, position - start);
            ++fields;
        }
    }
    while (position < line.size() && isBlank(line.at(position)))
        ++position;

    ParsedLine parsed;
    if (fields < 8 || position >= line.size()) {
        parsed.name = line.trimmed();
        return parsed;
    }
    parsed.name = line.sliced(position);
    parsed.sizeField = sizeField;
    parsed.folder = line.startsWith('d');
    parsed.longForm = isModeField(line);
    if (parsed.longForm && (line.startsWith('-') || line.startsWith('d')))
        parsed.mode = permissionBits(line);
    if (line.startsWith('l')) {
        const qsizetype arrow = parsed.name.indexOf(QByteArrayView(" -> "));
        if (arrow >= 0)
            parsed.name.truncate(arrow);
    }
    return parsed;
}

quint64 leadingNumber(QByteArrayView field)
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

PLMFTPListingReader::PLMFTPListingReader(const QString &identifier, const QString &folderPath, bool joinBrokenNames)
    : m_children(std::make_shared<const PLMRemoteChildLocations>(
        identifier, folderPath.isEmpty() ? QStringLiteral("/") : folderPath))
    , m_joinBrokenNames(joinBrokenNames)
{
    const QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
    if (folder != u"/") {
        m_items.append(PLMItem::itemWithName(QStringLiteral(".."),
                                             PLMRemoteLocationURL(identifier, PLMRemoteParentPath(folder)),
                                             PLMItemKindParent, 0, {}, {}, QStringLiteral("folder")));
    }
}

void PLMFTPListingReader::append(QByteArrayView data)
{
    qsizetype begin = 0;
    if (!m_pending.isEmpty()) {
        const qsizetype end = data.indexOf('\n');
        if (end < 0) {
            m_pending += data;
            return;
        }
        m_pending += data.first(end);
        readLine(m_pending);
        m_pending.clear();
        begin = end + 1;
    }
    for (;;) {
        const qsizetype end = data.indexOf('\n', begin);
        if (end < 0)
            break;
        readLine(data.sliced(begin, end - begin));
        begin = end + 1;
    }
    m_pending = data.sliced(begin).toByteArray();
}

QList<PLMItemRef> PLMFTPListingReader::finish()
{
    if (!m_pending.isEmpty())
        readLine(m_pending);
    m_pending.clear();
    return std::exchange(m_items, {});
}

void PLMFTPListingReader::readLine(QByteArrayView line)
{
    const bool afterItem = std::exchange(m_lastLineMadeItem, false);
    const bool afterBreak = std::exchange(m_lastLineContinued, false);
    const std::optional<ParsedLine> parsed = parseLine(line);
    if (!parsed)
        return;
    if (parsed->longForm) {
        m_longForm = true;
    } else if (m_longForm) {
        if (m_joinBrokenNames && (afterItem || (afterBreak && m_lastLineMadeJoin))) {
            // The rest of the last item's name, after a line break.
            PLMItem joined = *m_items.last();
            joined.name += u'\n' + PLMDecodeRemoteName(line);
            joined.url = m_children->url(joined.name);
            if (afterBreak)
                m_joinedNames.removeLast();
            m_joinedNames.append(joined.name);
            m_items.last() = m_blocks.make(std::move(joined));
            m_lastLineContinued = true;
            m_lastLineMadeJoin = true;
            return;
        }
        m_lastLineMadeJoin = false;
        // In a long listing a line without a mode is the rest of a name
        // holding a line break: neither piece names an item, so the entry
        // is left out, once, and counted.
        if (afterItem)
            m_items.removeLast();
        if (!afterBreak)
            ++m_skipped;
        m_lastLineContinued = true;
        return;
    }
    QString name = PLMDecodeRemoteName(parsed->name);
    if (!PLMIsSafeFileName(name))
        return;
    PLMItem item;
    item.name = std::move(name);
    item.url = PLMItemURL(m_children, parsed->name.toByteArray());
    item.kind = parsed->folder ? PLMItemKindFolder : PLMItemKindFile;
    item.size = leadingNumber(parsed->sizeField);
    item.posixPermissions = parsed->mode;
    item.localizedKind = parsed->folder ? QStringLiteral("FTP folder") : QStringLiteral("FTP file");
    m_items.append(m_blocks.make(std::move(item)));
    m_lastLineMadeItem = true;
}

QList<PLMItemRef> PLMParseFTPListing(const QByteArray &listing, const QString &identifier, const QString &folderPath)
{
    PLMFTPListingReader reader(identifier, folderPath);
    reader.append(listing);
    return reader.finish();
}
