// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMSafeName.h"

#include <QDir>
#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype kMaxNameBytes = 255;
// A longer tail after the last dot is part of the name, not a type to keep.
constexpr qsizetype kMaxKeptExtensionBytes = 32;

// UTF-8 length of the code point starting at `i`; `units` gets its length in
// UTF-16. A lone surrogate counts as the replacement character it becomes.
qsizetype utf8Length(QStringView text, qsizetype i, qsizetype *units)
{
    const char16_t c = text[i].unicode();
    *units = 1;
    if (c < 0x80) {
        return 1;
    }
    if (c < 0x800) {
        return 2;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        *units = 2;
        return 4;
    }
    return 3;
}

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units) {
        bytes += utf8Length(text, i, &units);
    }
    return bytes;
}

// Length in UTF-16 units of the longest prefix of `text` that fits in
// `maxBytes` of UTF-8 and ends between two characters as a reader sees them;
// between two code points when not even the first character fits.
qsizetype fittingPrefix(QStringView text, qsizetype maxBytes)
{
    std::vector<qsizetype> bytesBefore(size_t(text.size()) + 1, 0);
    qsizetype codePointEnd = 0;
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const qsizetype end = bytesBefore[size_t(i)] + utf8Length(text, i, &units);
        for (qsizetype k = 1; k <= units; ++k) {
            bytesBefore[size_t(i + k)] = end;
        }
        if (end <= maxBytes) {
            codePointEnd = i + units;
        }
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype graphemeEnd = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && bytesBefore[size_t(at)] <= maxBytes;
         at = graphemes.toNextBoundary()) {
        graphemeEnd = at;
    }
    return graphemeEnd > 0 ? graphemeEnd : codePointEnd;
}

QString shortened(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QStringView extension = QStringView(name).mid(dot);
        const qsizetype extensionBytes = utf8Size(extension);
        if (extensionBytes <= kMaxKeptExtensionBytes) {
            const QStringView stem = QStringView(name).left(dot);
            return stem.left(fittingPrefix(stem, kMaxNameBytes - extensionBytes)).toString() + extension;
        }
    }
    return name.left(fittingPrefix(name, kMaxNameBytes));
}

// One slash between the two, also when `folder` is "/".
QString joinedPath(const QString &folder, const QString &rest)
{
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + rest;
    }
    return folder + QLatin1Char('/') + rest;
}

} // namespace

bool PLMIsSafeFileName(QStringView name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0'))) {
        return false;
    }
    return utf8Size(name) <= kMaxNameBytes;
}

QString PLMSafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".")) {
        return QStringLiteral("_");
    }
    if (name == QLatin1String("..")) {
        return QStringLiteral("__");
    }
    QString mapped = name;
    mapped.replace(QLatin1Char('/'), QLatin1Char('_'));
    mapped.replace(QChar(u'\0'), QLatin1Char('_'));
    if (utf8Size(mapped) <= kMaxNameBytes) {
        return mapped;
    }
    // A first character too long for the space left after leading dots leaves
    // only the dots ("." + "a" + 200 combining accents gives "."): map again.
    return PLMSafeFileName(shortened(mapped));
}

QString PLMSafeDisplayFileName(const QString &name)
{
    if (name == QLatin1String(".")) {
        return QString(QChar(0x2024));
    }
    if (name == QLatin1String("..")) {
        return QString(QChar(0x2025));
    }
    QString mapped = name;
    mapped.replace(QLatin1Char('/'), QChar(0x2215));
    mapped.replace(QChar(u'\0'), QChar(0x2400));
    return PLMSafeFileName(mapped);
}

std::optional<QString> PLMSafeJoin(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || !PLMIsSafeFileName(name)) {
        return std::nullopt;
    }
    return joinedPath(folder, name);
}

std::optional<QString> PLMSafeJoinRelativePath(const QString &folder, const QString &relativePath)
{
    if (folder.isEmpty() || relativePath.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QStringList components;
    for (const QString &component : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String(".")) {
            continue;
        }
        if (!PLMIsSafeFileName(component)) {
            return std::nullopt;
        }
        components.append(component);
    }
    if (components.isEmpty()) {
        return std::nullopt;
    }
    return joinedPath(folder, components.join(QLatin1Char('/')));
}

bool PLMPathIsInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    if (cleanFolder == QLatin1String("/")) {
        return cleanPath.size() > 1 && cleanPath.startsWith(QLatin1Char('/'));
    }
    if (cleanFolder == QLatin1String(".")) {
        // Any relative path below the current folder, none that climbs out.
        return !cleanPath.startsWith(QLatin1Char('/')) && cleanPath != QLatin1String(".")
            && cleanPath != QLatin1String("..") && !cleanPath.startsWith(QLatin1String("../"));
    }
    return cleanPath.size() > cleanFolder.size() + 1 && cleanPath.startsWith(cleanFolder)
        && cleanPath[cleanFolder.size()] == QLatin1Char('/');
}

std::optional<QString> PLMRenameNameValidationMessage(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("File name cannot be . or ...");
    }
    if (name.contains(u'/')) {
        return QStringLiteral("File name cannot contain the / character.");
    }
    if (name.contains(QChar(0))) {
        return QStringLiteral("File name contains an invalid null character.");
    }
    return std::nullopt;
}
