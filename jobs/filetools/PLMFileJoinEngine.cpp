// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/PLMFileJoinEngine.h"

#include "jobs/filetools/private/PLMFileJoinIO.h"
#include "jobs/filetools/private/PLMFileJoinMessages.h"
#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMLocalPath.h"

#include <QMap>
#include <QSet>

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <utility>

// Part names are taken apart by hand rather than by regular expressions:
// the rules are short, and names with line breaks or bytes that are not UTF-8
// (escaped in the text) must work as well as any other.

namespace {

bool isAsciiDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return !text.isEmpty();
}

// The lower-case ASCII letter of `c`, or 0.
char16_t asciiLetter(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit >= u'a' && unit <= u'z') {
        return unit;
    }
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : 0;
}

bool isSeparator(QChar c)
{
    return c == u'.' || c == u'_' || c == u'-';
}

// "base.digits" with `minDigits`..`maxDigits` digits (any width when 0).
struct NumericName {
    QString base;
    QString word; // "part" or "chunk", lower case; empty for plain numbers
    QString digits;
};

std::optional<NumericName> parseNumeric(const QString &name, bool named, int minDigits, int maxDigits)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return std::nullopt;
    }
    QStringView suffix = QStringView(name).mid(dot + 1);
    QString word;
    if (named) {
        for (const QLatin1String candidate : {QLatin1String("part"), QLatin1String("chunk")}) {
            if (suffix.startsWith(candidate, Qt::CaseInsensitive)) {
                word = candidate;
                break;
            }
        }
        if (word.isEmpty()) {
            return std::nullopt;
        }
        suffix = suffix.mid(word.size());
    }
    if (!isAsciiDigits(suffix) || suffix.size() < minDigits || suffix.size() > maxDigits) {
        return std::nullopt;
    }
    return NumericName{name.left(dot), word, suffix.toString()};
}

QString padded(qint64 number, qsizetype width)
{
    return QString::number(number).rightJustified(width, u'0');
}

// The alphabetic index (aa = 0 … zz = 675) of a name's last two letters.
std::optional<int> alphabeticIndex(QStringView name)
{
    if (name.size() < 2) {
        return std::nullopt;
    }
    const char16_t first = asciiLetter(name.at(name.size() - 2));
    const char16_t second = asciiLetter(name.at(name.size() - 1));
    if (first == 0 || second == 0) {
        return std::nullopt;
    }
    return (first - u'a') * 26 + (second - u'a');
}

QString alphabeticSuffix(int index)
{
    return QString(QChar(char16_t(u'a' + index / 26))) + QChar(char16_t(u'a' + index % 26));
}

// GNU split without a fixed suffix length starts with two symbols and, when
// the last symbol would lead, lengthens the suffix by two, led by that
// symbol once more: 00…89, 9000…9899, 990000…; aa…yz, zaaa…zyzz, zzaaaa….
// The place in such a family of a suffix of four or more symbols (each a
// value below `radix`); nothing for a suffix split never writes that way.
std::optional<qint64> lengthenedIndex(const std::vector<int> &symbols, int radix)
{
    const auto width = qsizetype(symbols.size());
    if (width < 4 || width % 2 != 0 || width > 12) {
        return std::nullopt;
    }
    const qsizetype leading = (width - 2) / 2;
    for (qsizetype k = 0; k < leading; ++k) {
        if (symbols[std::size_t(k)] != radix - 1) {
            return std::nullopt;
        }
    }
    if (symbols[std::size_t(leading)] == radix - 1) {
        return std::nullopt;
    }
    qint64 offset = 0;
    qint64 span = qint64(radix - 1) * radix; // suffixes of the shortest width
    for (qsizetype generation = 0; generation < leading; ++generation) {
        offset += span;
        span *= radix;
    }
    qint64 value = 0;
    for (qsizetype k = leading; k < width; ++k) {
        value = value * radix + symbols[std::size_t(k)];
    }
    return offset + value;
}

// The suffix at `index` of a lengthening family, in symbols from `zero`.
QString lengthenedSuffix(qint64 index, int radix, char16_t zero)
{
    qsizetype leading = 0;
    qint64 span = qint64(radix - 1) * radix;
    while (index >= span) {
        index -= span;
        span *= radix;
        ++leading;
    }
    QString suffix(leading + 2 + leading, QChar(char16_t(zero + radix - 1)));
    for (qsizetype k = suffix.size(); k-- > leading;) {
        suffix[k] = QChar(char16_t(zero + index % radix));
        index /= radix;
    }
    return suffix;
}

// The symbols of `text` (digits, or letters without regard to case);
// nothing when one is neither.
std::optional<std::vector<int>> suffixSymbols(QStringView text, bool letters)
{
    std::vector<int> symbols;
    symbols.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
        if (letters) {
            const char16_t letter = asciiLetter(c);
            if (letter == 0) {
                return std::nullopt;
            }
            symbols.push_back(letter - u'a');
        } else {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            symbols.push_back(c.unicode() - u'0');
        }
    }
    return symbols;
}

// Where lengthened suffixes are present, the family is one that split
// lengthened: its two-symbol suffixes that lead with the last symbol are
// not of it. Their places are taken by the lengthened ones.
template<typename Key>
void mergeLengthened(QMap<Key, QString> &members, const QMap<Key, QString> &lengthened, Key firstLengthened)
{
    // A family lengthens once its short names are used up, at one place
    // (zaaa, 9000): names that only look lengthened (xzone beside xaa, xab)
    // are other files.
    if (lengthened.isEmpty() || (!members.contains(firstLengthened - 1) && lengthened.firstKey() != firstLengthened)) {
        return;
    }
    members.erase(members.lowerBound(firstLengthened), members.end());
    for (auto it = lengthened.begin(); it != lengthened.end(); ++it) {
        members.insert(it.key(), it.value());
    }
}

// The folder's entry names in the file tools' lossless text; hidden ones
// only when asked. Nothing, with errno, when the folder cannot be read.
std::optional<QStringList> entryNames(const QByteArray &folder, bool includeHidden, int &error)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), &::closedir);
    if (!dir) {
        error = errno;
        return std::nullopt;
    }
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || (!includeHidden && name.startsWith('.'))) {
            continue;
        }
        names.append(PLMFileToolNameFromBytes(name));
    }
    if (errno != 0) {
        error = errno;
        return std::nullopt;
    }
    return names;
}

QUrl childURL(const QUrl &folderURLOfPart, const QString &name)
{
    return PLMFileURLFromBytes(PLMLocalParentPathBytes(folderURLOfPart) + '/' + PLMFileToolNameBytes(name));
}

QString partNameOf(const QUrl &url)
{
    return PLMFileToolNameFromBytes(PLMLocalFileNameBytes(url));
}

// Families are matched without regard to case, for volumes that ignore it;
// where case counts, "r.001" and "R.001" are two files of two families. Of
// the names that claim one number, the one written like the selected part
// wins, then the first by code points, so that the listing's order never
// slips a part of the other family in.
template<typename Key, typename SameCase>
void insertMember(QMap<Key, QString> &members, Key key, const QString &name, const SameCase &sameCase)
{
    const auto found = members.find(key);
    if (found == members.end()) {
        members.insert(key, name);
        return;
    }
    const bool mine = sameCase(name);
    const bool kept = sameCase(*found);
    if (mine != kept ? mine : name < *found) {
        *found = name;
    }
}

} // namespace

bool PLMFileJoinEngine::isRecognizedPartFilename(const QString &fileName)
{
    // By hand, like the families below: a line break or an undecodable byte
    // in the name must not hide a part.
    const auto hasBase = [](const std::optional<NumericName> &parsed) { return parsed && !parsed->base.isEmpty(); };
    if (hasBase(parseNumeric(fileName, false, 2, 6)) || hasBase(parseNumeric(fileName, true, 1, 6))) {
        return true;
    }
    if (!alphabeticIndex(fileName)) {
        return false;
    }
    return (fileName.size() >= 4 && isSeparator(fileName.at(fileName.size() - 3)))
        || (fileName.size() == 3 && (fileName.at(0) == u'x' || fileName.at(0) == u'X'));
}

PLMSplitFormat PLMFileJoinEngine::recommendedSplitFormatForDirectoryURL(const QUrl &folder)
{
    int error = 0;
    const QStringList names = entryNames(PLMCleanLocalPathBytes(folder), true, error).value_or(QStringList());
    int numeric = 0;
    int named = 0;
    int alphabetic = 0;
    for (const QString &name : names) {
        // First parts only: "x.000", "x.001", "x.part1", "x.chunk001", "x.aa".
        if (const std::optional<NumericName> plain = parseNumeric(name, false, 3, 3);
            plain && !plain->base.isEmpty() && (plain->digits == u"000" || plain->digits == u"001")) {
            ++numeric;
        } else if (const std::optional<NumericName> part = parseNumeric(name, true, 1, 1 << 20);
                   part && !part->base.isEmpty() && part->digits.toLongLong() == 1 && part->digits.endsWith(u'1')) {
            ++named;
        } else if (name.size() >= 4 && alphabeticIndex(name) == 0 && isSeparator(name.at(name.size() - 3))) {
            ++alphabetic;
        }
    }
    if (named > numeric && named >= alphabetic) {
        return PLMSplitFormatNamed;
    }
    if (alphabetic > numeric && alphabetic > named) {
        return PLMSplitFormatAlphabetic;
    }
    return PLMSplitFormatNumeric;
}

QString PLMFileJoinEngine::titleForSplitFormat(qint64 format)
{
    switch (format) {
    case PLMSplitFormatNamed:
        return QStringLiteral("Named (.part001, .part002)");
    case PLMSplitFormatAlphabetic:
        return QStringLiteral("GNU-style (.aa, .ab)");
    default:
        return QStringLiteral("Numeric (.001, .002)");
    }
}

quint64 PLMFileJoinEngine::maximumPartCountForSplitFormat(qint64 format)
{
    switch (format) {
    case PLMSplitFormatNumeric:
    case PLMSplitFormatNamed:
        return 100000;
    case PLMSplitFormatAlphabetic:
        return 26 * 26;
    default:
        return 0;
    }
}

QString PLMFileJoinEngine::partNameForSourceName(const QString &sourceName, quint64 index, quint64 partCount,
                                                 qint64 format)
{
    if (sourceName.isEmpty() || index >= partCount || partCount > maximumPartCountForSplitFormat(format)) {
        return {};
    }
    const qsizetype width = std::max<qsizetype>(3, QString::number(partCount).size());
    switch (format) {
    case PLMSplitFormatNumeric:
        return sourceName + u'.' + padded(qint64(index + 1), width);
    case PLMSplitFormatNamed:
        return sourceName + QLatin1String(".part") + padded(qint64(index + 1), width);
    default:
        return sourceName + u'.' + alphabeticSuffix(int(index));
    }
}

QStringList PLMFileJoinEngine::partNamesForSourceName(const QString &sourceName, quint64 partCount, qint64 format)
{
    if (sourceName.isEmpty() || partCount == 0 || partCount > maximumPartCountForSplitFormat(format)) {
        return {};
    }
    QStringList names;
    names.reserve(qsizetype(partCount));
    for (quint64 index = 0; index < partCount; ++index) {
        names.append(partNameForSourceName(sourceName, index, partCount, format));
    }
    return names;
}

std::optional<PLMFileJoinPlan> PLMFileJoinEngine::numericPlanForURL(const QUrl &part, const QStringList &fileNames,
                                                                    bool named)
{
    const QString anchorName = partNameOf(part);
    const std::optional<NumericName> anchor = parseNumeric(anchorName, named, named ? 1 : 2, 6);
    if (!anchor) {
        return std::nullopt;
    }
    qsizetype width = anchor->digits.size();
    // Two digits may be the start of a family that split lengthened; a
    // lengthened part stands for that family.
    if (!named && width >= 4) {
        if (const std::optional<std::vector<int>> symbols = suffixSymbols(anchor->digits, false);
            symbols && lengthenedIndex(*symbols, 10)) {
            width = 2;
        }
    }
    const bool mayLengthen = !named && width == 2;
    // All but the number, the word of a named part included.
    const auto lead = [](const QString &name) {
        qsizetype end = name.size();
        while (end > 0 && name.at(end - 1) >= u'0' && name.at(end - 1) <= u'9') {
            --end;
        }
        return QStringView(name).left(end);
    };
    const auto sameCase = [&anchorName, &lead](const QString &name) { return lead(name) == lead(anchorName); };
    QMap<qint64, QString> members;
    QMap<qint64, QString> lengthened;
    QString word;
    for (const QString &name : fileNames) {
        std::optional<NumericName> member = parseNumeric(name, named, int(width), int(width));
        std::optional<qint64> index;
        if (!member && mayLengthen) {
            member = parseNumeric(name, false, 4, 12);
            if (member) {
                if (const std::optional<std::vector<int>> symbols = suffixSymbols(member->digits, false)) {
                    index = lengthenedIndex(*symbols, 10);
                }
                if (!index) {
                    continue;
                }
            }
        }
        if (!member || member->base.compare(anchor->base, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (named) {
            if (word.isEmpty()) {
                word = member->word;
            } else if (member->word != word) {
                continue;
            }
        }
        if (index) {
            insertMember(lengthened, *index, name, sameCase);
        } else {
            insertMember(members, member->digits.toLongLong(), name, sameCase);
        }
    }
    mergeLengthened(members, lengthened, qint64(90));
    if (members.size() < 2 || members.firstKey() > 1) {
        return std::nullopt;
    }
    PLMFileJoinPlan plan;
    for (qint64 number = members.firstKey(); number <= members.lastKey(); ++number) {
        if (!members.contains(number)) {
            const QString infix = named ? (word.isEmpty() ? QStringLiteral("part") : word) : QString();
            const QString digits = lengthened.isEmpty() ? padded(number, width) : lengthenedSuffix(number, 10, u'0');
            plan.missingPartNames.append(anchor->base + u'.' + infix + digits);
        }
    }
    for (const QString &name : std::as_const(members)) {
        plan.partURLs.append(childURL(part, name));
    }
    plan.suggestedOutputName = anchor->base.isEmpty() ? QStringLiteral("joined-file") : anchor->base;
    plan.pattern = named ? PLMSplitFormatNamed : PLMSplitFormatNumeric;
    plan.patternDescription
        = named ? QStringLiteral("Numbered part sequence") : QStringLiteral("Numeric split sequence (.001, .002, ...)");
    return plan;
}

std::optional<PLMFileJoinPlan> PLMFileJoinEngine::alphabeticPlanForURL(const QUrl &part, const QStringList &fileNames)
{
    const QString name = partNameOf(part);
    if (name.size() < 3 || !alphabeticIndex(name)) {
        return std::nullopt;
    }
    const QString prefix = name.left(name.size() - 2);
    if (!isSeparator(prefix.back()) && prefix.compare(QLatin1String("x"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const auto sameCase = [&name, &prefix](const QString &entry) {
        const auto upper = [](const QString &text, qsizetype from) {
            return std::pair(text.at(from).isUpper(), text.at(from + 1).isUpper());
        };
        return entry.startsWith(prefix, Qt::CaseSensitive) && upper(entry, prefix.size()) == upper(name, prefix.size());
    };
    QMap<qint64, QString> members;
    QMap<qint64, QString> lengthened;
    for (const QString &entry : fileNames) {
        if (!entry.startsWith(prefix, Qt::CaseInsensitive)) {
            continue;
        }
        if (entry.size() == prefix.size() + 2) {
            if (const std::optional<int> index = alphabeticIndex(entry)) {
                insertMember(members, qint64(*index), entry, sameCase);
            }
        } else if (const std::optional<std::vector<int>> symbols
                   = suffixSymbols(QStringView(entry).mid(prefix.size()), true)) {
            if (const std::optional<qint64> index = lengthenedIndex(*symbols, 26)) {
                insertMember(lengthened, *index, entry,
                             [&prefix](const QString &name) { return name.startsWith(prefix, Qt::CaseSensitive); });
            }
        }
    }
    mergeLengthened(members, lengthened, qint64(25 * 26));
    if (members.size() < 2 || !members.contains(0)) {
        return std::nullopt;
    }
    PLMFileJoinPlan plan;
    for (qint64 index = 0; index <= members.lastKey(); ++index) {
        if (!members.contains(index)) {
            plan.missingPartNames.append(
                prefix + (lengthened.isEmpty() ? alphabeticSuffix(int(index)) : lengthenedSuffix(index, 26, u'a')));
        }
    }
    for (const QString &entry : std::as_const(members)) {
        plan.partURLs.append(childURL(part, entry));
    }
    QString output = prefix;
    while (!output.isEmpty() && isSeparator(output.back())) {
        output.chop(1);
    }
    plan.suggestedOutputName = output.isEmpty() || output == u"x" ? QStringLiteral("joined-file") : output;
    plan.pattern = PLMSplitFormatAlphabetic;
    plan.patternDescription = QStringLiteral("Alphabetic split sequence (aa, ab, ...)");
    return plan;
}

PLMResult<PLMFileJoinPlan> PLMFileJoinEngine::planForSelectedURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return PLMFileJoinErrorWithCode(PLMFileJoinEmptySelectionError);
    }
    const QUrl *anchor = nullptr;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && isRecognizedPartFilename(partNameOf(url))) {
            anchor = &url;
            break;
        }
    }
    if (anchor == nullptr) {
        return PLMFileJoinErrorWithCode(PLMFileJoinNoPartSelectedError);
    }
    const QByteArray folder = PLMLocalParentPathBytes(*anchor);
    int listingError = 0;
    const std::optional<QStringList> names = entryNames(folder, false, listingError);
    if (!names) {
        return listingError != 0
            ? PLMErrorValue::fromFileErrno(listingError, QString::fromUtf8(folder), PLMFileAccess::Read)
            : PLMFileJoinErrorWithCode(PLMFileJoinFolderUnreadableError);
    }
    std::optional<PLMFileJoinPlan> found = numericPlanForURL(*anchor, *names, true);
    if (!found) {
        found = numericPlanForURL(*anchor, *names, false);
    }
    if (!found) {
        found = alphabeticPlanForURL(*anchor, *names);
    }
    if (!found) {
        return PLMFileJoinErrorWithCode(PLMFileJoinNoFamilyError);
    }
    PLMFileJoinPlan plan = std::move(*found);
    QSet<QByteArray> partPaths;
    for (const QUrl &part : std::as_const(plan.partURLs)) {
        partPaths.insert(PLMCleanLocalPathBytes(part));
    }
    for (const QUrl &url : urls) {
        if (!partPaths.contains(PLMCleanLocalPathBytes(url))) {
            return PLMFileJoinErrorWithCode(PLMFileJoinMixedSelectionError);
        }
    }
    for (const QUrl &part : std::as_const(plan.partURLs)) {
        const QByteArray path = PLMCleanLocalPathBytes(part);
        const PLMFileJoinSnapshot snapshot = PLMFileJoinSnapshotOf(path);
        if (!snapshot.ok()) {
            return PLMErrorValue::fromFileErrno(snapshot.error, QString::fromUtf8(path), PLMFileAccess::Read);
        }
        if (!snapshot.regular) {
            return PLMFileJoinErrorWithCode(PLMFileJoinPartNotRegularError, partNameOf(part));
        }
        plan.partSizes.append(snapshot.size);
        plan.partModificationDates.append(snapshot.modificationDate());
        plan.totalBytes += snapshot.size;
    }
    plan.valid = plan.partURLs.size() >= 2 && plan.missingPartNames.isEmpty();
    plan.validationMessage = plan.valid
        ? QStringLiteral("%1 ordered parts are ready to join.").arg(plan.partURLs.size())
        : QStringLiteral("Missing: %1").arg(plan.missingPartNames.join(QLatin1String(", ")));
    return plan;
}
